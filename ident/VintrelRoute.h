#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// Which UDP sockets of the identification transport a received IP packet belongs to. Pure:
// the packet sockets read below the UDP layer, and this decides what the UDP layer would.
namespace dravon
{

// Where one UDP socket of the transport is bound.
struct VintrelSocketPlace {
    uint32_t address = 0; // host order
    unsigned interfaceIndex = 0;
};

struct VintrelRoute {
    std::span<const uint8_t> payload; // the UDP payload, inside the packet
    std::vector<std::size_t> sockets; // indexes into the places, in their order
};

// A datagram to port 25384 belongs to the sockets bound to its destination address; one for
// none of them (a broadcast, or anything else that reached the interface) to every socket of
// the interface it arrived on. nullopt when the packet is no such datagram.
[[nodiscard]] std::optional<VintrelRoute> routeVintrelPacket(std::span<const uint8_t> packet,
                                                             unsigned interfaceIndex,
                                                             std::span<const VintrelSocketPlace> places);

} // namespace dravon
