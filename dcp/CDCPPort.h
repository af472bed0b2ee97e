#pragma once

#include "core/CEthernetBaseDevice.h"
#include "dcp/DcpFrame.h"
#include "dcp/PacketCapture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace dravon::DCP
{

// Completion of a Get or Set request: once, with the answer's blocks, or timed out with none.
using RequestCompletion = std::function<void(bool timedOut, const BlockList& blocks)>;
// Completion of an Identify request: answered (source MAC and blocks) for every answer,
// then once finished (no MAC, no blocks) when its time is up.
using IdentifyCompletion =
    std::function<void(bool answered, const MacAddress& source, const BlockList& blocks)>;

// A request waiting for answers on a port. Ports, receivers and callers share it, so a
// caller that gave up on it never leaves anyone with a dangling request.
class CDCPRequest
{
public:
    enum class Kind { Get, Set, Identify };
    enum class State { Starting, Waiting, Answered, Cancelled, TimedOut };

    Kind kind() const { return m_kind; }
    const Xid& xid() const { return m_xid; }
    State state() const;
    // Waits up to timeoutMs for the request to leave its port; true when it did.
    bool waitFinished(int timeoutMs);

private:
    friend class CDCPPort;
    CDCPRequest(Kind kind, const Xid& xid) : m_kind(kind), m_xid(xid) {}

    // Moves Waiting to the given state; false when the request already left Waiting.
    bool finishWaiting(State to);
    void markFinished();

    Kind m_kind;
    Xid m_xid;
    MacAddress m_target{};
    std::vector<uint8_t> m_frame;
    std::chrono::milliseconds m_timeout{0};
    std::chrono::steady_clock::time_point m_deadline;
    bool m_opened = false;
    uint32_t m_dropsAtStart = 0; // Identify: the capture's drop count when it began
    // Under the port's queue lock: its place among the deadlines, and whether it is ended.
    std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<CDCPRequest>>::iterator m_slot;
    bool m_scheduled = false;
    bool m_ended = false;
    std::shared_ptr<void> m_receiver; // the port's receiver entry while it waits
    RequestCompletion m_completion;
    IdentifyCompletion m_identifyCompletion;
    // Held while an answer is reported, so a cancel that returned sees no further report.
    std::mutex m_callMutex;

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    State m_state = State::Starting;
    bool m_finished = false;
};

// One Ethernet adapter for DCP: it opens the capture while requests run on it, dispatches
// the frames that come in to the requests waiting for them, and ends requests by time-out.
// All requests of a port share one request thread and one receive thread, so a scan that
// finds thousands of devices (each with its DHCP query) needs no more threads. While the
// capture is open a request is sent by the thread that starts it, and an answered request
// is tidied up in batches: a device found costs no thread switch and no system call but
// its own Get.
class CDCPPort : public std::enable_shared_from_this<CDCPPort>
{
public:
    // Waiting for a cancelled request, and for the receive thread at close.
    static constexpr int kStopWaitMs = 1000;

    struct Receiver {
        MacAddress source{}; // all zero: any sender
        uint8_t serviceId = 0;
        uint16_t frameId = 0; // kept, not compared
        Xid xid{};
        std::function<void(std::span<const uint8_t> frame)> handler;
    };

    static std::shared_ptr<CDCPPort> Create(std::string name, std::string description);
    virtual ~CDCPPort();
    CDCPPort(const CDCPPort&) = delete;
    CDCPPort& operator=(const CDCPPort&) = delete;

    const std::string& name() const { return m_name; }
    const std::string& description() const { return m_description; }
    // The capture ring of the next opening, read from the settings where the port list is
    // made, so the request thread never reads settings.
    void setCaptureBufferKiB(int kib) { m_captureBufferKiB = kib; }
    int captureBufferKiB() const { return m_captureBufferKiB.load(); }
    MacAddress adapterMac() const;

    // Opens the capture for one more user; false when the adapter's MAC cannot be read or
    // the capture cannot be opened.
    [[nodiscard]] bool Open();
    void Release();
    int users() const { return m_users.load(); }

    void RegisterReceiver(std::shared_ptr<Receiver> receiver);
    void UnregisterReceiver(const Receiver* receiver);
    // The capture handler: hands the frame to the first receiver that waits for it.
    void Dispatch(std::span<const uint8_t> frame);

    // Start a request; null when it cannot be started (its frame cannot be built or no
    // thread can be made). Time-outs in ms.
    [[nodiscard]] std::shared_ptr<CDCPRequest> StartGetRequest(const BlockList& blocks,
                                                               const MacAddress& target,
                                                               RequestCompletion completion,
                                                               uint32_t timeoutMs);
    [[nodiscard]] std::shared_ptr<CDCPRequest> StartSetRequest(const BlockList& blocks,
                                                               const MacAddress& target,
                                                               RequestCompletion completion,
                                                               uint32_t timeoutMs);
    [[nodiscard]] std::shared_ptr<CDCPRequest>
    StartIdentifyRequest(const BlockList& blocks, IdentifyCompletion completion, uint32_t timeoutMs);
    // An Identify answered only by the devices that hold the filters' values, without delay.
    [[nodiscard]] std::shared_ptr<CDCPRequest>
    StartFilteredIdentifyRequest(const BlockList& filters, IdentifyCompletion completion, uint32_t timeoutMs);
    // False when the request is no longer running on this port. Otherwise it ends without
    // calling its completion; waits up to kStopWaitMs for it to leave.
    bool CancelIdentify(const std::shared_ptr<CDCPRequest>& request);
    bool CancelSet(const std::shared_ptr<CDCPRequest>& request);

    size_t runningRequests() const;

protected:
    CDCPPort(std::string name, std::string description);

private:
    std::shared_ptr<CDCPRequest> startRequest(CDCPRequest::Kind kind, std::vector<uint8_t> frame,
                                              const Xid& xid, const MacAddress& target, uint32_t timeoutMs,
                                              RequestCompletion completion,
                                              IdentifyCompletion identifyCompletion);
    bool cancel(const std::shared_ptr<CDCPRequest>& request);
    void requestThread();
    // Begins a request on a capture that is open, on the calling thread; false when the
    // capture is not open (or busy opening or closing), so the request thread must.
    bool beginOnOpenCapture(const std::shared_ptr<CDCPRequest>& request);
    void begin(const std::shared_ptr<CDCPRequest>& request);
    void send(const std::shared_ptr<CDCPRequest>& request, pcap_t* handle, const MacAddress& own);
    // Under the queue lock: files the request by its deadline unless it already ended.
    void schedule(const std::shared_ptr<CDCPRequest>& request);
    // Under the queue lock: marks the request for ending; false when it is already.
    bool takeForEnd(const std::shared_ptr<CDCPRequest>& request);
    void end(const std::shared_ptr<CDCPRequest>& request);
    void onUnicastAnswer(const std::shared_ptr<CDCPRequest>& request, std::span<const uint8_t> frame);
    void onIdentifyAnswer(const std::shared_ptr<CDCPRequest>& request, std::span<const uint8_t> frame);
    std::map<const CDCPRequest*, std::shared_ptr<CDCPRequest>>& mapOf(CDCPRequest::Kind kind);
    std::mutex& lockOf(CDCPRequest::Kind kind);

    // The receive side of one open capture; it lives until its thread has closed the handle.
    struct Capture;

    // By Xid, in the order of registration: a frame finds its receiver without a walk over
    // the thousands of DHCP queries a large scan has waiting.
    std::unordered_map<uint32_t, std::vector<std::shared_ptr<Receiver>>> m_receivers;
    const std::string m_name;
    const std::string m_description;
    std::atomic<int> m_users{0};
    std::atomic<int> m_captureBufferKiB{kCaptureBufferDefaultKiB};
    std::shared_ptr<Capture> m_capture;
    MacAddress m_adapterMac{};
    mutable std::mutex m_receiversLock;
    mutable std::mutex m_openLock;
    mutable std::mutex m_identifyLock, m_setLock, m_getLock;
    std::map<const CDCPRequest*, std::shared_ptr<CDCPRequest>> m_getRequests, m_setRequests,
        m_identifyRequests;

    // The request thread: starts the requests the capture was not open for, ends requests
    // at their deadline, cancelled ones at once and answered ones in batches.
    std::mutex m_queueLock;
    std::condition_variable m_queueCond;
    std::vector<std::shared_ptr<CDCPRequest>> m_queued;
    std::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<CDCPRequest>> m_deadlines;
    std::vector<std::shared_ptr<CDCPRequest>> m_cancelled;
    std::vector<std::shared_ptr<CDCPRequest>> m_answered;
    std::chrono::steady_clock::time_point m_wakeAt = std::chrono::steady_clock::time_point::max();
    bool m_threadRunning = false;
};

// A Xid that no other running request of the process has, in network byte order.
Xid NextXid();

} // namespace dravon::DCP
