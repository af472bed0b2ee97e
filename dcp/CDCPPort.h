#pragma once

#include "core/CEthernetBaseDevice.h"
#include "dcp/DcpDispatcher.h"
#include "dcp/DcpFrame.h"
#include "dcp/PacketCapture.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <string>
#include <vector>

namespace dravon::DCP
{

class CaptureThread;
class CDCPPort;

// How soon a request wants its answer: at once (a request a person or a program waits for),
// or gathered with others (a scan's Identify and its DHCP queries, which many answer at once).
enum class Delivery { Prompt, Gathered };

// Completion of a Get or Set request: once, with the answer's blocks, or with none.
using RequestCompletion = std::function<void(RequestOutcome outcome, const BlockList& blocks)>;
// Completion of an Identify request: answered (source MAC and blocks) for every answer,
// then once finished (no MAC, no blocks) when its time is up.
using IdentifyCompletion =
    std::function<void(bool answered, const MacAddress& source, const BlockList& blocks)>;

// A request waiting for answers on a port. Ports, receivers and callers share it, so a
// caller that gave up on it never leaves anyone with a dangling request.
class CDCPRequest : public std::enable_shared_from_this<CDCPRequest>
{
    // Only a port makes requests; the key lets it do so through std::make_shared, which puts
    // the request and its count in one allocation.
    struct PortKey {
        explicit PortKey() = default;
    };

public:
    enum class Kind { Get, Set, Identify };
    enum class State { Starting, Waiting, Answered, Cancelled, TimedOut, NotSent };

    Kind kind() const { return m_kind; }
    const Xid& xid() const { return m_xid; }
    State state() const;
    // Waits up to timeoutMs for the request to leave its port; true when it did.
    bool waitFinished(int timeoutMs);

    CDCPRequest(PortKey, Kind kind, const Xid& xid) : m_kind(kind), m_xid(xid) {}

private:
    friend class CDCPPort;

    // Moves Waiting (or Starting) to the given state; false when the request already left it.
    bool finishWaiting(State to);
    void markFinished();

    Kind m_kind;
    Xid m_xid;
    MacAddress m_target{};
    std::vector<uint8_t> m_frame;
    std::chrono::milliseconds m_timeout{0};
    std::chrono::steady_clock::time_point m_deadline;
    Delivery m_delivery = Delivery::Prompt;
    // Takes one of the port's places in flight: a Get, a Set or a filtered Identify. The one
    // Identify of a scan is the only request that does not.
    bool m_paced = false;
    bool m_multicast = false;     // a filtered Identify: asks every device of the segment
    bool m_opened = false;        // holds one use of the capture
    bool m_promptCounted = false; // told the capture that it waits for an answer at once
    bool m_sent = false;          // the frame left
    int m_sendError = 0;          // errno of the last refused send
    uint32_t m_dropsAtStart = 0;  // Identify: the capture's drop count when it began
    // Under the port's queue lock: its place among the deadlines, and whether it is ended.
    std::pmr::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<CDCPRequest>>::iterator m_slot;
    bool m_scheduled = false;
    bool m_ended = false;
    bool m_holdsSlot = false; // one of the places in flight
    bool m_waitsForPlace = false;
    // Being begun by a thread that took it from those waiting for a place: an end that comes
    // meanwhile is left to that thread, which may have opened the capture for it.
    bool m_launching = false;
    bool m_endWhenLaunched = false;
    bool m_slotFiled = false; // its place is given back at m_slotAt unless an answer does so first
    std::pmr::multimap<std::chrono::steady_clock::time_point, std::shared_ptr<CDCPRequest>>::iterator
        m_slotAt;
    // Under the port's requests lock: the port it runs on, null once it left.
    const CDCPPort* m_runningOn = nullptr;
    // Part of the request, so registering it costs no allocation; the dispatcher holds it
    // through the request's own count while it waits.
    Dispatcher::Receiver m_receiver;
    bool m_registered = false;
    RequestCompletion m_completion;
    IdentifyCompletion m_identifyCompletion;
    // Held while an answer is reported, so a cancel that returned sees no further report.
    std::mutex m_callMutex;

    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    State m_state = State::Starting;
    bool m_finished = false;
};

// One Ethernet adapter for DCP: the requests running on it, one capture (CaptureThread) whose
// frames a Dispatcher hands to them, and one request thread that starts, paces, ends and
// tidies up requests. At most kRequestsInFlight Gets, Sets and filtered Identify requests are
// in flight at a time; the next one waits for an answer or a time-out to free a place, so
// neither the devices' receive queues nor the capture ring are flooded by a plan's thousands.
// A place held by a request nobody answers is freed after kUnicastPlaceMs (a Get or Set, which
// a device answers at once) or kMulticastPlaceMs (a filtered Identify, which every device of the
// segment must take in, and only a holder answers); the request itself waits its whole time. The capture
// opens with the first request and stays open while there is work, and for kLingerMs after: the requests of a
// scan, a plan or a dialog never wait for a capture to reopen. A request whose capture is open is sent by the
// thread that starts it, so a device found costs no thread switch. A frame the kernel cannot take now waits
// on the request thread, which sends it again, paced, until its request's time is up.
class CDCPPort : public std::enable_shared_from_this<CDCPPort>
{
public:
    // Waiting for a cancelled request, and for the receive thread at close.
    static constexpr int kStopWaitMs = 1000;
    // How long the capture stays open after its last request ended.
    static constexpr int kLingerMs = 2000;
    static constexpr size_t kRequestsInFlight = 32;
    static constexpr int kUnicastPlaceMs = 20;
    static constexpr int kMulticastPlaceMs = 3;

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
    // the capture cannot be opened. A capture that is open is taken as it is.
    [[nodiscard]] bool Open();
    void Release();
    int users() const { return m_users.load(); }
    bool captureOpen() const;

    // Start a request; null when its frame cannot be built (too large) or no thread can be
    // made. Time-outs in ms.
    [[nodiscard]] std::shared_ptr<CDCPRequest>
    StartGetRequest(const BlockList& blocks, const MacAddress& target, RequestCompletion completion,
                    uint32_t timeoutMs, Delivery delivery = Delivery::Prompt);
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
    bool CancelGet(const std::shared_ptr<CDCPRequest>& request);

    size_t runningRequests() const;
    // Of those, the ones holding a place in flight.
    size_t requestsInFlight();
    // Every Identify answer that comes in while the watcher is registered reaches it too.
    void watchIdentifyAnswers(std::shared_ptr<Dispatcher::Watcher> watcher)
    {
        m_dispatcher.addWatcher(std::move(watcher));
    }
    void stopWatching(const Dispatcher::Watcher* watcher) { m_dispatcher.removeWatcher(watcher); }
    // Until when the devices may still hold back an answer to the last Identify of all devices
    // sent here; a device that holds one ignores any other Identify meanwhile.
    [[nodiscard]] std::chrono::steady_clock::time_point identifyAnswersDue() const;

protected:
    CDCPPort(std::string name, std::string description);

private:
    using Clock = std::chrono::steady_clock;

    struct Pace {
        Delivery delivery = Delivery::Prompt;
        bool paced = true;
        bool multicast = false;
    };
    std::shared_ptr<CDCPRequest> startRequest(CDCPRequest::Kind kind, std::vector<uint8_t> frame,
                                              const Xid& xid, const MacAddress& target, uint32_t timeoutMs,
                                              Pace pace, RequestCompletion completion,
                                              IdentifyCompletion identifyCompletion);
    // Begins a request that holds its place (or needs none); false when nobody could end it,
    // which then takes it back as never started.
    bool launch(const std::shared_ptr<CDCPRequest>& request);
    // Under the queue lock: gives the request's place to the next one waiting, which goes to
    // m_launchable.
    void freePlace(const std::shared_ptr<CDCPRequest>& request);
    // Launches what freed places let go; on any thread but under no lock of the port.
    void launchWaiting();
    bool cancel(const std::shared_ptr<CDCPRequest>& request);
    void requestThread();
    // Under the queue lock, the request thread's first steps of a round: launches what freed
    // places let go, or begins the requests queued for it; true when it did either.
    bool beginWaitingWork(std::unique_lock<std::mutex>& queue);
    // Under the queue lock: takes for ending the cancelled requests, the answered ones once
    // tidyAt is due, and those past their deadline; gives back places held too long.
    void takeDue(Clock::time_point now, Clock::time_point& tidyAt,
                 std::vector<std::shared_ptr<CDCPRequest>>& ending);
    // Under the queue lock: makes sure the request thread runs; false when it cannot.
    bool ensureThread();
    // Begins a request on a capture that is open, on the calling thread; false when the
    // capture is not open (or busy opening or closing), so the request thread must.
    bool beginOnOpenCapture(const std::shared_ptr<CDCPRequest>& request);
    void begin(const std::shared_ptr<CDCPRequest>& request);
    void registerReceiver(const std::shared_ptr<CDCPRequest>& request);
    // Under the open lock: a prompt request tells the capture that it waits (and, at its end,
    // that it no longer does).
    void promptBegins(CDCPRequest& request);
    void promptEnds(CDCPRequest& request);
    // Sends the frame now or files it for the request thread to send again.
    void send(const std::shared_ptr<CDCPRequest>& request);
    // The request thread: sends waiting frames in order until the kernel refuses one.
    void sendWaiting(Clock::time_point now, std::vector<std::shared_ptr<CDCPRequest>>& ending);
    // Under the queue lock: files the request by its deadline unless it already ended.
    void schedule(const std::shared_ptr<CDCPRequest>& request);
    // Under the queue lock: marks the request for ending; false when it is already.
    bool takeForEnd(const std::shared_ptr<CDCPRequest>& request);
    void end(const std::shared_ptr<CDCPRequest>& request);
    void closeIfIdle();
    // Marks the request as no longer running here; nothing when it already left.
    void leave(CDCPRequest& request);
    void onUnicastAnswer(const std::shared_ptr<CDCPRequest>& request, const Answer& answer);
    void onIdentifyAnswer(const std::shared_ptr<CDCPRequest>& request, const Answer& answer);

    const std::string m_name;
    const std::string m_description;
    std::atomic<int> m_users{0};
    std::atomic<int> m_captureBufferKiB{kCaptureBufferDefaultKiB};
    Dispatcher m_dispatcher;

    // The capture and the adapter's MAC; the capture is closed only by the request thread
    // (or the destructor), never while a user holds it.
    mutable std::mutex m_openLock;
    std::unique_ptr<CaptureThread> m_capture;
    MacAddress m_adapterMac{};

    // How many requests run; each marks itself (m_runningOn) under this lock. The request
    // thread's queues own them meanwhile.
    mutable std::mutex m_requestsLock;
    size_t m_running = 0;

    // The request thread's work: requests to begin, frames to send again, deadlines,
    // cancelled requests at once and answered ones in batches, the capture's closing.
    std::mutex m_queueLock;
    std::condition_variable m_queueCond;
    std::vector<std::shared_ptr<CDCPRequest>> m_queued;
    std::deque<std::shared_ptr<CDCPRequest>> m_unsent;
    Clock::time_point m_sendAt = Clock::time_point::min();
    Clock::duration m_sendPause{0};
    // The deadlines' nodes come from a pool of their own: a scan files and ends thousands of
    // them, and the pool keeps them as they come back instead of asking malloc each time.
    std::pmr::unsynchronized_pool_resource m_deadlinePool;
    std::pmr::multimap<Clock::time_point, std::shared_ptr<CDCPRequest>> m_deadlines{&m_deadlinePool};
    std::vector<std::shared_ptr<CDCPRequest>> m_cancelled;
    // The places in flight: those waiting for one (a person's requests before a scan's), when
    // each held place is given back unanswered, and what a freed place lets go.
    size_t m_placesUsed = 0;
    std::deque<std::shared_ptr<CDCPRequest>> m_waitingPrompt;
    std::deque<std::shared_ptr<CDCPRequest>> m_waitingGathered;
    std::pmr::multimap<Clock::time_point, std::shared_ptr<CDCPRequest>> m_placeDeadlines{&m_deadlinePool};
    std::vector<std::shared_ptr<CDCPRequest>> m_launchable;
    std::atomic<Clock::rep> m_identifyAllSentAt{0};
    std::vector<std::shared_ptr<CDCPRequest>> m_answered;
    Clock::time_point m_closeAt = Clock::time_point::max();
    Clock::time_point m_wakeAt = Clock::time_point::max();
    bool m_threadRunning = false;
};

// A Xid that no other running request of the process has, in network byte order.
Xid NextXid();

} // namespace dravon::DCP
