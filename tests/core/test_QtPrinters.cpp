// The printers every test target is built with (tests/support/QtPrinters.h, included before
// each source): what a failed expectation shows for the values the tests compare.
#include "core/AddressRules.h"
#include "core/DeviceRecord.h"
#include "platform/ResultCodes.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <optional>

using namespace dravon;
using testing::PrintToString;

namespace
{

struct Row {
    const char* name;
    int input;
};

enum class Shade { Light, Dark = 7 };

} // namespace

TEST(QtPrinters, TextsPrintQuotedWithTheirControlCharactersEscaped)
{
    EXPECT_EQ(PrintToString(QStringLiteral("Grüße")), "\"Grüße\"");
    EXPECT_EQ(PrintToString(QString::fromUtf8("a\x1b[2Jb\"\\")), "\"a\\x1B[2Jb\\\"\\\\\"");
    EXPECT_EQ(PrintToString(QString(QChar(0xD800))), "\"\\uD800\"");
    EXPECT_EQ(PrintToString(QStringList{QStringLiteral("a"), QStringLiteral("b")}), "{ \"a\", \"b\" }");
    EXPECT_EQ(PrintToString(QChar(u'x')), "'\"x\"' (U+0078)");
    EXPECT_EQ(PrintToString(QByteArray("ok\0\xff", 4)), "\"ok\\x00\\xFF\" (4 bytes)");
    EXPECT_EQ(PrintToString(std::optional<QString>()), "(nullopt)");
    EXPECT_EQ(PrintToString(std::optional<QString>(QStringLiteral("x"))), "(\"x\")");
}

TEST(QtPrinters, JsonPrintsAsItsCompactText)
{
    EXPECT_EQ(PrintToString(QJsonValue(QStringLiteral("press-1"))), "\"press-1\"");
    EXPECT_EQ(PrintToString(QJsonValue(3)), "3");
    EXPECT_EQ(PrintToString(QJsonValue(QJsonValue::Undefined)), "undefined");
    const QJsonObject object{{QStringLiteral("mac"), QStringLiteral("00-0E-CF-10-00-01")}};
    EXPECT_EQ(PrintToString(object), "{\"mac\":\"00-0E-CF-10-00-01\"}");
    EXPECT_EQ(PrintToString(object.value(QStringLiteral("mac"))), "\"00-0E-CF-10-00-01\"");
    EXPECT_EQ(PrintToString(QJsonArray{1, QStringLiteral("x")}), "[1,\"x\"]");
}

TEST(QtPrinters, ResultCodesShowTheirHexAndOtherNumbersStayAsTheyAre)
{
    EXPECT_EQ(PrintToString(E_INVALIDARG), "-2147024809 (0x80070057)");
    EXPECT_EQ(PrintToString(S_FALSE), "1");
    EXPECT_EQ(PrintToString(0x80048001u), "2147778561 (0x80048001)");
    EXPECT_EQ(PrintToString(42u), "42");
}

TEST(QtPrinters, DevicesPrintAsTheProgramWritesThem)
{
    EXPECT_EQ(PrintToString(MacAddress{0x00, 0x0E, 0xCF, 0x10, 0x00, 0x0A}), "00-0E-CF-10-00-0A");
    EXPECT_EQ(PrintToString(Protocol::VintrelV2), "VintrelV2");
    EXPECT_EQ(PrintToString(std::optional<Protocol>(Protocol::Dcp)), "(DCP)");
    ListedDevice d;
    d.macAddress = {0x00, 0x0E, 0xCF, 0x10, 0x00, 0x01};
    d.ipAddress = 0x0A010014;
    d.subnetMask = 0xFFFFFF00;
    d.addressKnown = KnownIp | KnownMask;
    d.deviceName = QStringLiteral("press-1");
    d.index = 3;
    d.duplicateName = true;
    const std::string shown = PrintToString(d);
    EXPECT_EQ(
        shown.rfind("row 3 {DCP 00-0E-CF-10-00-01 10.1.0.20/255.255.255.0 gateway ? name \"press-1\"", 0), 0u)
        << shown;
    EXPECT_NE(shown.find("duplicate name"), std::string::npos) << shown;
}

TEST(QtPrinters, EnumerationsAndTableRowsPrintByName)
{
    EXPECT_EQ(PrintToString(Shade::Dark), "Shade(7)");
    EXPECT_EQ(PrintToString(AddressProblem::None), "AddressProblem(0)");
    EXPECT_EQ(PrintToString(Row{"dhcp-only", 1}), "dhcp-only");
}
