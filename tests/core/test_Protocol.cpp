#include "core/Protocol.h"

#include <gtest/gtest.h>

namespace dravon
{
namespace
{

// The numbers are the programming interface's and the settings' published ones.
TEST(Protocol, EachProtocolCarriesItsPublishedTextBitNumberAndTag)
{
    const struct {
        Protocol protocol;
        const char* text;
        uint32_t bit;
        uint32_t number;
        intptr_t tag;
    } cases[] = {
        {Protocol::Dcp, "DCP", 0x2, 2, 0},
        {Protocol::Vintrel, "Vintrel", 0x1, 1, 1},
        {Protocol::VintrelV2, "VintrelV2", 0x4, 0, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(protocolText(c.protocol), c.text);
        EXPECT_EQ(usedBit(c.protocol), c.bit) << c.text;
        EXPECT_EQ(interfaceNumber(c.protocol), c.number) << c.text;
        EXPECT_EQ(scanTag(c.protocol), c.tag) << c.text;
        EXPECT_EQ(protocolOfText(QString::fromLatin1(c.text)), c.protocol);
        EXPECT_EQ(protocolOfScanTag(c.tag), c.protocol) << c.text;
    }
}

TEST(Protocol, WhatNamesNoProtocolFindsNone)
{
    for (const char* text : {"", "dcp", "DCP ", "Vintrel2", "V1"})
        EXPECT_FALSE(protocolOfText(QString::fromLatin1(text))) << text;
    EXPECT_FALSE(protocolOfScanTag(2));
    EXPECT_FALSE(protocolOfScanTag(-1));
    // 0 is the number of every protocol without one of its own.
    EXPECT_FALSE(protocolOfInterfaceNumber(0));
    EXPECT_FALSE(protocolOfInterfaceNumber(3));
    EXPECT_EQ(protocolOfInterfaceNumber(1), Protocol::Vintrel);
    EXPECT_EQ(protocolOfInterfaceNumber(2), Protocol::Dcp);
    EXPECT_EQ(protocolBitsOfInterfaceNumber(0), ProtoVintrelV2);
    EXPECT_EQ(protocolBitsOfInterfaceNumber(3), 0u);
    EXPECT_EQ(protocolText(std::optional<Protocol>{}), QString());
}

TEST(Protocol, NamesOfASetAreInTheTablesOrder)
{
    EXPECT_EQ(protocolNames(ProtoVintrelV2 | ProtoDcp), "DCP/VintrelV2");
    EXPECT_EQ(protocolNames(kAllProtocolBits), "DCP/Vintrel/VintrelV2");
    EXPECT_EQ(protocolNames(0), QString());
    EXPECT_EQ(protocolNames(0x8), QString());
}

} // namespace
} // namespace dravon
