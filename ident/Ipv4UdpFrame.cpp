#include "ident/Ipv4UdpFrame.h"

#include "core/Bytes.h"

namespace dravon
{

namespace
{

uint32_t sum16(std::span<const uint8_t> bytes, uint32_t sum)
{
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2)
        sum += static_cast<uint32_t>((bytes[i] << 8) | bytes[i + 1]);
    if (i < bytes.size())
        sum += static_cast<uint32_t>(bytes[i] << 8);
    return sum;
}

} // namespace

uint16_t internetChecksum(std::span<const uint8_t> bytes, uint32_t initial)
{
    uint64_t sum = sum16(bytes, initial);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

std::optional<UdpDatagramView> parseIpv4Udp(std::span<const uint8_t> p)
{
    ByteReader ip(p);
    const uint8_t versionAndLength = ip.u8();
    ip.skip(1); // type of service
    const std::size_t totalLength = ip.u16be();
    ip.skip(2); // identification
    const uint16_t fragment = ip.u16be();
    ip.skip(1); // time to live
    const uint8_t protocol = ip.u8();
    ip.skip(2); // header checksum, checked over the whole header below
    UdpDatagramView view;
    view.source = ip.u32be();
    view.destination = ip.u32be();
    if (!ip.ok() || (versionAndLength >> 4) != 4)
        return std::nullopt;
    const std::size_t headerLength = std::size_t{versionAndLength & 0x0Fu} * 4;
    if (headerLength < kIpv4HeaderMin || totalLength < headerLength + kUdpHeaderSize ||
        totalLength > p.size())
        return std::nullopt;
    if (internetChecksum(p.first(headerLength)) != 0)
        return std::nullopt;
    // More-fragments bit or a fragment offset: not one whole datagram.
    if ((fragment & 0x3FFF) != 0 || protocol != 17)
        return std::nullopt;
    const auto udp = p.subspan(headerLength, totalLength - headerLength);
    ByteReader header(udp);
    view.sourcePort = header.u16be();
    view.destinationPort = header.u16be();
    const std::size_t udpLength = header.u16be();
    if (udpLength < kUdpHeaderSize || udpLength > udp.size())
        return std::nullopt;
    view.payload = udp.subspan(kUdpHeaderSize, udpLength - kUdpHeaderSize);
    return view;
}

std::vector<uint8_t> buildIpv4Udp(uint32_t source, uint32_t destination, uint16_t sourcePort,
                                  uint16_t destinationPort, std::span<const uint8_t> payload,
                                  uint16_t identification)
{
    const std::size_t udpLength = kUdpHeaderSize + payload.size();
    std::vector<uint8_t> b(kIpv4HeaderMin + udpLength, 0);
    ByteWriter out(b);
    out.u8(0x45); // version 4, five words of header
    out.u8(0);
    out.u16be(static_cast<uint16_t>(b.size()));
    out.u16be(identification);
    out.u16be(0); // no fragment
    out.u8(64);   // time to live
    out.u8(17);   // UDP
    out.skip(2);  // header checksum, below
    out.u32be(source);
    out.u32be(destination);
    out.u16be(sourcePort);
    out.u16be(destinationPort);
    out.u16be(static_cast<uint16_t>(udpLength));
    out.skip(2); // UDP checksum, below
    out.bytes(payload);
    const auto put16 = [&](std::size_t at, uint16_t value) {
        ByteWriter(std::span(b).subspan(at, 2)).u16be(value);
    };
    put16(10, internetChecksum(std::span(b).first(kIpv4HeaderMin)));
    // Pseudo header: addresses, protocol, UDP length.
    const std::size_t u = kIpv4HeaderMin;
    uint32_t pseudo = (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF) + 17 +
                      static_cast<uint32_t>(udpLength);
    uint16_t sum = internetChecksum(std::span(b).subspan(u), pseudo);
    put16(u + 6, sum == 0 ? 0xFFFF : sum);
    return b;
}

std::vector<uint8_t> buildEthernetFrame(const MacAddress& destination, const MacAddress& source,
                                        uint16_t etherType, std::span<const uint8_t> payload)
{
    std::vector<uint8_t> f(kEthernetHeaderSize + payload.size());
    ByteWriter out(f);
    out.bytes(destination);
    out.bytes(source);
    out.u16be(etherType);
    out.bytes(payload);
    return f;
}

} // namespace dravon
