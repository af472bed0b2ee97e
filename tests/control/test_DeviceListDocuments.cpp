#include "control/DeviceListDocuments.h"
#include "core/DeviceListModel.h"
#include "tests/support/ScriptedDevice.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace dravon;
using dravon::test::ScriptedDevice;

namespace
{

// The time is the text that the test of documentTime at the end expects for the same moment.
const DocumentHeader kHeader{QStringLiteral("1.0004.0.0000"), QStringLiteral("05.03.2024 14:07:09")};

// Rows in list order top to bottom.
void fill(DeviceListModel& model, const std::vector<Protocol>& protocols)
{
    // insertTop puts each device at row 0, so the last protocol goes in first and the first ends
    // on top. The test comes before the decrement, so the body sees size - 1 down to 0 and the
    // unsigned counter never wraps inside it. Row i gets i as the end of its MAC and 192.168.0.i
    // as its address.
    for (size_t i = protocols.size(); i-- > 0;) {
        auto d = std::make_unique<ScriptedDevice>(protocols[i], static_cast<uint8_t>(i),
                                                  0xC0A80000u + uint32_t(i));
        d->deviceType = QStringLiteral("Type %1").arg(i);
        model.insertTop(std::move(d));
    }
}

TEST(DeviceListDocuments, EmptyListGivesTheRootAndTheHeaderLineOnly)
{
    DeviceListModel model;
    QString xml, csv;
    // The XML ends right after the closing tag, while each CSV line, the header included, ends
    // with CRLF.
    ASSERT_EQ(BuildDeviceListDocument(model, 1, 0, kHeader, &xml), S_OK);
    EXPECT_EQ(xml, "<?xml version=\"1.0\"?>\r\n<DeviceList protocolID=\"0\" ctrlVersion=\"1.0004.0.0000\" "
                   "sysTime=\"05.03.2024 14:07:09\">\r\n</DeviceList>");
    ASSERT_EQ(BuildDeviceListDocument(model, 2, 0, kHeader, &csv), S_OK);
    EXPECT_EQ(csv, "Idx; Protocol; DeviceType; DeviceName; MACAddress; IPAddress; DeviceID; VendorID\r\n");
}

TEST(DeviceListDocuments, FilterKeepsTheRowIndexes)
{
    DeviceListModel model;
    fill(model, {Protocol::Vintrel, Protocol::Dcp, Protocol::Vintrel, Protocol::Dcp, Protocol::VintrelV2});
    QString xml;
    // DCP sits in rows 1 and 3, and these numbers stay in the document instead of becoming 0 and
    // 1. A reader can thus use the index with the unfiltered list.
    ASSERT_EQ(BuildDeviceListDocument(model, 1, 2, kHeader, &xml), S_OK);
    EXPECT_TRUE(xml.contains("<Device index=\"1\" protocol=\"DCP\""));
    EXPECT_TRUE(xml.contains("<Device index=\"3\" protocol=\"DCP\""));
    // The space belongs to the search text: without it the root element DeviceList would be
    // counted too.
    EXPECT_EQ(xml.count("<Device "), 2);
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\"?>\r\n<DeviceList protocolID=\"2\""));
    ASSERT_EQ(BuildDeviceListDocument(model, 1, 0, kHeader, &xml), S_OK);
    EXPECT_EQ(xml.count("<Device "), 5); // V2 rows only without a filter
    EXPECT_EQ(BuildDeviceListDocument(model, 3, 0, kHeader, &xml), E_INVALIDARG);
    // The filter is one protocol number and not a set of bits, so 3 is no way to ask for 1 and 2
    // together.
    EXPECT_EQ(BuildDeviceListDocument(model, 1, 3, kHeader, &xml), E_INVALIDARG);
    EXPECT_EQ(BuildDeviceListDocument(model, 1, 0, kHeader, nullptr), E_POINTER);
}

TEST(DeviceListDocuments, DeviceElementAndCsvLine)
{
    DeviceListModel model;
    auto d = std::make_unique<ScriptedDevice>(Protocol::Dcp, 0x5A, 0xC0A8004D);
    d->deviceType = QStringLiteral("Ostrana IO-8");
    d->deviceName = QStringLiteral("a\"b&c<d");
    d->deviceID = QStringLiteral("0x0313");
    d->vendorID = QStringLiteral("0x002A");
    // Two bits are set, so the document lists two roles, joined by "; ".
    d->deviceRole = 0x0A;
    model.insertTop(std::move(d));
    // Seven devices go in above the DCP one and push it down to index 7. The last of them, with 06
    // at the end of its MAC, is row 0.
    for (int i = 0; i < 7; ++i)
        model.insertTop(std::make_unique<ScriptedDevice>(Protocol::Vintrel, static_cast<uint8_t>(i)));

    QString xml, csv;
    ASSERT_EQ(BuildDeviceListDocument(model, 1, 2, kHeader, &xml), S_OK);
    EXPECT_TRUE(xml.contains("\r\n  <Device index=\"7\" protocol=\"DCP\" deviceType=\"Ostrana IO-8\" "
                             "deviceName=\"a&quot;b&amp;c&lt;d\" macAddress=\"00-0E-CF-A1-00-5A\" "
                             "ipAddress=\"192.168.0.77\" deviceID=\"0x0313\" vendorID=\"0x002A\" "
                             "deviceRole=\"Controller; Supervisor\"/>\r\n</DeviceList>"))
        << xml.toStdString();
    // The CSV line takes the quotes, & and < of the name as they are; only XML needs the entities.
    // The last byte of the address, 0x4D, is 77.
    ASSERT_EQ(BuildDeviceListDocument(model, 2, 0, kHeader, &csv), S_OK);
    EXPECT_TRUE(csv.contains(
        "\r\n  7; DCP; Ostrana IO-8; a\"b&c<d; 00-0E-CF-A1-00-5A; 192.168.0.77; 0x0313; 0x002A\r\n"));
    // A device without a name: an empty field, not the list's placeholder.
    EXPECT_TRUE(csv.contains("\r\n  0; Vintrel; ; ; 00-0E-CF-A1-00-06; 0.0.0.0; -; -\r\n"))
        << csv.toStdString();
    ASSERT_EQ(BuildDeviceListDocument(model, 1, 1, kHeader, &xml), S_OK);
    EXPECT_TRUE(xml.contains("<Device index=\"0\" protocol=\"Vintrel\" deviceType=\"\" deviceName=\"\" "));
}

TEST(DeviceListDocuments, AnAddressTheAnswerDidNotCarryIsEmptyInTheDocumentsAndUnknownInTheList)
{
    DeviceListModel model;
    auto d = std::make_unique<ScriptedDevice>(Protocol::Dcp, 0x01, 0);
    d->addressKnown = 0; // an Identify answer without a whole IP block
    model.insertTop(std::move(d));
    EXPECT_EQ(model.text(0, DeviceListModel::ColIp), "?");
    QString xml, csv;
    ASSERT_EQ(BuildDeviceListDocument(model, 2, 0, kHeader, &csv), S_OK);
    EXPECT_TRUE(csv.contains("; 00-0E-CF-A1-00-01; ; ")) << csv.toStdString();
    ASSERT_EQ(BuildDeviceListDocument(model, 1, 0, kHeader, &xml), S_OK);
    EXPECT_TRUE(xml.contains("ipAddress=\"\"")) << xml.toStdString();
}

TEST(DeviceListDocuments, DeviceTextCannotBecomeAFormulaALineOrAnEmptyValue)
{
    const struct {
        const char* row;
        QString name;
        QString csvCell;
        QString xmlValue;
    } cases[] = {
        {"formula", "=HYPERLINK(\"x\")", "'=HYPERLINK(\"x\")", "=HYPERLINK(&quot;x&quot;)"},
        {"plus", "+1", "'+1", "+1"},
        {"minus after a space", " -1", "' -1", " -1"},
        {"at", "@SUM(A1)", "'@SUM(A1)", "@SUM(A1)"},
        {"a dash inside", "press-1", "press-1", "press-1"},
        {"line break", "a\r\nb", QString("a") + QChar(0xFFFD) + QChar(0xFFFD) + "b", "a&#13;&#10;b"},
        {"escape", QString::fromUtf8("\x1b[2Jx"), QString(QChar(0xFFFD)) + "[2Jx",
         QString(QChar(0xFFFD)) + "[2Jx"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        DeviceListModel model;
        auto d = std::make_unique<ScriptedDevice>(Protocol::Dcp, 0x01, 0xC0A80001);
        d->deviceName = c.name;
        model.insertTop(std::move(d));
        QString xml, csv;
        ASSERT_EQ(BuildDeviceListDocument(model, 2, 0, kHeader, &csv), S_OK);
        EXPECT_TRUE(csv.contains("; DCP; ; " + c.csvCell + "; 00-")) << c.row << ": " << csv.toStdString();
        ASSERT_EQ(BuildDeviceListDocument(model, 1, 0, kHeader, &xml), S_OK);
        EXPECT_TRUE(xml.contains("deviceName=\"" + c.xmlValue + "\"")) << c.row << ": " << xml.toStdString();
    }
}

TEST(DeviceListDocuments, NetworkConnections)
{
    QString xml;
    ASSERT_EQ(BuildNetworkConnectionsDocument({}, kHeader, &xml), S_OK);
    EXPECT_TRUE(xml.endsWith("sysTime=\"05.03.2024 14:07:09\">\r\n</NetworkConnectionsList>"));
    EXPECT_TRUE(xml.contains("protocolID=\"2\""));
    ASSERT_EQ(BuildNetworkConnectionsDocument({{"eth0", "Intel \"I219\"", true}, {"veth1", "", false}},
                                              kHeader, &xml),
              S_OK);
    EXPECT_TRUE(
        xml.contains("\r\n  <Connection index=\"0\" portID=\"eth0\" description=\"Intel &quot;I219&quot;\" "
                     "selected=\"1\"/>\r\n  <Connection index=\"1\" portID=\"veth1\" description=\"\" "
                     "selected=\"0\"/>\r\n</NetworkConnectionsList>"))
        << xml.toStdString();
    // The pointer is checked even when there are no connections to write.
    EXPECT_EQ(BuildNetworkConnectionsDocument({}, kHeader, nullptr), E_POINTER);
}

TEST(DeviceListDocuments, ExportFileIsUtf16LittleEndianWithoutMark)
{
    DeviceListModel model;
    auto d = std::make_unique<ScriptedDevice>(Protocol::Dcp, 1);
    d->deviceName = QString::fromUtf16(u"Pumpe \u00dc");
    model.insertTop(std::move(d));
    QTemporaryDir dir;
    QString message;
    ASSERT_EQ(WriteExportFile(model, dir.path() + "/Export.csv", &message), S_OK);
    QFile file(dir.path() + "/Export.csv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    ASSERT_GE(bytes.size(), 4);
    // The length is given because the literal contains zero bytes; without it the array would end
    // after the "I". The low byte comes first, and the text starts at once with the "Id" of "Idx".
    EXPECT_EQ(bytes.left(4), QByteArray("I\0d\0", 4)); // no byte-order mark
    const QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
    // One line end for the header and one for the single device.
    EXPECT_EQ(text.count("\r\n"), 2);
    EXPECT_TRUE(text.contains(QString::fromUtf16(u"Pumpe \u00dc")));

    // The missing folder is not created; the call fails and the message names the full path.
    EXPECT_EQ(WriteExportFile(model, dir.path() + "/missing/Export.csv", &message), E_FAIL);
    EXPECT_EQ(message, "Error creating/opening file '" + dir.path() + "/missing/Export.csv'");
}

TEST(DeviceListDocuments, TimeFormat)
{
    // Day before month, both padded to two digits.
    EXPECT_EQ(documentTime(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9))), "05.03.2024 14:07:09");
}

} // namespace
