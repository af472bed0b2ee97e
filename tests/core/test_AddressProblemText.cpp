/*
 * Checks the sentences a user gets for an address, mask or gateway that breaks a rule, in English
 * and in German. addressProblemMessage words a given problem; addressRefusal also decides which
 * field to blame, by comparing the typed values with those the device held before. The chosen
 * language outlasts a call, so both tests switch back to English after their German check.
 */
#include "core/AddressProblemText.h"
#include "strings/Language.h"

#include <gtest/gtest.h>

using namespace dravon;

namespace
{

TEST(AddressProblemText, EachProblemNamesTheValueItIsAbout)
{
    const uint32_t ip = 0x0A010014, mask = 0xFF00FF00, gateway = 0xC0A80001;
    const struct {
        AddressProblem problem;
        const char* text;
    } cases[] = {
        {AddressProblem::None, ""},
        {AddressProblem::MaskInvalid,
         "The subnet mask 255.0.255.0 is not valid: its one bits must form one unbroken run from the left."},
        {AddressProblem::IpMulticast, "10.1.0.20 is a multicast address and cannot be a device's address."},
        {AddressProblem::IpLoopback, "10.1.0.20 is a loopback address and cannot be a device's address."},
        {AddressProblem::IpLimitedBroadcast,
         "10.1.0.20 is the broadcast address and cannot be a device's address."},
        {AddressProblem::IpNetworkAddress, "10.1.0.20 is the network address of its subnet."},
        {AddressProblem::IpSubnetBroadcast, "10.1.0.20 is the broadcast address of its subnet."},
        {AddressProblem::GatewayOutsideSubnet,
         "The gateway 192.168.0.1 is not in the device's subnet (0.0.0.0 for none)."},
        {AddressProblem::GatewayNotAHost,
         "The gateway 192.168.0.1 is the network or broadcast address of the subnet."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(addressProblemMessage(c.problem, ip, mask, gateway), QString::fromUtf8(c.text));
    }
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    EXPECT_EQ(addressProblemMessage(AddressProblem::GatewayOutsideSubnet, ip, mask, gateway),
              "Das Gateway 192.168.0.1 liegt nicht im Subnetz des Geräts (0.0.0.0 für keines).");
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
}

// The blame follows from what changed. If the gateway is the old one, a new address is blamed,
// even when the mask is new as well, and a new mask is blamed when it changed alone. A new gateway
// takes the blame itself. An invalid mask comes before all this.
TEST(AddressProblemText, ARefusalBlamesTheFieldTheUserChangedNotTheGatewayHeKept)
{
    // The device held 10.213.0.17/24 with the gateway 10.213.0.1.
    const AddressValues before{0x0AD50011, 0xFFFFFF00, 0x0AD50001};
    const struct {
        const char* name;
        AddressValues typed;
        AddressField field;
        const char* text;
    } cases[] = {
        {"the address mistyped, the gateway kept",
         {0x6ED5007C, 0xFFFFFF00, 0x0AD50001},
         AddressField::Ip,
         "The IP address 110.213.0.124 is not in the subnet of the gateway 10.213.0.1 (subnet mask "
         "255.255.255.0)."},
        {"the mask narrowed, the gateway kept",
         {0x0AD50011, 0xFFFFFFF0, 0x0AD50001},
         AddressField::Mask,
         "With the subnet mask 255.255.255.240 the gateway 10.213.0.1 is not in the subnet of the IP address "
         "10.213.0.17."},
        {"address and mask changed, the gateway kept",
         {0x0AD50064, 0xFFFFFFC0, 0x0AD50001},
         AddressField::Ip,
         "The IP address 10.213.0.100 is not in the subnet of the gateway 10.213.0.1 (subnet mask "
         "255.255.255.192)."},
        {"the gateway typed wrong",
         {0x0AD50011, 0xFFFFFF00, 0x0AD60001},
         AddressField::Gateway,
         "The gateway 10.214.0.1 is not in the device's subnet (0.0.0.0 for none)."},
        {"a new address and a new gateway that do not fit",
         {0x0A010014, 0xFFFFFF00, 0x0A020001},
         AddressField::Gateway,
         "The gateway 10.2.0.1 is not in the device's subnet (0.0.0.0 for none)."},
        {"the address mistyped and the mask invalid",
         {0x6ED5007C, 0xFF00FF00, 0x0AD50001},
         AddressField::Mask,
         "The subnet mask 255.0.255.0 is not valid: its one bits must form one unbroken run from the left."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The problem comes from the real rules and not from the table, so each case also shows
        // that these values are in fact refused.
        const AddressProblem problem = checkAddress(c.typed.ip, c.typed.mask, c.typed.gateway);
        ASSERT_NE(problem, AddressProblem::None);
        const AddressRefusal refusal = addressRefusal(problem, c.typed, before);
        EXPECT_EQ(refusal.field, c.field);
        EXPECT_EQ(refusal.message, QString::fromUtf8(c.text));
    }
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    EXPECT_EQ(addressRefusal(AddressProblem::GatewayOutsideSubnet, cases[0].typed, before).message,
              "Die IP Adresse 110.213.0.124 liegt nicht im Subnetz des Gateways 10.213.0.1 (Subnetzmaske "
              "255.255.255.0).");
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
}

} // namespace
