// A program's view: the control driven through its interfaces only, against emulated devices.
#include "DcpHelpers.h"
#include "TestBed.h"

#include "control/CDravonCtrl.h"
#include "dcp/PacketCapture.h"
#include "platform/ResultCodes.h"
#include "platform/SettingsStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

using namespace dravon;
using namespace dravon::test;
using Kelmar::BSTR;

namespace
{

// Four devices in three sections: the last one's count = 2 stands for the MACs ending 01 and 02,
// named robot-1 and robot-2. The class of the first device is the number that SetUp writes into
// the description file. The tests depend on these names, MACs and addresses, so a change here must
// be carried over to their expectations.
const char* kSegment = R"(
[device]
protocols = v1
mac = 02-00-5E-04-00-01
class = 0x00001A2B
ip = 10.1.0.31
name = Described
[device]
protocols = v1
mac = 02-00-5E-04-00-02
class = 0
ip = 10.1.0.32
name = Classless
[device]
protocols = dcp
count = 2
mac = 00-0E-CF-04-00-01
ip = 10.1.0.41
station-name = robot-%d
dhcp = client-id
client-id = cell-x
)";

struct Row {
    BSTR mac, type, name, client;
    uint32_t ip = 0, mask = 0, gateway = 0, protocol = 0;
    int32_t dhcp = 0;
};

class ControlEndToEnd : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        ASSERT_TRUE(m_dir.isValid());
        // Both variables have to point into the temporary folder before the stores are reset and
        // the control is created, so that settings and the description file come from there and
        // not from the machine running the tests.
        qputenv(SettingsStore::kDirVariable, m_dir.path().toUtf8());
        qputenv("XDG_DATA_DIRS", m_dir.path().toUtf8());
        SettingsStore::resetProcessStores();
        const QString folder = m_dir.path() + "/Fabrivo/HWIdentification";
        ASSERT_TRUE(QDir().mkpath(folder));
        QFile f(folder + "/gateways.xml");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The first entry matches the segment's class 0x00001A2B although its hex digits are in
        // lower case. The second is bait: a lookup for class 0 would put "never" into the row of
        // the Classless device.
        f.write("<HWDescription><DeviceClass vintrelNumber=\"0x00001a2b\" displayName=\"IO Gateway 8DI\"/>"
                "<DeviceClass vintrelNumber=\"0x00000000\" displayName=\"never\"/></HWDescription>");
        f.close();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kSegment});
        ASSERT_TRUE(bed->ok()) << bed->error();
        control = std::make_unique<CDravonCtrl>();
        ASSERT_EQ(control->CreateControlWindow(), S_OK);
        // The segment holds V1 and DCP devices, so both bits are needed for a scan to find all
        // four.
        ASSERT_EQ(control->kelmarBase()->SetUsedProtocols(ProtoVintrel | ProtoDcp), S_OK);
    }
    void TearDown() override
    {
        // The control goes first, while the emulated devices still exist. The protocol mask is set
        // back afterwards because it is shared state that outlives the control.
        control.reset();
        bed.reset();
        UsedProtocols() = ProtoDcp;
        qunsetenv(SettingsStore::kDirVariable);
        qunsetenv("XDG_DATA_DIRS");
        SettingsStore::resetProcessStores();
    }

    // Starts a 2 s scan and keeps messages flowing until the control says it is over, at most 20
    // s. A failed ASSERT leaves just this helper, so a test that calls it goes on and has to
    // notice from the rows.
    void scan()
    {
        uint32_t running = 0;
        ASSERT_EQ(control->control()->StartScan(2000, &running), S_OK);
        ASSERT_TRUE(pumpUntil(
            [&] {
                // A failing IsScanActive counts as "not over yet", so an error ends in the
                // time-out and not in a false success.
                Kelmar::VARIANT_BOOL active = 0;
                return control->control()->IsScanActive(&active) == S_OK && active == Kelmar::VARIANT_FALSE;
            },
            20000));
    }
    // Reads the list afresh by index and keys it by MAC text, so tests need not know the order of
    // discovery. Two rows with the same MAC would fall together into one entry. It uses EXPECT
    // because a fatal assertion is not possible in a function that returns a value.
    std::map<std::u16string, Row> rows()
    {
        std::map<std::u16string, Row> out;
        uint32_t count = 0;
        EXPECT_EQ(control->devices()->GetCount(&count), S_OK);
        for (uint32_t i = 0; i < count; ++i) {
            Row r;
            EXPECT_EQ(control->devices()->GetDevice(i, &r.mac, &r.type, &r.name, &r.ip, &r.mask, &r.gateway,
                                                    &r.protocol, &r.dhcp, &r.client),
                      S_OK);
            out[r.mac] = r;
        }
        return out;
    }

    QTemporaryDir m_dir;
    std::unique_ptr<TestBed> bed;
    std::unique_ptr<CDravonCtrl> control;
};

TEST_F(ControlEndToEnd, ScanReadSetNameRescan)
{
    scan();
    auto found = rows();
    ASSERT_EQ(found.size(), 4u);
    // Indexing a map adds an empty Row for a MAC that is not there, so a missing device shows up
    // as wrong values. The reference stays good while later lookups add entries, since std::map
    // does not move its elements.
    const Row& described = found[u"02-00-5E-04-00-01"];
    EXPECT_EQ(described.type, u"IO Gateway 8DI") << "the display name of the description file";
    EXPECT_EQ(described.protocol, 1u);
    EXPECT_EQ(described.mask, 0u);
    EXPECT_EQ(described.dhcp, -1);
    EXPECT_NE(found[u"02-00-5E-04-00-02"].type, u"never") << "class 0 is never looked up";
    const Row& robot = found[u"00-0E-CF-04-00-02"];
    EXPECT_EQ(robot.protocol, 2u);
    EXPECT_EQ(robot.name, u"robot-2");
    EXPECT_EQ(robot.mask, 0xFFFFFF00u);
    EXPECT_EQ(robot.dhcp, Kelmar::enUseClientID);
    EXPECT_EQ(robot.client, u"cell-x");

    BSTR document;
    ASSERT_EQ(control->information()->GetDeviceListDocument(1, 0, &document), S_OK);
    // Compares two interfaces of the same control: each MAC from the device list must also be an
    // attribute in the document.
    for (const auto& [mac, r] : found)
        EXPECT_NE(document.find(u"macAddress=\"" + mac + u"\""), std::u16string::npos);
    uint32_t dcpCount = 0;
    ASSERT_EQ(control->information()->GetDeviceCount(2, &dcpCount), S_OK);
    EXPECT_EQ(dcpCount, 2u);

    // 77 is not an expected result, so an output that the call never wrote is noticed.
    uint32_t result = 77;
    // The MAC is given in lower case while the rows hold it in upper case, so the lookup has to
    // ignore case.
    ASSERT_EQ(control->control()->SetDeviceName2(u"00-0e-cf-04-00-02", u"welder-9", Kelmar::VARIANT_TRUE,
                                                 3000, &result),
              S_OK);
    EXPECT_EQ(result, 0u);
    // Here the row was updated by the answered request alone; the check after the next scan reads
    // the name back from the device.
    EXPECT_EQ(rows()[u"00-0E-CF-04-00-02"].name, u"welder-9");

    scan();
    EXPECT_EQ(rows()[u"00-0E-CF-04-00-02"].name, u"welder-9") << "the device took the name";
}

// A question of the check that could not be sent found nobody: that is not "nobody holds it".
TEST_F(ControlEndToEnd, CheckConflictsRefusesARequestWhoseQuestionCouldNotBeSent)
{
    scan();
    ASSERT_TRUE(control->setProperty("CheckConflicts", true));
    FailSendsForTesting(ENETDOWN, 1); // the filtered Identify is the next frame
    uint32_t result = 77;
    EXPECT_EQ(control->control()->SetDeviceName2(u"00-0e-cf-04-00-02", u"robot-8", Kelmar::VARIANT_TRUE, 3000,
                                                 &result),
              DRAVON_E_VALUE_HELD);
    FailSendsForTesting(0, 0);
    EXPECT_EQ(result, static_cast<uint32_t>(DRAVON_E_VALUE_HELD));
    EXPECT_EQ(bedLogCount(*bed, 0, "dcp-identify-filtered "), 0) << "the question never left";
    EXPECT_EQ(bedLogCount(*bed, 0, "dcp-set-"), 0) << "nothing reached the device";
}

// With CheckConflicts on, a name or an address that another device holds is refused before
// anything goes to the device; off (the default), the request is sent as before.
TEST_F(ControlEndToEnd, CheckConflictsRefusesAHeldNameOrAddressAndSendsNothing)
{
    scan();
    EXPECT_FALSE(control->property("CheckConflicts").toBool()) << "off unless a program asks";
    ASSERT_TRUE(control->setProperty("CheckConflicts", true));
    const uint32_t held = static_cast<uint32_t>(DRAVON_E_VALUE_HELD);

    uint32_t result = 77;
    // robot-1 is the name of the other robot, 00-0E-CF-04-00-01.
    EXPECT_EQ(control->control()->SetDeviceName2(u"00-0e-cf-04-00-02", u"robot-1", Kelmar::VARIANT_TRUE, 3000,
                                                 &result),
              DRAVON_E_VALUE_HELD);
    EXPECT_EQ(result, held);
    result = 77;
    // 0x0A01001F is 0A.01.00.1F, that is 10.1.0.31. The holder speaks V1 and the target DCP, so
    // the check has to reach across protocols.
    EXPECT_EQ(control->control()->SetDeviceAddress(2, u"00-0E-CF-04-00-02", Kelmar::VARIANT_TRUE, 0x0A01001F,
                                                   0xFFFFFF00, 0, 3000, &result),
              DRAVON_E_VALUE_HELD)
        << "10.1.0.31 is the V1 device's";
    EXPECT_EQ(result, held);
    // The prefix covers the log lines of name and address settings alike, so one count serves both
    // refused calls.
    EXPECT_EQ(bedLogCount(*bed, 0, "dcp-set-"), 0) << "nothing reached the device";
    EXPECT_GT(bedLogCount(*bed, 0, "dcp-identify-filtered "), 0) << "the segment was asked";
    EXPECT_EQ(rows()[u"00-0E-CF-04-00-02"].name, u"robot-2");

    // A name nobody holds passes the check.
    EXPECT_EQ(control->control()->SetDeviceName2(u"00-0e-cf-04-00-02", u"robot-7", Kelmar::VARIANT_TRUE, 3000,
                                                 &result),
              S_OK);
    EXPECT_TRUE(bedLogHas(*bed, 0, "dcp-set-name 00-0E-CF-04-00-02 robot-7"));

    ASSERT_TRUE(control->setProperty("CheckConflicts", false));
    // The same request as the first one in this test, with robot-1 still held by the other device;
    // the property alone makes the difference.
    EXPECT_EQ(control->control()->SetDeviceName2(u"00-0e-cf-04-00-02", u"robot-1", Kelmar::VARIANT_TRUE, 3000,
                                                 &result),
              S_OK);
    EXPECT_EQ(result, 0u);
    EXPECT_TRUE(bedLogHas(*bed, 0, "dcp-set-name 00-0E-CF-04-00-02 robot-1")) << "off: sent as before";
}

} // namespace
