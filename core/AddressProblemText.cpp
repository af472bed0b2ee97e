#include "core/AddressProblemText.h"

#include "core/CEthernetBaseDevice.h"
#include "strings/Language.h"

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
    {AddressProblem::MaskInvalid, 1543, ProblemText::Mask},
    {AddressProblem::IpMulticast, 1544, ProblemText::Ip},
    {AddressProblem::IpLoopback, 1545, ProblemText::Ip},
    {AddressProblem::IpLimitedBroadcast, 1546, ProblemText::Ip},
    {AddressProblem::IpNetworkAddress, 1547, ProblemText::Ip},
    {AddressProblem::IpSubnetBroadcast, 1548, ProblemText::Ip},
    {AddressProblem::GatewayOutsideSubnet, 1549, ProblemText::Gateway},
    {AddressProblem::GatewayNotAHost, 1550, ProblemText::Gateway},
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
