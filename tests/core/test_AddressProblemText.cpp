/*
 * Checks the sentence addressProblemMessage builds for each kind of problem, first in English from
 * a table and then once in German. The chosen language outlives the call that sets it, so the test
 * switches back at its end.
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
    for (const auto& c : cases)
        EXPECT_EQ(addressProblemMessage(c.problem, ip, mask, gateway), QString::fromUtf8(c.text));
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    EXPECT_EQ(addressProblemMessage(AddressProblem::GatewayOutsideSubnet, ip, mask, gateway),
              "Das Gateway 192.168.0.1 liegt nicht im Subnetz des Geräts (0.0.0.0 für keines).");
    // Without this step, later tests in the same process that compare English texts would meet
    // German ones.
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
}

} // namespace
