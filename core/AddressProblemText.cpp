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
    enum Value { Ip, Mask, Gateway } value;
};
constexpr ProblemText kTexts[] = {
    {AddressProblem::MaskInvalid, TextId::MaskNotContiguous, ProblemText::Mask},
    {AddressProblem::IpMulticast, TextId::IpIsMulticast, ProblemText::Ip},
    {AddressProblem::IpLoopback, TextId::IpIsLoopback, ProblemText::Ip},
    {AddressProblem::IpLimitedBroadcast, TextId::IpIsLimitedBroadcast, ProblemText::Ip},
    {AddressProblem::IpNetworkAddress, TextId::IpIsNetworkAddress, ProblemText::Ip},
    {AddressProblem::IpSubnetBroadcast, TextId::IpIsSubnetBroadcast, ProblemText::Ip},
    {AddressProblem::GatewayOutsideSubnet, TextId::GatewayOutsideSubnet, ProblemText::Gateway},
    {AddressProblem::GatewayNotAHost, TextId::GatewayNotAHost, ProblemText::Gateway},
};
} // namespace

QString AddressProblemText(AddressProblem problem, uint32_t ip, uint32_t mask, uint32_t gateway)
{
    for (const ProblemText& t : kTexts) {
        if (t.problem != problem)
            continue;
        const uint32_t value = t.value == ProblemText::Ip     ? ip
                               : t.value == ProblemText::Mask ? mask
                                                              : gateway;
        return LoadText(t.textId).arg(ipText(value));
    }
    return {};
}

} // namespace dravon
