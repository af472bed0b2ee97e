#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

// The one door to raw network access: DCP captures, ARP and the packet sockets that receive
// Vintrel answers below the reverse-path filter. Two forms open it: in this process, when it
// holds CAP_NET_RAW itself (root, say), and through the small helper dravon-capture, which
// alone carries the capability and runs each channel for its caller. The DCP port, the
// Vintrel receive and the ARP probe do not know which one they use; tests can put their own.
// Nothing here uses Qt: the helper links this and libpcap only.
namespace dravon
{

enum class ChannelKind : uint8_t {
    Dcp = 1,            // Ethernet frames of EtherType 0x8892 (also VLAN-tagged), in and out
    Arp = 2,            // ARP frames, in and out
    VintrelAnswers = 3, // IPv4 packets of UDP to port 25384, in only (from the IPv4 header on)
};

struct ChannelOptions {
    int bufferKiB = 8192; // DCP: the capture ring; others: the socket's receive buffer
    int blockMs = 1;      // DCP: how long the kernel fills a block of the ring (0: each frame at once)
    // The helper's channels: after handing over what came, how long it gathers the next frames
    // while no prompt request waits (0: never). The in-process form leaves that to its caller.
    int gatherMs = 0;
    bool operator==(const ChannelOptions&) const = default;
};

// What became of a frame handed to the adapter. TryLater: the kernel could not take it now
// (its queue or the link's backlog was full); the same frame may go a moment later.
enum class SendResult { Sent, TryLater, Failed };
struct SendOutcome {
    SendResult result = SendResult::Sent;
    int error = 0; // errno of a frame not sent
};

// The frame's bytes live until the handler returns.
using FrameHandler = void (*)(void* user, std::span<const uint8_t> frame);
using BatchEnd = void (*)(void* user);

// One open channel on one adapter. send and drops may be called from any thread while one
// thread receives.
class CaptureChannel
{
public:
    virtual ~CaptureChannel() = default;
    CaptureChannel() = default;
    CaptureChannel(const CaptureChannel&) = delete;
    CaptureChannel& operator=(const CaptureChannel&) = delete;

    [[nodiscard]] virtual SendOutcome send(std::span<const uint8_t> frame) = 0;
    // Frames lost since the channel opened because its buffer was full.
    [[nodiscard]] virtual uint64_t drops() = 0;
    // Readable when frames wait.
    [[nodiscard]] virtual int pollFd() const = 0;
    // Hands the frames that wait to handler, without waiting, and stops once maxFrames were
    // handed over (the helper's frames come in messages of several, each handed over whole):
    // their count, or -1 with errno when the channel failed or its other end is gone.
    virtual int readWaiting(FrameHandler handler, void* user, int maxFrames) = 0;
    // One batch: everything that waits (readWaiting), then batchEnd when given. What the
    // handler and batchEnd send on a helper's channel meanwhile goes to the helper together
    // once the batch is done (one wake-up for a scan's DHCP queries of a batch).
    virtual int readBatch(FrameHandler handler, void* user, BatchEnd batchEnd);
    // Waits for frames and hands them over until breakLoop; batchEnd (when given) after each
    // batch and once more at the end. A failed read pauses briefly before the next.
    virtual void runReceiveLoop(FrameHandler handler, void* user, BatchEnd batchEnd);
    virtual void breakLoop();
    // A request that wants its answer at once begins or ends: a helper's channel stops or
    // resumes gathering (gatherMs). Any thread.
    virtual void promptBegins() {}
    virtual void promptEnds() {}
    // True for a helper's channel that gathers (gatherMs): its reader need not gather again.
    [[nodiscard]] virtual bool gathersItself() const { return false; }

protected:
    // The wake-up of the poll-driven loop; made by the first runReceiveLoop.
    int m_wake = -1;
    void closeWake();
};

struct OpenResult {
    std::unique_ptr<CaptureChannel> channel;
    int error = 0; // errno when channel is null
};

class CaptureDoor
{
public:
    virtual ~CaptureDoor() = default;
    // 0 when channels can be opened through this door, else the errno of why not.
    [[nodiscard]] virtual int check() = 0;
    [[nodiscard]] virtual OpenResult open(ChannelKind kind, const std::string& adapter,
                                          const ChannelOptions& options) = 0;
    // Whether a channel of kind may be opened on adapter, and the adapter's own MAC: an
    // Ethernet adapter with a real MAC for DCP and ARP, any interface but loopback for the
    // Vintrel answers (whose MAC may then stay zero).
    [[nodiscard]] virtual bool describeAdapter(const std::string& adapter, ChannelKind kind,
                                               std::array<uint8_t, 6>& mac);
};

// Which door a process uses, and why it cannot capture when it cannot.
enum class DoorForm { InProcess, Helper };
enum class DoorProblem {
    None,
    NoHelper,              // no capability, and no helper where it belongs
    HelperNotPermitted,    // the helper is there, but this user may not start it
    HelperLacksCapability, // the helper runs, but without CAP_NET_RAW
    Other,                 // error says what
};
struct DoorStatus {
    DoorForm form = DoorForm::InProcess;
    DoorProblem problem = DoorProblem::None;
    int error = 0;
    std::string helperPath;
};

// The process's door: in this process when it may open a packet socket itself, else the
// helper. DRAVON_CAPTURE=helper or =in-process chooses (tests, benchmarks), and
// DRAVON_CAPTURE_HELPER names the helper's file; neither counts in a program started with
// raised privileges.
[[nodiscard]] CaptureDoor& captureDoor();
[[nodiscard]] DoorStatus captureDoorStatus();
// A test's own door (null: the process's again).
void setCaptureDoorForTesting(CaptureDoor* door);

// The in-process form, which the helper uses too.
[[nodiscard]] CaptureDoor& inProcessDoor();
// The installed helper, or the one DRAVON_CAPTURE_HELPER names.
[[nodiscard]] std::string captureHelperPath();

// The adapter's own MAC address from the kernel; false for a missing interface, one that is
// not Ethernet, or an all-zero address.
[[nodiscard]] bool adapterMac(const std::string& name, std::array<uint8_t, 6>& mac);

// The kernel filter of a DCP capture: EtherType 0x8892, untagged or behind a VLAN tag.
extern const char* const kDcpCaptureFilter;
// The largest DCP frame: an Ethernet header with a VLAN tag and a full payload, no FCS.
constexpr int kDcpSnapLength = 14 + 4 + 1500;

} // namespace dravon
