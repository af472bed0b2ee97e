#pragma once

#include "core/MacAddress.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// IPv4 + UDP as seen below the socket layer: the identification answers are read from a
// packet socket, and the device emulator writes whole frames. Pure: bytes in, bytes out.
namespace dravon
{

constexpr std::size_t kIpv4HeaderMin = 20;
constexpr std::size_t kUdpHeaderSize = 8;
constexpr std::size_t kEthernetHeaderSize = 14;
constexpr uint16_t kEtherTypeIpv4 = 0x0800;

struct UdpDatagramView {
    uint32_t source = 0;      // host order
    uint32_t destination = 0; // host order
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    std::span<const uint8_t> payload;
};

// One whole, unfragmented UDP datagram in an IPv4 packet that starts at the IP header.
// Trailing link padding after the IP total length is ignored. nullopt for anything else
// (short, not IPv4, bad header checksum, a fragment, not UDP, inconsistent lengths).
std::optional<UdpDatagramView> parseIpv4Udp(std::span<const uint8_t> packet);

// An IPv4 packet (header checksum and UDP checksum filled in), TTL 64, no options.
std::vector<uint8_t> buildIpv4Udp(uint32_t source, uint32_t destination, uint16_t sourcePort,
                                  uint16_t destinationPort, std::span<const uint8_t> payload,
                                  uint16_t identification);

// An Ethernet II frame around a payload.
std::vector<uint8_t> buildEthernetFrame(const MacAddress& destination, const MacAddress& source,
                                        uint16_t etherType, std::span<const uint8_t> payload);

// The ones'-complement sum of the Internet checksum, folded and inverted.
uint16_t internetChecksum(std::span<const uint8_t> bytes, uint32_t initial = 0);

} // namespace dravon
