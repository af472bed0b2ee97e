// Every IP packet the identification transport's packet sockets read is routed to the UDP
// sockets it belongs to and then judged by the V1 and V2 workers. Any packet on any interface
// must go to the right sockets with a payload inside the packet, and what a worker accepts it
// must be able to read whole.
//
// Input: one byte picks the interface the packet arrived on, the rest is the packet.
#include "ident/CEthVintrelDevice.h"
#include "ident/CEthVintrelV2Device.h"
#include "ident/Ipv4UdpFrame.h"
#include "ident/VintrelRoute.h"
#include "ident/VintrelV2Packet.h"

#include <algorithm>
#include <array>
#include <cstdlib>

using namespace dravon;

namespace
{

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// Two addresses on interface 2, one on 3, one on 5; a packet may also arrive on interface 4,
// which has no socket.
constexpr std::array<VintrelSocketPlace, 4> kPlaces{{
    {0x0A010001u, 2},
    {0x0A010002u, 2},
    {0xC0A80001u, 3},
    {0x0A020001u, 5},
}};
constexpr std::array<unsigned, 4> kInterfaces{2, 3, 4, 5};

void judgeLikeTheWorkers(std::span<const uint8_t> datagram)
{
    // The key a worker would have sent: the answer's own, so the matching paths run.
    VintrelKey key{};
    if (datagram.size() >= 16)
        std::copy_n(datagram.begin() + 12, 4, key.begin());

    // V1 scan: an accepted answer is stored as one whole packet and decoded from there.
    if (isVintrelAnswer(datagram, VintrelIdentifyAnswer, key)) {
        require(datagram.size() >= kVintrelPacketSize);
        VintrelBytes stored;
        std::copy_n(datagram.begin(), kVintrelPacketSize, stored.begin());
        const auto packet = decodeVintrelPacket(stored);
        require(packet.has_value());
        CEthVintrelDevice device;
        device.fillFromAnswer(*packet, nullptr);
    }
    // V1 set and signal: the verdict decodes what it accepted.
    for (const uint32_t command : {VintrelSetAnswer, VintrelIdentifyAnswer})
        if (isVintrelAnswer(datagram, command, key))
            require(decodeVintrelPacket(datagram).has_value());

    // V2 scan, with and without the test switch: every stored answer has a head to read.
    for (const bool testMode : {false, true}) {
        std::vector<std::vector<uint8_t>> answers;
        (void)collectIdentifyAnswerV2(datagram, key, VintrelKey{}, testMode, answers);
        for (const auto& answer : answers) {
            const auto head = readV2Head(answer);
            require(head.has_value());
            if (head->generation == kVintrelGenerationV2) {
                CEthVintrelV2Device device;
                (void)device.fillFromAnswerV2(answer, nullptr);
            }
        }
    }
    // V2 configuration and signal answers.
    for (const uint32_t command : {V2ConfigurationAnswer, V2SignalAnswer}) {
        V2AnswerTally tally(command, key);
        tally.judge(datagram);
        require(!tally.succeeded() || (tally.answered() && tally.result() == 0));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const unsigned interfaceIndex = kInterfaces[data[0] % kInterfaces.size()];
    const std::span<const uint8_t> packet(data + 1, size - 1);
    const auto route = routeVintrelPacket(packet, interfaceIndex, kPlaces);
    const auto udp = parseIpv4Udp(packet);
    require(route.has_value() == (udp && udp->destinationPort == kVintrelLocalPort));
    if (!route)
        return 0;
    require(route->payload.data() >= packet.data() &&
            route->payload.data() + route->payload.size() <= packet.data() + packet.size());

    // Addressed to one of the sockets: exactly the sockets bound there; else every socket of
    // the interface, and none on an interface without sockets.
    std::vector<std::size_t> expected;
    for (std::size_t i = 0; i < kPlaces.size(); ++i)
        if (kPlaces[i].address == udp->destination)
            expected.push_back(i);
    if (expected.empty())
        for (std::size_t i = 0; i < kPlaces.size(); ++i)
            if (kPlaces[i].interfaceIndex == interfaceIndex)
                expected.push_back(i);
    require(route->sockets == expected);

    if (!route->sockets.empty())
        judgeLikeTheWorkers(route->payload);
    return 0;
}
