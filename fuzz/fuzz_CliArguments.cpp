// The command line's arguments and the dialogs' fields come from people and scripts: a MAC
// address, an IPv4 address, a mask, a target or a protocol list in any bytes must parse to a
// value its own text gives back, or to nothing; and the address rules must judge any address,
// mask and gateway consistently.
#include "cli/CliText.h"
#include "core/AddressRules.h"
#include "core/CEthernetBaseDevice.h"

#include <cstdlib>
#include <cstring>

using namespace dravon;
using namespace dravon::cli;

namespace
{

void require(bool condition)
{
    if (!condition)
        std::abort();
}

uint32_t word(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

void checkAddressRules(uint32_t ip, uint32_t mask, uint32_t gateway)
{
    const AddressProblem problem = checkAddress(ip, mask, gateway);
    if (!isValidSubnetMask(mask) && !(ip == 0 && mask == 0 && gateway == 0))
        require(problem == AddressProblem::MaskInvalid);
    if (problem == AddressProblem::None) {
        require(checkGateway(ip, mask, gateway) == AddressProblem::None);
        // An accepted address is a host of its subnet (or the address removal 0/0/0).
        if (!(ip == 0 && mask == 0 && gateway == 0)) {
            require(mask != 0 && ip != 0xFFFFFFFFu && (ip >> 28) != 0xE && (ip >> 24) != 127);
            require(gateway == 0 || (gateway & mask) == (ip & mask));
        }
    }
    if (isValidV1SubnetMask(mask))
        require(isContiguousMask(mask) && mask >= 0xE0000000u && (mask & 3u) == 0);
    const AddressProblem gatewayOnly = checkGateway(ip, mask, gateway);
    if (gateway == 0)
        require(gatewayOnly == AddressProblem::None);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size >= 12)
        checkAddressRules(word(data), word(data + 4), word(data + 8));

    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const auto mac = parseMac(text);
    if (mac) {
        const QString shown = macText(*mac);
        require(parseMac(shown) == mac);
        require(parseMac(shown.toLower().replace(QLatin1Char('-'), QLatin1Char(':'))) == mac);
        require(shown.compare(QString(text).replace(QLatin1Char(':'), QLatin1Char('-')),
                              Qt::CaseInsensitive) == 0 ||
                text.size() == 12 || text.size() == 14);
    }

    const auto ip = parseIpv4(text);
    if (ip) {
        require(parseIpv4(ipText(*ip)) == ip);
        require(text.size() <= 15 && text.count(QLatin1Char('.')) == 3);
    }

    require(isValidV1SubnetMaskText(text) == (ip && isValidV1SubnetMask(*ip)));

    const auto target = parseTarget(text);
    require(target.has_value() == (mac || ip));
    if (target) {
        require(target->mac.has_value() == mac.has_value());
        if (mac)
            require(target->macText() == macText(*mac));
        else
            require(target->ip == *ip);
    }

    const auto protocols = parseProtocols(text);
    if (protocols) {
        require(*protocols != 0 && (*protocols & ~uint32_t{ProtoVintrel | ProtoDcp | ProtoVintrelV2}) == 0);
        QStringList names;
        if (*protocols & ProtoDcp)
            names << QStringLiteral("dcp");
        if (*protocols & ProtoVintrel)
            names << QStringLiteral("v1");
        if (*protocols & ProtoVintrelV2)
            names << QStringLiteral("v2");
        require(parseProtocols(names.join(QLatin1Char(','))) == protocols);
    }
    return 0;
}
