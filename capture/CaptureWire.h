#pragma once

#include "capture/CaptureDoor.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

// What a caller and the capture helper say to each other. Two kinds of socket carry it, both
// SOCK_SEQPACKET, one message each:
// - the control socket (the helper's descriptor 3): a WireRequest, answered by one WireReply;
//   an Open's reply brings the channel's own socket along (SCM_RIGHTS);
// - a channel's socket: a one-byte kind, then its body. The caller sends a frame to go out in a
//   message of its own (ChannelMessage::Send), or what its receiving thread sent while it
//   handled a batch in few messages (SendFrames, framed as Frames is); the helper sends what one read of the
//   capture gave it (Frames: each frame as a uint16 length and its bytes, as many as fit, so a
//   burst of answers costs a few messages, and a single answer goes on at once) and says which
//   of the caller's frames it refused and why (Refused, an int32 errno);
// - a channel's prompt socket, the second that an Open's reply brings: PromptBegins and
//   PromptEnds, so the helper hears of a prompt request while it gathers and leaves the
//   channel's own socket unread.
// Both ends run on one machine: fields are in host byte order.
namespace dravon::wire
{

inline constexpr uint32_t kMagic = 0x43565244; // "DRVC" read as bytes

enum class RequestType : uint8_t {
    Check = 1, // may the helper capture at all?
    Open = 2,  // a channel of kind on adapter
    Drops = 3, // frames a channel lost so far
};

struct WireRequest {
    uint32_t magic;
    uint8_t type;
    uint8_t kind;
    uint16_t zero;
    uint32_t channel;
    uint32_t bufferKiB;
    int32_t blockMs;
    int32_t gatherMs;
    char adapter[16]; // NUL-terminated, as the kernel bounds interface names
} __attribute__((packed));
static_assert(sizeof(WireRequest) == 40);

struct WireReply {
    uint32_t magic;
    int32_t error; // 0, or the errno of what failed
    uint32_t channel;
    uint32_t zero;
    uint64_t value; // Drops: the count
} __attribute__((packed));
static_assert(sizeof(WireReply) == 24);

enum class ChannelMessage : uint8_t {
    Send = 1,         // caller to helper: a frame to send
    Frames = 2,       // helper to caller: frames captured, each a uint16 length and its bytes
    Refused = 3,      // helper to caller: an int32 errno, a frame not sent
    PromptBegins = 4, // caller to helper: a request waits for its answer at once
    PromptEnds = 5,   // caller to helper: one such request is done
    SendFrames = 6,   // caller to helper: frames to send, each a uint16 length and its bytes
};

// The largest frame a channel carries: an IPv4 packet without jumbo frames.
inline constexpr std::size_t kMaxFrame = 65535;
// The largest message of a channel: its kind, and one largest frame with its length.
inline constexpr std::size_t kMaxChannelMessage = 1 + 2 + kMaxFrame;

struct Request {
    RequestType type = RequestType::Check;
    ChannelKind kind = ChannelKind::Dcp;
    uint32_t channel = 0;
    ChannelOptions options;
    std::string adapter;
    bool operator==(const Request&) const = default;
};

// Bounds a caller may ask for: a ring of at most 256 MiB, a block time-out and a gathering of
// at most 1 s.
inline constexpr uint32_t kMinBufferKiB = 16;
inline constexpr uint32_t kMaxBufferKiB = 256 * 1024;
inline constexpr int32_t kMaxBlockMs = 1000;

[[nodiscard]] WireRequest encodeRequest(const Request& request);
// Null for anything but a whole, well-formed request: another size, magic or type, a kind the
// type does not take, non-zero padding, a value out of bounds, or a name the kernel would not
// give an interface (empty, too long, ".", "..", '/', ':' or white space, bytes after its end).
[[nodiscard]] std::optional<Request> decodeRequest(std::span<const uint8_t> bytes);

// Whether the helper may send frame on a channel of kind whose adapter has ownMac: 0, or why
// not (EPROTOTYPE another EtherType or ARP operation, EADDRNOTAVAIL another sender, EMSGSIZE
// a frame too short or too long, EPERM a channel that never sends).
// DCP: EtherType 0x8892, untagged or behind one VLAN tag, from the adapter's own MAC.
// ARP: a request for IPv4 over Ethernet (a probe or a plain request), from and naming the
// adapter's own MAC. Vintrel answers: nothing is sent.
[[nodiscard]] int checkOutgoingFrame(ChannelKind kind, const std::array<uint8_t, 6>& ownMac,
                                     std::span<const uint8_t> frame);

// A name the kernel could give an interface.
[[nodiscard]] bool isInterfaceName(std::string_view name);

} // namespace dravon::wire
