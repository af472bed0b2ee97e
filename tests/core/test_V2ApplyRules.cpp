#include "core/V2ApplyRules.h"

#include "strings/Language.h"

#include <gtest/gtest.h>

namespace dravon
{
namespace
{

struct ApplyCase {
    const char* name;
    V2AddressTexts sent;
    V2ApplyProblem::Kind kind;
    AddressProblem address;
};

const ApplyCase kApply[] = {
    {"NothingTicked", {}, V2ApplyProblem::None, AddressProblem::None},
    {"BrokenMaskTicked", {{}, "255.0.255.0"}, V2ApplyProblem::InvalidSubnetMask, AddressProblem::None},
    {"MaskWithLowBits", {{}, "255.255.255.254"}, V2ApplyProblem::InvalidSubnetMask, AddressProblem::None},
    {"MaskBelowSlash3", {{}, "192.0.0.0"}, V2ApplyProblem::InvalidSubnetMask, AddressProblem::None},
    {"MaskThatIsNoAddress", {{}, "255.255.255"}, V2ApplyProblem::InvalidSubnetMask, AddressProblem::None},
    {"GoodMaskWarnsOfTheKeptGateway",
     {{}, "255.255.255.252"},
     V2ApplyProblem::KeptGateway,
     AddressProblem::GatewayOutsideSubnet},
    {"GoodMaskAndGateway", {{}, "255.255.0.0", "10.1.200.1"}, V2ApplyProblem::None, AddressProblem::None},
    {"MulticastAddress", {"224.0.0.9"}, V2ApplyProblem::Address, AddressProblem::IpMulticast},
    {"NetworkAddress", {"10.1.0.0"}, V2ApplyProblem::Address, AddressProblem::IpNetworkAddress},
    {"AddressInAnotherSubnetWarnsOfTheKeptGateway",
     {"10.2.0.5"},
     V2ApplyProblem::KeptGateway,
     AddressProblem::GatewayOutsideSubnet},
    {"AddressInTheSameSubnetKeepsTheGatewayQuietly",
     {"10.1.0.77"},
     V2ApplyProblem::None,
     AddressProblem::None},
    {"AddressAndMaskIntoASubnetThatHoldsTheGateway",
     {"10.1.7.5", "255.255.0.0"},
     V2ApplyProblem::None,
     AddressProblem::None},
    {"AnAddressBrokenByItselfIsStillRefused",
     {"10.2.0.255", "255.255.255.0"},
     V2ApplyProblem::Address,
     AddressProblem::IpSubnetBroadcast},
    {"AddressAndGatewayTogether", {"10.2.0.5", {}, "0.0.0.0"}, V2ApplyProblem::None, AddressProblem::None},
    {"GatewayAlone", {{}, {}, "10.1.0.255"}, V2ApplyProblem::Address, AddressProblem::GatewayNotAHost},
    {"AddressThatIsNoAddressIsLeftToTheRequest", {"10.1.0"}, V2ApplyProblem::None, AddressProblem::None},
};

class V2ApplyCheck : public testing::TestWithParam<ApplyCase>
{
};

TEST_P(V2ApplyCheck, RefusesWhatBreaksTheRules)
{
    // The device holds 10.1.0.21/24 with the gateway 10.1.0.254.
    const V2ApplyProblem problem = checkV2Apply(GetParam().sent, 0x0A010015u, 0xFFFFFF00u, 0x0A0100FEu);
    EXPECT_EQ(problem.kind, GetParam().kind);
    EXPECT_EQ(problem.address, GetParam().address);
}

INSTANTIATE_TEST_SUITE_P(Table, V2ApplyCheck, testing::ValuesIn(kApply),
                         [](const testing::TestParamInfo<ApplyCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(V2ApplyProblemText, AMaskSentAloneIsToldItFitsNoAddressAndOtherProblemsByTheirRule)
{
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    V2ApplyProblem mask;
    mask.kind = V2ApplyProblem::Address;
    mask.address = AddressProblem::MaskInvalid;
    mask.mask = 0xFFFF00FFu;
    EXPECT_TRUE(v2ApplyProblemText(mask).contains("255.255.0.255")) << v2ApplyProblemText(mask).toStdString();
    const V2ApplyProblem multicast = checkV2Apply({QStringLiteral("224.0.0.9")}, 0x0A010015u, 0xFFFFFF00u, 0);
    EXPECT_TRUE(v2ApplyProblemText(multicast).contains("224.0.0.9"));
    EXPECT_NE(v2ApplyProblemText(mask), v2ApplyProblemText(multicast));
}

} // namespace
} // namespace dravon
