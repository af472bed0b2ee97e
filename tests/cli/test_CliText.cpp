#include "cli/CliText.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace dravon::cli
{
namespace
{

TEST(DeviceResultText, DeviceCodesAreShownAsDeviceCodesAndSystemErrorsAsSystemErrors)
{
    const struct {
        uint32_t code;
        const char* protocol;
        QString expected;
    } cases[] = {
        {0x05000000u, "Vintrel", "the device refused the request with its error code 5 (0x05000000)"},
        {7, "VintrelV2", "the device refused the request with its error code 7 (0x00000007)"},
        {0x3C000000u, "Vintrel", "Invalid IP address rejected! (0x3C000000)"},
        {0x3C000000u, "VintrelV2", "Invalid IP address rejected! (0x3C000000)"},
        {ECONNREFUSED, "Vintrel", QString::fromLocal8Bit(std::strerror(ECONNREFUSED)) + " (0x0000006F)"},
        {0x70000u, "VintrelV2", "0x00070000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceResultText(c.code, c.protocol), c.expected) << c.code << " " << c.protocol;
}

TEST(ParseProtocols, NamesInAnyOrderAndCaseGiveTheirBitsAndAnythingElseNothing)
{
    const struct {
        const char* text;
        std::optional<uint32_t> bits;
    } cases[] = {
        {"dcp", 0x2u},      {"V1,v2", 0x5u},     {" v2 , DCP ,v1", 0x7u}, {"dcp,dcp", 0x2u},
        {"", std::nullopt}, {",", std::nullopt}, {"v3", std::nullopt},    {"dcp,ip", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseProtocols(QString::fromLatin1(c.text)), c.bits) << c.text;
}

} // namespace
} // namespace dravon::cli
