#include "ident/Ipv4UdpFrame.h"
#include "ident/VintrelRoute.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <optional>
#include <vector>

using namespace dravon;

namespace
{

// Two sockets on interface 2, one on interface 3.
constexpr std::array<VintrelSocketPlace, 3> kPlaces{{{0x0A010001u, 2}, {0x0A010002u, 2}, {0xC0A80001u, 3}}};

struct Case {
    const char* name;
    uint32_t destination;
    uint16_t port;
    unsigned arrivedOn;
    std::optional<std::vector<std::size_t>> sockets; // nullopt: not routed at all
};

// Names the row in the test list instead of its bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class VintrelRouting : public testing::TestWithParam<Case>
{
};

} // namespace

TEST_P(VintrelRouting, GoesToTheSocketsItBelongsTo)
{
    const Case& c = GetParam();
    const std::vector<uint8_t> payload{'Z', 'O', 'K', 'A'};
    const auto packet = buildIpv4Udp(0x0A0100C8u, c.destination, 25383, c.port, payload, 1);
    const auto route = routeVintrelPacket(packet, c.arrivedOn, kPlaces);
    ASSERT_EQ(route.has_value(), c.sockets.has_value());
    if (!route)
        return;
    EXPECT_EQ(route->sockets, *c.sockets);
    EXPECT_EQ(std::vector<uint8_t>(route->payload.begin(), route->payload.end()), payload);
    EXPECT_EQ(route->payload.data(), packet.data() + 28) << "the payload is read in place";
}

INSTANTIATE_TEST_SUITE_P(
    Table, VintrelRouting,
    testing::Values(Case{"UnicastToOneSocket", 0x0A010002u, 25384, 2, std::vector<std::size_t>{1}},
                    Case{"UnicastSeenOnAnotherInterface", 0xC0A80001u, 25384, 2, std::vector<std::size_t>{2}},
                    Case{"BroadcastToEverySocketOfItsInterface", 0xFFFFFFFFu, 25384, 2,
                         std::vector<std::size_t>{0, 1}},
                    Case{"ForeignAddressLikeABroadcast", 0x0B000001u, 25384, 3, std::vector<std::size_t>{2}},
                    Case{"InterfaceWithoutSockets", 0xFFFFFFFFu, 25384, 9, std::vector<std::size_t>{}},
                    Case{"OtherPort", 0x0A010001u, 25383, 2, std::nullopt}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

TEST(VintrelRoutingBytes, NoDatagramIsRouted)
{
    EXPECT_FALSE(routeVintrelPacket({}, 2, kPlaces));
    const std::vector<uint8_t> arp(42, 0);
    EXPECT_FALSE(routeVintrelPacket(arp, 2, kPlaces));
}
