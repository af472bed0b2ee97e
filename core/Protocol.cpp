#include "core/Protocol.h"

namespace dravon
{

namespace
{
template <typename Matches> std::optional<Protocol> find(Matches matches)
{
    for (const ProtocolTraits& t : kProtocols)
        if (matches(t))
            return t.protocol;
    return std::nullopt;
}
} // namespace

QString protocolText(Protocol p)
{
    static const std::array<QString, kProtocols.size()> texts = [] {
        std::array<QString, kProtocols.size()> made;
        for (const ProtocolTraits& t : kProtocols)
            made[protocolIndex(t.protocol)] = QString::fromLatin1(t.text);
        return made;
    }();
    return texts[protocolIndex(p)];
}

QString protocolNames(uint32_t bits)
{
    QString names;
    for (const ProtocolTraits& t : kProtocols) {
        if ((bits & t.usedBit) == 0)
            continue;
        if (!names.isEmpty())
            names += QLatin1Char('/');
        names += QLatin1String(t.text);
    }
    return names;
}

std::optional<Protocol> protocolOfText(const QString& text)
{
    return find([&](const ProtocolTraits& t) { return text == QLatin1String(t.text); });
}

std::optional<Protocol> protocolOfScanTag(intptr_t tag)
{
    return find([&](const ProtocolTraits& t) { return t.scanTag == tag; });
}

std::optional<Protocol> protocolOfInterfaceNumber(uint32_t number)
{
    if (number == 0)
        return std::nullopt;
    return find([&](const ProtocolTraits& t) { return t.interfaceNumber == number; });
}

} // namespace dravon
