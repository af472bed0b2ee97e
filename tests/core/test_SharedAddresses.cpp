#include "core/DeviceListModel.h"
#include "core/SharedAddresses.h"
#include "strings/Language.h"
#include "tests/support/ScriptedDevice.h"

#include <gtest/gtest.h>

using namespace dravon;
using dravon::test::ScriptedDevice;

namespace
{

TEST(SharedValues, AValueIsSharedOnlyWhenTwoDevicesHoldIt)
{
    struct Row {
        const char* mac;
        uint32_t ip;
        const char* name;
        bool sharedIp;
        bool sharedName;
    };
    const Row rows[] = {
        {"00-0E-CF-00-00-01", 0x0A000001, "press", true, false},
        {"00-0E-CF-00-00-02", 0x0A000001, "", true, false}, // same address, no name
        {"00-0E-CF-00-00-03", 0x0A000003, "drill", false, true},
        {"00-0E-CF-00-00-04", 0x0A000004, "drill", false, true},
        {"00-0E-CF-00-00-04", 0x0A000004, "drill", false, true}, // same device, second protocol
        {"00-0E-CF-00-00-05", 0x0A000005, "lathe", false, false},
        {"00-0E-CF-00-00-05", 0x0A000005, "lathe", false, false}, // one device over two protocols
        {"00-0E-CF-00-00-06", 0, "", false, false},
        {"00-0E-CF-00-00-07", 0, "", false, false}, // no address and no name are never shared
    };
    std::vector<HeldValues> entries;
    for (const Row& row : rows)
        entries.push_back({QString::fromLatin1(row.mac), row.ip, QString::fromLatin1(row.name)});
    const std::vector<SharedFlags> flags = findSharedValues(entries);
    ASSERT_EQ(flags.size(), entries.size());
    for (size_t i = 0; i < flags.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(flags[i].ip, rows[i].sharedIp);
        EXPECT_EQ(flags[i].name, rows[i].sharedName);
    }
}

void add(DeviceListModel& model, Protocol protocol, uint8_t macByte, uint32_t ip, const QString& name)
{
    auto d = std::make_unique<ScriptedDevice>(protocol, macByte, ip);
    d->deviceName = name;
    model.insertTop(std::move(d));
}

QString mac(uint8_t last)
{
    return QStringLiteral("00-0E-CF-A1-00-%1").arg(last, 2, 16, QChar(u'0')).toUpper();
}

TEST(SharedAddresses, MarksEveryRowWhoseAddressOrNameAnotherDeviceUses)
{
    DeviceListModel model;
    // Inserted at the top: row 0 is the last added.
    add(model, Protocol::Dcp, 1, 0x0A010005, QStringLiteral("press-1"));
    add(model, Protocol::Dcp, 2, 0x0A010005, QStringLiteral("press-2"));
    add(model, Protocol::Dcp, 3, 0x0A010007, QStringLiteral("press-1"));
    add(model, Protocol::Vintrel, 3, 0x0A010007, QStringLiteral("press-1")); // the same device over V1
    add(model, Protocol::Dcp, 4, 0, QString());                              // no address, no name
    add(model, Protocol::Dcp, 5, 0, QString());
    const std::vector<SharedMark> marks = findSharedAddresses(model);
    ASSERT_EQ(marks.size(), 6u);
    const auto markOf = [&](uint8_t macByte, Protocol protocol) {
        for (int r = 0; r < model.size(); ++r)
            if (model.text(r, DeviceListModel::ColMac) == mac(macByte) &&
                model.device(r)->protocol == protocol)
                return marks[static_cast<size_t>(r)];
        return SharedMark{};
    };
    EXPECT_EQ(markOf(1, Protocol::Dcp).ipSharedWith, QStringList{mac(2)});
    EXPECT_EQ(markOf(1, Protocol::Dcp).nameSharedWith, QStringList{mac(3)});
    EXPECT_EQ(markOf(2, Protocol::Dcp).ipSharedWith, QStringList{mac(1)});
    EXPECT_TRUE(markOf(2, Protocol::Dcp).nameSharedWith.isEmpty());
    // Device 3 answers over two protocols: it shares its name with device 1, each of its
    // rows once, and its own address with nobody.
    EXPECT_EQ(markOf(3, Protocol::Vintrel).nameSharedWith, QStringList{mac(1)});
    EXPECT_EQ(markOf(3, Protocol::Dcp).nameSharedWith, QStringList{mac(1)});
    EXPECT_TRUE(markOf(3, Protocol::Dcp).ipSharedWith.isEmpty());
    EXPECT_FALSE(markOf(4, Protocol::Dcp).any());
    EXPECT_FALSE(markOf(5, Protocol::Dcp).any());
}

TEST(SharedAddresses, TheToolTipNamesTheValueAndTheOtherDevicesInTheCurrentLanguage)
{
    SharedMark mark;
    mark.ipSharedWith = {mac(2), mac(9)};
    EXPECT_EQ(sharedAddressText(mark, QStringLiteral("10.1.0.5"), QStringLiteral("press-1")),
              QStringLiteral("IP address 10.1.0.5 is also used by 00-0E-CF-A1-00-02, 00-0E-CF-A1-00-09"));
    mark.nameSharedWith = {mac(3)};
    ASSERT_TRUE(SetLanguage(LCID_GERMAN));
    EXPECT_EQ(
        sharedAddressText(mark, QStringLiteral("10.1.0.5"), QStringLiteral("press-1")),
        QStringLiteral("IP Adresse 10.1.0.5 wird auch von 00-0E-CF-A1-00-02, 00-0E-CF-A1-00-09 benutzt\n"
                       "Name press-1 wird auch von 00-0E-CF-A1-00-03 benutzt"));
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    EXPECT_EQ(sharedAddressText(SharedMark{}, QStringLiteral("10.1.0.5"), QString()), QString());
}

} // namespace

namespace
{

TEST(SharedAddresses, TheQuestionBeforeSendingNamesTheOtherHoldersOnly)
{
    ASSERT_TRUE(SetLanguage(LCID_ENGLISH));
    DeviceListModel model;
    add(model, Protocol::Dcp, 1, 0x0A010005, QStringLiteral("press-1"));
    add(model, Protocol::Dcp, 2, 0x0A010006, QStringLiteral("press-2"));
    add(model, Protocol::Vintrel, 2, 0x0A010006, QString()); // the same device over V1
    add(model, Protocol::Dcp, 3, 0x0A010007, QString());
    const CEthernetBaseDevice& self = *model.device(model.size() - 1); // device 1
    const struct {
        const char* name;
        uint32_t ip;
        const char* deviceName;
        QString expected;
    } cases[] = {
        {"free address and name", 0x0A010009, "press-9", QString()},
        {"its own values", 0x0A010005, "press-1", QString()},
        {"nothing to check", 0, "", QString()},
        {"address of a named device", 0x0A010006, "",
         QStringLiteral("IP address 10.1.0.6 is also used by %1 (press-2)\n\nSet it anyway? Two devices "
                        "with the same value disturb each other.")
             .arg(mac(2))},
        {"address of a nameless device and a name", 0x0A010007, "press-2",
         QStringLiteral(
             "IP address 10.1.0.7 is also used by %1\nName press-2 is also used by %2 (press-2)\n\n"
             "Set it anyway? Two devices with the same value disturb each other.")
             .arg(mac(3), mac(2))},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sharedValueQuestion(model, self, c.ip, QString::fromLatin1(c.deviceName)), c.expected)
            << c.name;
}

} // namespace
