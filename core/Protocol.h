#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace dravon
{

// The protocols that find and configure devices. Every number the program gives one comes
// from its row in kProtocols, so no two places can disagree about them.
enum class Protocol : uint8_t { Dcp, Vintrel, VintrelV2 };

struct ProtocolTraits {
    Protocol protocol;
    const char* text;         // the list's column, the outputs, the trace: "DCP", "Vintrel", "VintrelV2"
    uint32_t usedBit;         // its bit of UsedProtocols
    uint32_t interfaceNumber; // the programming interface's number (GetDevice, SetDeviceAddress)
    intptr_t scanTag;         // the lParam of its scan's finished message
};

// In the order of the enumeration: a protocol's row is kProtocols[index].
inline constexpr std::array<ProtocolTraits, 3> kProtocols{{
    {Protocol::Dcp, "DCP", 0x2, 2, 0},
    {Protocol::Vintrel, "Vintrel", 0x1, 1, 1},
    {Protocol::VintrelV2, "VintrelV2", 0x4, 0, 4},
}};

constexpr std::size_t protocolIndex(Protocol p)
{
    return static_cast<std::size_t>(p);
}
constexpr const ProtocolTraits& traitsOf(Protocol p)
{
    return kProtocols[protocolIndex(p)];
}
constexpr uint32_t usedBit(Protocol p)
{
    return traitsOf(p).usedBit;
}
constexpr uint32_t interfaceNumber(Protocol p)
{
    return traitsOf(p).interfaceNumber;
}
constexpr intptr_t scanTag(Protocol p)
{
    return traitsOf(p).scanTag;
}

// Made once per protocol: a list of thousands of rows shares the three texts.
QString protocolText(Protocol p);
// Empty for no protocol.
inline QString protocolText(const std::optional<Protocol>& p)
{
    return p ? protocolText(*p) : QString();
}
// The texts of the protocols among these UsedProtocols bits, in the table's order, joined
// by "/": "DCP/Vintrel".
QString protocolNames(uint32_t bits);
// The protocol whose text this is, exactly as protocolText writes it.
std::optional<Protocol> protocolOfText(const QString& text);
std::optional<Protocol> protocolOfScanTag(intptr_t tag);
// The protocol a programming-interface number names; 0 stands for every protocol without a
// number of its own and so names none.
std::optional<Protocol> protocolOfInterfaceNumber(uint32_t number);

// The UsedProtocols bits of the protocols that carry this programming-interface number: a
// row "has the given protocol" when its number is the given one.
constexpr uint32_t protocolBitsOfInterfaceNumber(uint32_t number)
{
    uint32_t bits = 0;
    for (const ProtocolTraits& t : kProtocols)
        if (t.interfaceNumber == number)
            bits |= t.usedBit;
    return bits;
}

// The names the programming interface and the settings have always used for the bits and tags.
inline constexpr uint32_t ProtoVintrel = usedBit(Protocol::Vintrel);
inline constexpr uint32_t ProtoDcp = usedBit(Protocol::Dcp);
inline constexpr uint32_t ProtoVintrelV2 = usedBit(Protocol::VintrelV2);
inline constexpr uint32_t kAllProtocolBits = ProtoVintrel | ProtoDcp | ProtoVintrelV2;
inline constexpr intptr_t ScanTagDcp = scanTag(Protocol::Dcp);
inline constexpr intptr_t ScanTagVintrel = scanTag(Protocol::Vintrel);
inline constexpr intptr_t ScanTagVintrelV2 = scanTag(Protocol::VintrelV2);

} // namespace dravon
