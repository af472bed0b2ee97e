#include "cli/JsonList.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace dravon;
using namespace dravon::cli;

namespace
{

ListedDevice record(uint32_t index, const QString& name, const QString& clientId)
{
    ListedDevice d;
    d.index = index;
    d.macAddress = {0x02, 0x00, 0x5E, 0x00, 0x00, static_cast<uint8_t>(index)};
    d.deviceType = QStringLiteral("Ostrana IO-8");
    d.deviceName = name;
    d.ipAddress = 0x0A010014u + index;
    d.subnetMask = 0xFFFFFF00u;
    d.gateway = index % 2 ? 0x0A010001u : 0;
    d.protocol = dravon::kProtocols[index % dravon::kProtocols.size()].protocol;
    d.dhcpMode = static_cast<int32_t>(index % 4) - 1;
    d.clientId = clientId;
    d.deviceRole = RoleDevice;
    d.deviceID = QStringLiteral("0x0105");
    d.vendorID = QStringLiteral("0x002A");
    d.duplicateIp = index % 2 == 0;
    d.duplicateName = index % 3 == 0;
    d.ipFromDhcp = index % 5 < 2;
    return d;
}

QByteArray written(const std::vector<ListedDevice>& devices, int* pieces = nullptr)
{
    QByteArray all;
    writeJsonList(devices, [&](const QByteArray& piece) {
        all += piece;
        if (pieces)
            ++*pieces;
    });
    return all;
}

QByteArray viaDocument(const std::vector<ListedDevice>& devices)
{
    QJsonArray array;
    for (const ListedDevice& d : devices)
        array.append(toJson(d));
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace

TEST(JsonList, WritesTheTextOfTheJsonDocumentWhateverTheNamesHold)
{
    const struct {
        const char* what;
        std::vector<ListedDevice> devices;
    } cases[] = {
        {"no device", {}},
        {"plain", {record(0, "press-1", ""), record(1, "press-2", "client")}},
        {"quotes, backslashes and slashes", {record(2, "a \"b\" \\c/d", "x\\y")}},
        {"control characters", {record(3, QString::fromUtf8("tab\there\nnew\x01\x1f\x7f"), "\r\b\f")}},
        {"beyond ASCII", {record(4, QString::fromUtf8("pumpe-\xC3\xBC-\xE6\x97\xA5-\xF0\x9F\x98\x80"), "")}},
        {"addresses the answer did not carry", {[] {
             ListedDevice d = record(5, "cut", "");
             d.addressKnown = KnownIp;
             return d;
         }()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(written(c.devices), viaDocument(c.devices));
    }
}

TEST(JsonList, AnAddressTheAnswerDidNotCarryIsNull)
{
    ListedDevice d = record(1, "cut", "");
    d.addressKnown = 0;
    const QJsonObject o = QJsonDocument::fromJson(written({d})).array()[0].toObject();
    for (const char* key : {"ipAddress", "subnetMask", "gateway"})
        EXPECT_TRUE(o[key].isNull()) << key;
}

TEST(JsonList, ALongListGoesOutInPiecesThatMakeTheWholeDocument)
{
    std::vector<ListedDevice> devices;
    for (uint32_t i = 0; i < 2000; ++i)
        devices.push_back(record(i, QStringLiteral("station-%1").arg(i), ""));
    int pieces = 0;
    const QByteArray text = written(devices, &pieces);
    EXPECT_GT(pieces, 10);
    EXPECT_EQ(text, viaDocument(devices));
}
