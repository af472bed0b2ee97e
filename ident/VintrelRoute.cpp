#include "ident/VintrelRoute.h"

#include "ident/Ipv4UdpFrame.h"
#include "ident/VintrelPacket.h"

namespace dravon
{

std::optional<VintrelRoute> routeVintrelPacket(std::span<const uint8_t> packet, unsigned interfaceIndex,
                                               std::span<const VintrelSocketPlace> places)
{
    const auto udp = parseIpv4Udp(packet);
    if (!udp || udp->destinationPort != kVintrelLocalPort)
        return std::nullopt;
    VintrelRoute route;
    route.payload = udp->payload;
    for (std::size_t i = 0; i < places.size(); ++i)
        if (places[i].address == udp->destination)
            route.sockets.push_back(i);
    if (route.sockets.empty())
        for (std::size_t i = 0; i < places.size(); ++i)
            if (places[i].interfaceIndex == interfaceIndex)
                route.sockets.push_back(i);
    return route;
}

} // namespace dravon
