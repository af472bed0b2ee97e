/*
 * Turns a broken address rule into a message in the current language and chooses the input field
 * to blame for it. A table pairs each problem with its text, and the message is filled with the
 * one value of the three that the problem concerns. The refusal uses that message too, but moves
 * the blame to the address or mask when the user left the gateway alone.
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
// AddressProblem::None has no row, so looking it up ends in the empty string, as it would for a
// problem added without a row here.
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
    for (const ProblemText& t : kTexts)
        if (t.problem == problem)
            return LoadText(t.textId).arg(
                ipText(addressFieldValue(addressProblemField(problem), ip, mask, gateway)));
    return {};
}

AddressRefusal addressRefusal(AddressProblem problem, const AddressValues& typed, const AddressValues& before)
{
    const bool gatewayProblem =
        problem == AddressProblem::GatewayOutsideSubnet || problem == AddressProblem::GatewayNotAHost;
    const bool gatewayKept = typed.gateway == before.gateway;
    const bool ipChanged = typed.ip != before.ip;
    const bool maskChanged = typed.mask != before.mask;
    if (gatewayProblem && gatewayKept && (ipChanged || maskChanged)) {
        const AddressField field = ipChanged ? AddressField::Ip : AddressField::Mask;
        // This message still quotes the gateway; only the blamed field differs from the usual
        // refusal.
        if (problem == AddressProblem::GatewayNotAHost)
            return {field, addressProblemMessage(problem, typed.ip, typed.mask, typed.gateway)};
        if (ipChanged)
            return {field, LoadText(TextId::IpOutsideGatewaySubnet)
                               .arg(ipText(typed.ip), ipText(typed.gateway), ipText(typed.mask))};
        return {field, LoadText(TextId::MaskLeavesGatewayOutside)
                           .arg(ipText(typed.mask), ipText(typed.gateway), ipText(typed.ip))};
    }
    return {addressProblemField(problem),
            addressProblemMessage(problem, typed.ip, typed.mask, typed.gateway)};
}

} // namespace dravon
