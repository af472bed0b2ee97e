/*
 * Turns a received frame into a request with its sender, picks the devices that answer it, and
 * wraps their payloads into frames for the scheduler. A module reads the request first, then asks
 * for the devices, and passes the sender back when it answers.
 */
#include "sim/VintrelAnswer.h"

#include "ident/Ipv4UdpFrame.h"
#include "ident/VintrelPacket.h"

#include <algorithm>

namespace dravon::sim
{

std::optional<VintrelRequestFrame> readVintrelRequest(std::span<const uint8_t> frame)
{
    // Bytes 12 and 13 are the EtherType, 0x0800 for IPv4. A VLAN-tagged frame has its tag there
    // and is passed over.
    if (frame.size() < kEthernetHeaderSize || frame[12] != 0x08 || frame[13] != 0x00)
        return std::nullopt;
    const auto udp = parseIpv4Udp(frame.subspan(kEthernetHeaderSize));
    if (!udp || udp->destinationPort != kVintrelDevicePort)
        return std::nullopt;
    VintrelRequestFrame request{udp->payload, {}};
    std::copy_n(frame.begin() + 6, 6, request.from.mac.begin());
    request.from.address = udp->source;
    request.from.port = udp->sourcePort;
    return request;
}

std::vector<SimDevice*> answeringDevices(const SimContext& context, const SimLink& link,
                                         const char* generation)
{
    // These point into the context's device list, so changes made through them last, and the list
    // must not grow while they are in use.
    std::vector<SimDevice*> here;
    for (SimDevice& d : context.devices)
        if (d.protocols.count(generation) && (d.interfaceName.empty() || d.interfaceName == link.name()) &&
            !d.has(Fault::NoAnswer))
            here.push_back(&d);
    return here;
}

Clock::duration scanAnswerOffset(const SimContext& context, std::size_t i, std::size_t n)
{
    if (context.spreadMs <= 0 || n <= 1)
        return {};
    // Multiplying first keeps the fractions: 200 ms over 4 devices gives 0, 50, 100 and 150 ms.
    return std::chrono::milliseconds(static_cast<long long>(context.spreadMs) * static_cast<long long>(i) /
                                     static_cast<long long>(n));
}

void sendVintrelAnswer(SimContext& context, SimLink& link, const SimDevice& device,
                       const VintrelRequester& to, std::span<const uint8_t> payload, uint16_t& ipId,
                       Clock::time_point when)
{
    const uint32_t destination = device.unicast ? to.address : 0xFFFFFFFFu;
    const MacAddress& destinationMac = device.unicast ? to.mac : kBroadcastMac;
    const uint16_t port = to.port ? to.port : kVintrelLocalPort;
    const auto ip = buildIpv4Udp(device.ipAddress, destination, kVintrelDevicePort, port, payload, ipId++);
    auto frame = buildEthernetFrame(destinationMac, device.mac, kEtherTypeIpv4, ip);
    if (device.has(Fault::Late))
        when += std::chrono::milliseconds(device.lateMs);
    // Queues a copy; the frame itself is moved away below.
    if (device.has(Fault::Duplicate))
        context.scheduler.sendAt(when, link, frame);
    context.scheduler.sendAt(when, link, std::move(frame));
}

} // namespace dravon::sim
