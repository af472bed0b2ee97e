#include "core/DeviceRecord.h"

#include <gtest/gtest.h>

using namespace dravon;

TEST(DeviceTexts, RoleTextJoinsTheSetBitsInTableOrder)
{
    const struct {
        uint8_t bits;
        const char* text;
    } cases[] = {
        {0x00, "-"},
        {0x01, "Device"},
        {0x0A, "Controller; Supervisor"},
        {0x0F, "Device; Controller; Multidevice; Supervisor"},
        {0x04, "Multidevice"},
        {0xF0, "-"}, // bits without a name add nothing
    };
    for (const auto& c : cases)
        EXPECT_EQ(roleText(c.bits), QString::fromLatin1(c.text)) << int(c.bits);
}

TEST(DeviceTexts, RoleTextReadsBackIntoItsBits)
{
    for (unsigned bits = 0; bits < 16; ++bits)
        EXPECT_EQ(roleBitsOfText(roleText(static_cast<uint8_t>(bits))), bits) << bits;
    EXPECT_EQ(roleBitsOfText(QString()), 0u);
    for (const char* text : {"Robot", "Device;Controller", "Device; ", "device"})
        EXPECT_EQ(roleBitsOfText(QString::fromLatin1(text)), std::nullopt) << text;
}

TEST(DeviceTexts, AddressesAreShownMostSignificantByteFirst)
{
    EXPECT_EQ(ipText(0xC0A8004D), "192.168.0.77");
    EXPECT_EQ(ipText(0), "0.0.0.0");
    EXPECT_EQ(ipText(0xFFFFFFFF), "255.255.255.255");
    EXPECT_EQ(ipText(0x640A0963), "100.10.9.99");
    EXPECT_EQ(macText({0x00, 0x0e, 0xcf, 0xAB, 0x01, 0xff}), "00-0E-CF-AB-01-FF");
}
