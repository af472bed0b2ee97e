/*
 * Turns an address problem into the sentence shown to the user, by a table from problem to text
 * id.
 */
#include "core/AddressProblemText.h"

#include "core/CEthernetBaseDevice.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

namespace dravon
{

namespace
{
struct ProblemText {
    AddressProblem problem;
    uint32_t textId;
};
// AddressProblem::None has no row, so the search falls through to the empty string; so would a new
// problem until it gets a row here.
constexpr ProblemText kTexts[] = {
    {AddressProblem::MaskInvalid, TextId::MaskNotContiguous},
    {AddressProblem::IpMulticast, TextId::IpIsMulticast},
    {AddressProblem::IpLoopback, TextId::IpIsLoopback},
    {AddressProblem::IpLimitedBroadcast, TextId::IpIsLimitedBroadcast},
    {AddressProblem::IpNetworkAddress, TextId::IpIsNetworkAddress},
    {AddressProblem::IpSubnetBroadcast, TextId::IpIsSubnetBroadcast},
    {AddressProblem::GatewayOutsideSubnet, TextId::GatewayOutsideSubnet},
    {AddressProblem::GatewayNotAHost, TextId::GatewayNotAHost},
};
} // namespace

QString addressProblemMessage(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    // The text quotes the value at fault: for GatewayOutsideSubnet that is the gateway, for
    // MaskInvalid the mask.
    for (const ProblemText& t : kTexts)
        if (t.problem == problem)
            return LoadText(t.textId).arg(
                ipText(addressFieldValue(addressProblemField(problem), ip, mask, gateway)));
    return {};
}

} // namespace dravon
