/*
 * Packs capture requests into fixed 40-byte messages, unpacks them again, and judges a frame
 * before it is sent. Encoding checks nothing and only shapes the bytes; decoding takes them back
 * only in the form that encoding gives a valid request, so a new field needs its check there too.
 * The name and frame tests keep no state, and the frame test reports a refusal as an errno.
 */
#include "capture/CaptureWire.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace dravon::wire
{

namespace
{

constexpr uint16_t kDcpType = 0x8892;
constexpr uint16_t kVlanType = 0x8100;
constexpr uint16_t kArpType = 0x0806;
constexpr std::size_t kEthernetHeader = 14;
constexpr std::size_t kLargestFrame = 14 + 4 + 1500; // no FCS
constexpr std::size_t kArpLength = 28;

// Wire fields big-endian.
uint16_t be16(std::span<const uint8_t> b, std::size_t at)
{
    return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// Runs before the cast to ChannelKind, so a new kind must be added here or its Open is refused.
bool knownKind(uint8_t kind)
{
    return kind == uint8_t(ChannelKind::Dcp) || kind == uint8_t(ChannelKind::Arp) ||
           kind == uint8_t(ChannelKind::VintrelAnswers);
}

} // namespace

bool isInterfaceName(std::string_view name)
{
    // The limit of 16 counts the closing NUL, so a name has at most 15 characters.
    if (name.empty() || name.size() >= 16 || name == "." || name == "..")
        return false;
    return std::none_of(name.begin(), name.end(), [](char c) {
        // Without the cast, bytes from 0x80 up could be negative as char and count as below the
        // space.
        const auto u = static_cast<unsigned char>(c);
        return c == '/' || c == ':' || u <= ' ' || u == 0x7F;
    });
}

WireRequest encodeRequest(const Request& r)
{
    // Zeroed because decodeRequest refuses leftovers in fields that the type does not use.
    WireRequest w{};
    w.magic = kMagic;
    w.type = static_cast<uint8_t>(r.type);
    w.channel = r.channel;
    // Only an Open names a kind, a ring and an adapter.
    if (r.type == RequestType::Open) {
        w.kind = static_cast<uint8_t>(r.kind);
        w.bufferKiB = static_cast<uint32_t>(r.options.bufferKiB);
        w.blockMs = r.options.blockMs;
        w.gatherMs = r.options.gatherMs;
        // Copying at most 15 bytes leaves the final NUL in place; a longer name is cut without
        // notice.
        std::memcpy(w.adapter, r.adapter.data(), std::min(r.adapter.size(), sizeof(w.adapter) - 1));
    }
    return w;
}

std::optional<Request> decodeRequest(std::span<const uint8_t> bytes)
{
    WireRequest w{};
    if (bytes.size() != sizeof(w))
        return std::nullopt;
    std::memcpy(&w, bytes.data(), sizeof(w));
    if (w.magic != kMagic || w.zero != 0)
        return std::nullopt;
    // The adapter field is one NUL-terminated name and zeros after it, or all zeros.
    const char* first = w.adapter;
    const char* last = w.adapter + sizeof(w.adapter);
    const char* end = std::find(first, last, '\0');
    // "eth0" and twelve zeros pass; sixteen bytes without a NUL, or a non-zero byte after the
    // first NUL, do not.
    if (end == last || std::any_of(end, last, [](char c) { return c != 0; }))
        return std::nullopt;
    Request r;
    r.adapter.assign(first, end);
    r.channel = w.channel;
    switch (w.type) {
    case uint8_t(RequestType::Check):
    case uint8_t(RequestType::Drops):
        // Nothing but the channel counts; the rest must be empty.
        if (w.kind != 0 || w.bufferKiB != 0 || w.blockMs != 0 || w.gatherMs != 0 || !r.adapter.empty())
            return std::nullopt;
        if (w.type == uint8_t(RequestType::Check) && w.channel != 0)
            return std::nullopt;
        r.type = static_cast<RequestType>(w.type);
        r.options = {0, 0, 0};
        return r;
    case uint8_t(RequestType::Open):
        // A negative ring size from encodeRequest arrives as a huge unsigned number and fails the
        // upper bound, so the later cast to int cannot overflow.
        if (!knownKind(w.kind) || w.channel != 0 || !isInterfaceName(r.adapter) ||
            w.bufferKiB < kMinBufferKiB || w.bufferKiB > kMaxBufferKiB || w.blockMs < 0 ||
            w.blockMs > kMaxBlockMs || w.gatherMs < 0 || w.gatherMs > kMaxBlockMs)
            return std::nullopt;
        r.type = RequestType::Open;
        r.kind = static_cast<ChannelKind>(w.kind);
        r.options.bufferKiB = static_cast<int>(w.bufferKiB);
        r.options.blockMs = w.blockMs;
        r.options.gatherMs = w.gatherMs;
        return r;
    default:
        return std::nullopt;
    }
}

int checkOutgoingFrame(ChannelKind kind, const std::array<uint8_t, 6>& own, std::span<const uint8_t> f)
{
    if (kind == ChannelKind::VintrelAnswers)
        return EPERM;
    if (f.size() < kEthernetHeader || f.size() > kLargestFrame)
        return EMSGSIZE;
    // Source MAC at 6..11: only the adapter speaks, never a host it pretends to be.
    if (!std::equal(own.begin(), own.end(), f.begin() + 6))
        return EADDRNOTAVAIL;
    const uint16_t type = be16(f, 12);
    if (kind == ChannelKind::Dcp) {
        if (type == kDcpType)
            return 0;
        // One VLAN tag: TCI at 14..15, the inner EtherType at 16..17.
        if (type == kVlanType && f.size() >= kEthernetHeader + 4 && be16(f, 16) == kDcpType)
            return 0;
        return EPROTOTYPE;
    }
    // ARP: an IPv4-over-Ethernet request whose sender MAC is the adapter's.
    if (type != kArpType)
        return EPROTOTYPE;
    // Only the minimum of 42 bytes is asked, so a request padded to 60 passes.
    if (f.size() < kEthernetHeader + kArpLength)
        return EMSGSIZE;
    const auto arp = f.subspan(kEthernetHeader);
    // hardware type 1, protocol 0x0800, lengths 6 and 4, operation 1 (request)
    if (be16(arp, 0) != 1 || be16(arp, 2) != 0x0800 || arp[4] != 6 || arp[5] != 4 || be16(arp, 6) != 1)
        return EPROTOTYPE;
    // ARP names its sender again in its body, at frame bytes 22..27, apart from the Ethernet
    // source checked above; both must be the adapter's.
    if (!std::equal(own.begin(), own.end(), arp.begin() + 8))
        return EADDRNOTAVAIL;
    return 0;
}

} // namespace dravon::wire
