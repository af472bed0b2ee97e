#include "cli/CliText.h"
#include "names/NameOfStation.h"
#include "strings/Language.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

namespace dravon::cli
{
namespace
{

TEST(Escaped, ControlAndBidiCharactersOfDeviceTextAreShownAsEscapesAndTheRestAsItIs)
{
    const struct {
        const char* row;
        QString in;
        QString expected;
    } cases[] = {
        {"plain and umlauts", QString::fromUtf8("förder-1 [SN=1]"), QString::fromUtf8("förder-1 [SN=1]")},
        {"clear screen", QString::fromUtf8("\x1b[2J\x1b[Hx"), "\\x1b[2J\\x1b[Hx"},
        {"fake line", "a\r\nb", "a\\x0d\\x0ab"},
        {"title", QString::fromUtf8("\x1b]0;t\x07"), "\\x1b]0;t\\x07"},
        {"DEL and C1", QString(QChar(0x7F)) + QChar(0x9B), "\\x7f\\x9b"},
        {"bidi override", QString(QChar(0x202E)) + "gpj.exe", "\\u202egpj.exe"},
        {"NUL", QString(QChar(0)) + "x", "\\x00x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escaped(c.in), c.expected) << c.row;
}

TEST(Escaped, AMultiLineTextKeepsItsLineBreaksAndTabsOnly)
{
    EXPECT_EQ(escapedLines(QString::fromUtf8("<a>\n\t<b>x\x1b[2J\ry</b>\r\n</a>")),
              "<a>\n\t<b>x\\x1b[2J\\x0dy</b>\r\n</a>");
}

TEST(DeviceResultText, DeviceCodesAreShownAsDeviceCodesAndSystemErrorsAsSystemErrors)
{
    const struct {
        uint32_t code;
        Protocol protocol;
        QString expected;
        bool addressRequest = true;
    } cases[] = {
        {0x05000000u, Protocol::Vintrel, "the device refused the request with its error code 5 (0x05000000)"},
        {7, Protocol::VintrelV2, "the device refused the request with its error code 7 (0x00000007)"},
        {0x3C000000u, Protocol::Vintrel, "Invalid IP address rejected! (0x3C000000)"},
        {0x3C000000u, Protocol::VintrelV2, "Invalid IP address rejected! (0x3C000000)"},
        {0x3C000000u, Protocol::Vintrel, "the device refused the request with its error code 60 (0x3C000000)",
         false},
        {0x3C000000u, Protocol::VintrelV2, "0x3C000000", false},
        {0x05000000u, Protocol::Vintrel, "the device refused the request with its error code 5 (0x05000000)",
         false},
        {ECONNREFUSED, Protocol::Vintrel,
         QString::fromLocal8Bit(std::strerror(ECONNREFUSED)) + " (0x0000006F)"},
        {0x70000u, Protocol::VintrelV2, "0x00070000"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(deviceResultText(c.code, c.protocol, c.addressRequest), c.expected)
            << c.code << " " << protocolText(c.protocol).toStdString() << " " << c.addressRequest;
}

TEST(NameRuleText, ARefusedCharacterIsShownWithItsCodePointAndTheRuleAndOtherRulesAsTheyAre)
{
    const struct {
        const char* row;
        int code;
        QString name;
        QString expected;
    } cases[] = {
        {"upper case", NameOfStationCode::InvalidCharacter, "Press",
         "Name of Station contains invalid character! 'P' (U+0050): upper case"},
        {"sharp s", NameOfStationCode::InvalidCharacter,
         QString::fromUtf8("stra\xC3\x9F"
                           "e"),
         QString::fromUtf8(
             "Name of Station contains invalid character! '\xC3\x9F' (U+00DF): changed by the IDNA "
             "mapping: \xC3\x9F -> ss")},
        {"a control character is shown escaped", NameOfStationCode::InvalidCharacter, "a\x1b[2J",
         "Name of Station contains invalid character! '\\x1b' (U+001B): not a letter, digit, hyphen or dot"},
        {"another rule", NameOfStationCode::HyphenAtLabelEdge, "-a",
         LoadText(static_cast<uint32_t>(NameOfStationMessageId(NameOfStationCode::HyphenAtLabelEdge)))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nameRuleText(c.code, c.name), c.expected) << c.row;
}

TEST(ParseMac, TheThreeFormsInAnyCaseAndNothingAroundThem)
{
    const MacAddress mac{0x00, 0x0E, 0xCF, 0x30, 0x00, 0x01};
    const struct {
        const char* text;
        bool parses;
    } cases[] = {
        {"00-0E-CF-30-00-01", true}, {"00:0e:cf:30:00:01", true},    {"000E.CF30.0001", true},
        {"000ecf300001", true},      {"00-0E:CF-30-00-01", false},   {"000ECF30000", false},
        {"000ECF300001\n", false},   {"00-0E-CF-30-00-01\n", false}, {"000E.CF30.0001\n", false},
        {" 000ECF300001", false},    {"000ECF300001 ", false},
    };
    for (const auto& c : cases) {
        const auto parsed = parseMac(QString::fromLatin1(c.text));
        EXPECT_EQ(parsed.has_value(), c.parses) << c.text;
        if (parsed && c.parses) {
            EXPECT_EQ(*parsed, mac) << c.text;
        }
    }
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
