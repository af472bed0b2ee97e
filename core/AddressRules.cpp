#include "core/AddressRules.h"

namespace dravon
{

namespace
{

// Subnets of /31 and /32 have no network or broadcast address: every address is a host.
bool hasNetworkAndBroadcast(uint32_t mask)
{
    return (~mask) > 1;
}

} // namespace

bool IsContiguousMask(uint32_t mask)
{
    const uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

AddressProblem CheckGateway(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    if (gateway == 0)
        return AddressProblem::None;
    if ((gateway & mask) != (ip & mask))
        return AddressProblem::GatewayOutsideSubnet;
    if (hasNetworkAndBroadcast(mask) && ((gateway & ~mask) == 0 || (gateway & ~mask) == ~mask))
        return AddressProblem::GatewayNotAHost;
    return AddressProblem::None;
}

AddressProblem CheckAddress(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    if (!IsContiguousMask(mask))
        return AddressProblem::MaskInvalid;
    if (ip == 0 && mask == 0 && gateway == 0)
        return AddressProblem::None;
    if (mask == 0)
        return AddressProblem::MaskInvalid;
    if ((ip >> 28) == 0xE)
        return AddressProblem::IpMulticast;
    if ((ip >> 24) == 127)
        return AddressProblem::IpLoopback;
    if (ip == 0xFFFFFFFFu)
        return AddressProblem::IpLimitedBroadcast;
    if (hasNetworkAndBroadcast(mask)) {
        if ((ip & ~mask) == 0)
            return AddressProblem::IpNetworkAddress;
        if ((ip & ~mask) == ~mask)
            return AddressProblem::IpSubnetBroadcast;
    }
    return CheckGateway(ip, mask, gateway);
}

} // namespace dravon
