#include "core/V2ApplyRules.h"

#include "core/AddressProblemText.h"
#include "core/CEthernetBaseDevice.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

namespace dravon
{

V2ApplyProblem checkV2Apply(const V2AddressTexts& sent, uint32_t deviceIp, uint32_t deviceMask,
                            uint32_t deviceGateway)
{
    V2ApplyProblem problem;
    problem.ip = deviceIp;
    problem.mask = deviceMask;
    problem.gateway = deviceGateway;
    // The value of a sent text, into value; false when the text is no address.
    const auto read = [](const std::optional<QString>& text, uint32_t& value) {
        const std::optional<uint32_t> address = parseIpv4(*text);
        if (address)
            value = *address;
        return address.has_value();
    };
    if (sent.mask && (!read(sent.mask, problem.mask) || !isValidV1SubnetMask(problem.mask))) {
        problem.kind = V2ApplyProblem::InvalidSubnetMask;
        return problem;
    }
    if (sent.ip && !read(sent.ip, problem.ip))
        return {};
    if (sent.gateway && !read(sent.gateway, problem.gateway))
        return {};
    if (sent.ip || sent.mask)
        problem.address = checkAddress(problem.ip, problem.mask, sent.gateway ? problem.gateway : 0);
    else if (sent.gateway)
        problem.address = checkGateway(problem.ip, problem.mask, problem.gateway);
    if (problem.address != AddressProblem::None) {
        problem.kind = V2ApplyProblem::Address;
        return problem;
    }
    if ((sent.ip || sent.mask) && !sent.gateway) {
        problem.address = checkGateway(problem.ip, problem.mask, problem.gateway);
        if (problem.address != AddressProblem::None)
            problem.kind = V2ApplyProblem::KeptGateway;
    }
    return problem;
}

QString v2ApplyProblemText(const V2ApplyProblem& problem)
{
    // Only a mask sent alone breaks the mask rule here: it fits no address.
    if (problem.address == AddressProblem::MaskInvalid)
        return LoadText(TextId::MaskFitsNoAddress).arg(ipText(problem.mask));
    return addressProblemMessage(problem.address, problem.ip, problem.mask, problem.gateway);
}

} // namespace dravon
