#include "core/AddressRules.h"

#include <QStringList>

namespace dravon
{

namespace
{

// Subnets of /31 and /32 have no network or broadcast address: every address is a host.
bool hasNetworkAndBroadcast(uint32_t mask)
{
    // A /30 leaves ~mask = 3 and has both addresses; a /31 leaves 1 and a /32 leaves 0.
    return (~mask) > 1;
}

} // namespace

std::optional<uint32_t> parseIpv4(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return std::nullopt;
    uint32_t value = 0;
    // split keeps empty parts, so "1..2.3" has four parts and fails on the empty one. The limit of
    // three digits keeps toUInt from overflowing.
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return std::nullopt;
        for (QChar c : part)
            if (c < u'0' || c > u'9')
                return std::nullopt;
        const uint32_t n = part.toUInt();
        if (n > 255)
            return std::nullopt;
        value = value << 8 | n;
    }
    return value;
}

bool isValidSubnetMask(uint32_t mask)
{
    return mask >= 0xE0000000u && (mask & 0x3u) == 0 && isContiguousMask(mask);
}

bool isValidV1SubnetMask(uint32_t mask)
{
    return isValidSubnetMask(mask);
}

bool isValidV1SubnetMaskText(const QString& dotted)
{
    const auto mask = parseIpv4(dotted);
    return mask && isValidV1SubnetMask(*mask);
}

bool isContiguousMask(uint32_t mask)
{
    const uint32_t hostBits = ~mask;
    return (hostBits & (hostBits + 1)) == 0;
}

AddressField addressProblemField(AddressProblem problem)
{
    switch (problem) {
    case AddressProblem::MaskInvalid:
        return AddressField::Mask;
    case AddressProblem::GatewayOutsideSubnet:
    case AddressProblem::GatewayNotAHost:
        return AddressField::Gateway;
    default:
        return AddressField::Ip;
    }
}

AddressProblem checkGateway(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    if (gateway == 0)
        return AddressProblem::None;
    if ((gateway & mask) != (ip & mask))
        return AddressProblem::GatewayOutsideSubnet;
    if (hasNetworkAndBroadcast(mask) && ((gateway & ~mask) == 0 || (gateway & ~mask) == ~mask))
        return AddressProblem::GatewayNotAHost;
    return AddressProblem::None;
}

AddressProblem checkAddress(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    // One mask rule, without an exception: 0.0.0.0/0.0.0.0 takes a device's address away, which
    // is a request of its own (set-ip --remove, a plan's remove), never an address.
    // One mask rule for every protocol: a DCP device would hold a /2 or a /32 that a V1
    // device refuses, and a /31 or /32 leaves no subnet to reach it in.
    if (!isValidSubnetMask(mask))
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
    return checkGateway(ip, mask, gateway);
}

} // namespace dravon
