/*
 * Checks the number rules for IPv4 addresses, subnet masks and gateways, mostly as tables with one
 * row for each rule or boundary. isContiguousMask judges the shape of a mask alone, checkAddress
 * returns the first problem among address, mask and gateway, checkGateway looks at the gateway
 * against the other two, and isValidV1SubnetMaskText takes a mask as typed text. The calls depend
 * on their arguments alone, so the order of the tests does not matter.
 */
#include "core/AddressRules.h"

#include <gtest/gtest.h>

#include <string>

namespace dravon
{
namespace
{

// ip(10, 1, 0, 40) gives 0x0A010028, with the first octet in the top byte. No range check is made:
// a part above 255 would run into the octet above it.
constexpr uint32_t ip(unsigned a, unsigned b, unsigned c, unsigned d)
{
    return a << 24 | b << 16 | c << 8 | d;
}

struct MaskCase {
    // Becomes part of the test's name, so it has to be unique in its table and may hold only
    // letters, digits and underscores, as GoogleTest demands.
    const char* name;
    uint32_t mask;
    bool contiguous;
};

// An unbroken run is a weaker demand than a usable mask: /0, /31 and /32 pass here, while
// checkAddress refuses them as MaskInvalid. In OneBitMissing the last two octets are 11111110
// 10000000, a zero with a one after it, which breaks the run.
const MaskCase kMasks[] = {
    {"Slash24", ip(255, 255, 255, 0), true},
    {"Slash0", 0, true},
    {"Slash1", ip(128, 0, 0, 0), true},
    {"Slash17", ip(255, 255, 128, 0), true},
    {"Slash31", ip(255, 255, 255, 254), true},
    {"Slash32", ip(255, 255, 255, 255), true},
    {"HoleInTheMiddle", ip(255, 0, 255, 0), false},
    {"LowBitOnly", ip(0, 0, 0, 1), false},
    {"LowBitAfterRun", ip(255, 255, 255, 1), false},
    {"RunNotFromTheTop", ip(0, 255, 255, 255), false},
    {"OneBitMissing", ip(255, 255, 254, 128), false},
};

class SubnetMask : public testing::TestWithParam<MaskCase>
{
};

TEST_P(SubnetMask, IsOneUnbrokenRunFromTheTop)
{
    EXPECT_EQ(isContiguousMask(GetParam().mask), GetParam().contiguous);
}

INSTANTIATE_TEST_SUITE_P(Table, SubnetMask, testing::ValuesIn(kMasks),
                         [](const testing::TestParamInfo<MaskCase>& row) {
                             return std::string(row.param.name);
                         });

struct AddressCase {
    const char* name;
    uint32_t ip;
    uint32_t mask;
    // 0 means that the device has no gateway; it passes with any address and mask that are good
    // themselves.
    uint32_t gateway;
    AddressProblem problem;
};

constexpr uint32_t k24 = ip(255, 255, 255, 0);

const AddressCase kAddresses[] = {
    {"Plain", ip(10, 1, 0, 40), k24, ip(10, 1, 0, 1), AddressProblem::None},
    {"NoGateway", ip(10, 1, 0, 40), k24, 0, AddressProblem::None},
    {"GatewayIsTheDevice", ip(10, 1, 0, 40), k24, ip(10, 1, 0, 40), AddressProblem::None},
    {"NoAddressIsNoExceptionToTheMaskRule", 0, 0, 0, AddressProblem::MaskInvalid},
    // masks
    {"BrokenMask", ip(10, 1, 0, 40), ip(255, 0, 255, 0), 0, AddressProblem::MaskInvalid},
    {"NoMaskForAnAddress", ip(10, 1, 0, 40), 0, 0, AddressProblem::MaskInvalid},
    {"BrokenMaskBeforeBadAddress", ip(224, 0, 0, 1), ip(255, 0, 255, 0), 0, AddressProblem::MaskInvalid},
    // addresses
    {"Multicast", ip(224, 0, 0, 1), ip(240, 0, 0, 0), 0, AddressProblem::IpMulticast},
    {"MulticastTop", ip(239, 255, 255, 254), k24, 0, AddressProblem::IpMulticast},
    {"BelowMulticast", ip(223, 255, 255, 254), k24, 0, AddressProblem::None},
    {"Loopback", ip(127, 0, 0, 1), ip(255, 0, 0, 0), 0, AddressProblem::IpLoopback},
    {"LimitedBroadcast", ip(255, 255, 255, 255), k24, 0, AddressProblem::IpLimitedBroadcast},
    {"NetworkAddress", ip(10, 1, 0, 0), k24, 0, AddressProblem::IpNetworkAddress},
    {"ZeroInASubnet", 0, k24, 0, AddressProblem::IpNetworkAddress},
    {"SubnetBroadcast", ip(10, 1, 0, 255), k24, 0, AddressProblem::IpSubnetBroadcast},
    {"SubnetBroadcastSlash17", ip(10, 1, 127, 255), ip(255, 255, 128, 0), 0,
     AddressProblem::IpSubnetBroadcast},
    {"HostEndingIn255Slash16", ip(10, 1, 0, 255), ip(255, 255, 0, 0), 0, AddressProblem::None},
    // one mask rule for every protocol: /3 to /30
    {"Slash30", ip(10, 1, 0, 5), ip(255, 255, 255, 252), 0, AddressProblem::None},
    {"Slash3", ip(10, 1, 0, 5), ip(224, 0, 0, 0), 0, AddressProblem::None},
    {"Slash31", ip(10, 1, 0, 0), ip(255, 255, 255, 254), 0, AddressProblem::MaskInvalid},
    {"Slash32", ip(10, 1, 0, 7), ip(255, 255, 255, 255), 0, AddressProblem::MaskInvalid},
    {"Slash2", ip(10, 1, 0, 7), ip(192, 0, 0, 0), 0, AddressProblem::MaskInvalid},
    // gateways
    {"GatewayElsewhere", ip(10, 1, 0, 40), k24, ip(10, 1, 1, 1), AddressProblem::GatewayOutsideSubnet},
    {"GatewayOfTheOldSubnet", ip(10, 1, 0, 40), k24, ip(192, 168, 0, 1),
     AddressProblem::GatewayOutsideSubnet},
    {"GatewayIsNetwork", ip(10, 1, 0, 40), k24, ip(10, 1, 0, 0), AddressProblem::GatewayNotAHost},
    {"GatewayIsBroadcast", ip(10, 1, 0, 40), k24, ip(10, 1, 0, 255), AddressProblem::GatewayNotAHost},
    {"GatewayWithoutAddress", 0, 0, ip(10, 1, 0, 1), AddressProblem::MaskInvalid},
};

// The parameterised suite is registered as Table/AddressRules, so the plain TEST further down with
// the same suite name does not use this fixture.
class AddressRules : public testing::TestWithParam<AddressCase>
{
};

TEST_P(AddressRules, FindTheFirstProblem)
{
    const AddressCase& row = GetParam();
    EXPECT_EQ(checkAddress(row.ip, row.mask, row.gateway), row.problem);
}

INSTANTIATE_TEST_SUITE_P(Table, AddressRules, testing::ValuesIn(kAddresses),
                         [](const testing::TestParamInfo<AddressCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(AddressRules, AGatewayKeptFromTheDeviceMustFitTheNewSubnet)
{
    EXPECT_EQ(checkGateway(ip(10, 1, 0, 40), k24, ip(10, 1, 0, 1)), AddressProblem::None);
    EXPECT_EQ(checkGateway(ip(10, 2, 0, 40), k24, ip(10, 1, 0, 1)), AddressProblem::GatewayOutsideSubnet);
    EXPECT_EQ(checkGateway(ip(10, 2, 0, 40), k24, 0), AddressProblem::None);
}

TEST(AddressRules, TheV1MaskRuleOfTheDialogs)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"255.255.255.252", true},  {"224.0.0.0", true},    {"255.255.255.0", true},
        {"255.255.255.254", false}, {"128.0.0.0", false},   {"255.0.255.0", false},
        {"255.255.255.255", false}, {"255.255.255", false}, {"mask", false},
        {"255.255.255.0 ", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(isValidV1SubnetMaskText(QString::fromLatin1(c.text)), c.valid);
    }
}

} // namespace
} // namespace dravon
