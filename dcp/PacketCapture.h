#pragma once

#include "capture/CaptureDoor.h"
#include "core/MacAddress.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Raw Ethernet access for DCP: the adapter list (libpcap's), capture handles, sending and the
// receive loop. Only Ethernet adapters with a real MAC address are offered; a capture handle
// sees only DCP frames (with or without VLAN tag) that came in from the wire. A handle is a
// channel of the capture door: libpcap in this process when it has CAP_NET_RAW, the helper
// dravon-capture otherwise.
namespace dravon
{

using CaptureHandle = CaptureChannel;

struct AdapterEntry {
    std::string description;
    std::string name; // the capture device name; also the key of the stored selection
};

// Decides once per process whether raw frames can be sent and captured: in this process
// (CAP_NET_RAW of its own) or through the capture helper. libpcap is linked, so only a missing
// privilege or helper makes capture unavailable.
bool LoadCaptureLibrary();
void UnloadCaptureLibrary();
[[nodiscard]] bool IsCaptureAvailable();
// Why capture is not available, in words for the user in the current language (empty when
// it is): "DCP is unavailable: " and RawAccessProblem().
[[nodiscard]] QString CaptureProblem();
// Why raw access (DCP, ARP, the Vintrel answers) is not available, and who can change that
// and how; empty when it is.
[[nodiscard]] QString RawAccessProblem();
// The group whose members an installed package lets start the capture helper.
inline constexpr const char* kCaptureGroup = "dravon";
// True when the machine has that group and this process (not root's) is not in it: joining it, not a
// capability of one's own, is then what a user needs.
[[nodiscard]] bool OutsideCaptureGroup();
// The text for a door in this state. Never advises a capability on anything but the helper.
[[nodiscard]] QString RawAccessProblemText(const DoorStatus& status);

// 0, or -1 when libpcap cannot list its devices (the list is then empty). Keeps the order of
// libpcap's list; drops loopback and pseudo devices and everything that is not Ethernet.
[[nodiscard]] int EnumerateAdapters(std::vector<AdapterEntry>& adapters);
// The adapter's own MAC address from the kernel; false for a missing interface, one that is
// not Ethernet, or an all-zero address.
[[nodiscard]] bool QueryAdapterMac(const std::string& name, MacAddress& mac);

// The capture ring of each adapter in KiB: machine settings, section "DCP", value
// "CaptureBufferKiB". Sixteen characters: longer than any interface name, so it never
// meets an adapter's selection value in the same section.
constexpr const char* kCaptureBufferKey = "CaptureBufferKiB";
// About 5,000 frames (a slot of the ring holds one whole DCP frame): a burst of a thousand
// answers and their DHCP answers fit while the receive thread gathers or is kept from running.
constexpr int kCaptureBufferDefaultKiB = 8192;
constexpr int kCaptureBufferMinKiB = 16;
constexpr int kCaptureBufferMaxKiB = 256 * 1024;
// The stored size, within the bounds; the default when missing or not a whole number.
[[nodiscard]] int CaptureBufferKiB();

// Opens the adapter for DCP with a ring of bufferKiB, a snapshot of a whole DCP frame, a
// kernel filter for EtherType 0x8892 (also behind a VLAN tag) and incoming frames only; null
// on failure. The ring hands every frame over as it comes (immediate mode): a request's answer
// must not wait for a block of the ring to fill or time out. How often a scan's many answers
// wake the receive thread is ReceiveLoop's to decide (and, through the capture helper, the
// helper's, which gathers as ReceiveLoop does).
[[nodiscard]] CaptureHandle* OpenCapture(const std::string& name, int bufferKiB = kCaptureBufferDefaultKiB);
[[nodiscard]] SendOutcome SendFrame(CaptureHandle* handle, std::span<const uint8_t> frame);
// A test's way to see the kernel refuse frames: the next count sends fail with error without
// reaching the adapter (count < 0: every send until called again with count 0).
void FailSendsForTesting(int error, int count);
// Frames the kernel dropped on this handle since it was opened because its ring was full.
[[nodiscard]] uint64_t CaptureDrops(CaptureHandle* handle);

// While nobody waits for an answer at once, the frames after the first of a batch are gathered
// this long: a scan's thousands of answers then wake the receive thread a few hundred times,
// not once each.
constexpr int kGatherMs = 8;

// Drains a capture in batches until stop(). The first frame after a quiet spell is handed over
// at once; while no prompt request waits, the loop then gathers for kGatherMs before it reads
// the capture again, and a prompt request that begins meanwhile ends the gathering. A read
// error pauses briefly before the next batch, so an adapter that went away does not spin the
// thread. The handler gets each frame as captured (at most kDcpSnapLength bytes).
class ReceiveLoop
{
public:
    explicit ReceiveLoop(CaptureHandle* handle, int gatherMs = kGatherMs);
    ~ReceiveLoop();
    ReceiveLoop(const ReceiveLoop&) = delete;
    ReceiveLoop& operator=(const ReceiveLoop&) = delete;

    // False when the loop cannot wait on the capture (no wake-up descriptor).
    [[nodiscard]] bool ok() const { return m_wakeFd >= 0 && m_captureFd >= 0; }
    // Runs until stop(); batchEnd, when given, runs after each batch and once more at the end.
    void run(FrameHandler handler, void* user, void (*batchEnd)(void* user) = nullptr);
    // Any thread; the loop ends after the batch it is in.
    void stop();
    // Any thread: a request that wants its answer at once begins or ends.
    void promptBegins();
    void promptEnds();

private:
    void wake();
    void drainWake();

    CaptureHandle* m_handle;
    const int m_gatherMs;
    int m_captureFd = -1;
    int m_wakeFd = -1;
    std::atomic<int> m_prompt{0};
    std::atomic<bool> m_stopping{false};
};

void CloseCapture(CaptureHandle* handle);

} // namespace dravon
