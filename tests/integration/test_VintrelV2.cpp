/*
 * Tests CEthVintrelV2Device against emulated devices: scanning, configuring through an XML
 * property document, and signalling. SetUp points the settings at a temporary directory and starts
 * the bed; a test then calls scan() and picks its device by MAC, or uses one that nobody answers
 * for. Results arrive as codes in m_window while the thread pumps, and the emulator's log shows
 * what the device really received. The last two tests reach the same requests from above, through
 * the control backends and through the device list dialog.
 */
#include "TestBed.h"

#include "control/ControlBackends.h"
#include "core/CDeviceListDlg.h"
#include "ident/CEthVintrelV2Device.h"
#include "platform/SettingsStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>

using namespace dravon;
using namespace dravon::test;

namespace
{

constexpr uint32_t kScanMs = 1500;
constexpr uint32_t kReplyMessage = WM_USER + 20; // the test window takes WM_USER + 1 for found devices

// Of these six devices a V2 scan reports three, those ending in 01, 04 and 05. The answers of 02
// and 03 are dropped as faulty, and 06 speaks V1 only. Several tests rely on these counts.
const char* kSegment = R"(
[device]
mac = 02-00-5E-00-02-01
serial = 6001
class = 0x1234
ip = 10.1.0.21
gateway = 10.1.0.254
name = pump-a
protocols = v2
config-mode = 1
dhcp-server = 3
[device]
mac = 02-00-5E-00-02-02
ip = 10.1.0.22
protocols = v2
fault = unknown-property
[device]
mac = 02-00-5E-00-02-03
ip = 10.1.0.23
protocols = v2
fault = error-result
[device]
mac = 02-00-5E-00-02-04
ip = 10.1.0.24
name = big-signal
protocols = v2
fault = big-signal
[device]
mac = 02-00-5E-00-02-05
ip = 10.1.0.25
name = refuses
protocols = v2
fault = reject-set
[device]
mac = 02-00-5E-00-02-06
serial = 6006
ip = 10.1.0.26
name = First Generation
protocols = v1
)";

class VintrelV2 : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        ASSERT_TRUE(m_settings.isValid());
        // The variable has to be set before the stores are reset, so that stores opened afterwards
        // use the temporary directory and a setting written by one test does not reach the next.
        qputenv(SettingsStore::kDirVariable, m_settings.path().toUtf8());
        SettingsStore::resetProcessStores();
        m_bed = std::make_unique<TestBed>(2, std::vector<std::string>{kSegment});
        ASSERT_TRUE(m_bed->ok()) << m_bed->error();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even if SetUp failed or skipped, so nothing here may depend on
        // the bed.
        qunsetenv(SettingsStore::kDirVariable);
        SettingsStore::resetProcessStores();
    }

    void scan(bool alsoV1 = false)
    {
        // Both resets are needed for a second scan in one test: an old finish code would end the
        // wait at once, and old devices would add to the count. Clearing also destroys the device
        // objects, so pointers from an earlier v2Device() call are invalid afterwards.
        m_window.devices.clear();
        m_window.finished.reset();
        ASSERT_TRUE(CEthVintrelV2Device::StartScanThread(m_window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED,
                                                         alsoV1, kScanMs));
        ASSERT_TRUE(pumpUntil([&] { return m_window.finished.has_value(); }, kScanMs + 10000));
        // Handles whatever is still queued when the finish message has been seen, before the
        // devices are looked at.
        QCoreApplication::processEvents();
        EXPECT_EQ(*m_window.finished, 0u);
        EXPECT_EQ(m_window.finishedTag, ScanTagVintrelV2);
    }

    CEthVintrelV2Device* v2Device(const QString& mac)
    {
        // The MAC alone is not enough, since a V1 and a V2 object may carry the same one, as in
        // the test mode scan below. Without a match the result is null.
        for (auto& d : m_window.devices)
            if (d->macText() == mac && d->protocol == Protocol::VintrelV2)
                return dynamic_cast<CEthVintrelV2Device*>(d.get());
        return nullptr;
    }

    uint32_t reply(int timeoutMs = 15000)
    {
        EXPECT_TRUE(pumpUntil([&] { return !m_window.replies.empty(); }, timeoutMs));
        // The first reply is returned and left in place. A test with several requests has to clear
        // the list in between, or it reads the old code again.
        return m_window.replies.empty() ? 0xDEADBEEFu : m_window.replies.front();
    }

    bool logHas(const std::string& line) const
    {
        const auto log = m_bed->simLog(0);
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    // A V2 device that no emulated device answers for.
    static std::unique_ptr<CEthVintrelV2Device> silentDevice()
    {
        auto d = std::make_unique<CEthVintrelV2Device>();
        d->macAddress = {0x02, 0x00, 0x5E, 0x00, 0x02, 0x7F};
        return d;
    }

    // A document with a single property, the address 10.1.0.99. The tests that send it end in a
    // refusal, a cancel or a timeout, so no emulated device takes this address.
    static QString ipDocument()
    {
        return QStringLiteral("<PropertyList protocolID=\"4\"><Property propertyID=\"256\" "
                              "propertyValue=\"10.1.0.99\" propertyFlag=\"3\"/></PropertyList>");
    }

    // Declared first and so destroyed last: the directory outlives the bed and the window.
    QTemporaryDir m_settings;
    std::unique_ptr<TestBed> m_bed;
    Collector m_window;
};

} // namespace

TEST_F(VintrelV2, ScanCreatesV2DevicesWithTheirRecordsAndDropsFaultyAnswers)
{
    scan();
    std::vector<QString> macs;
    for (const auto& d : m_window.devices)
        macs.push_back(d->macText() + " " + protocolText(d->protocol));
    // Answers come in no fixed order, so sort before comparing.
    std::sort(macs.begin(), macs.end());
    // No device for the unknown property or the error result; the V1 device is not asked.
    EXPECT_EQ(macs, (std::vector<QString>{"02-00-5E-00-02-01 VintrelV2", "02-00-5E-00-02-04 VintrelV2",
                                          "02-00-5E-00-02-05 VintrelV2"}));

    const CEthVintrelV2Device* d = v2Device("02-00-5E-00-02-01");
    ASSERT_TRUE(d);
    EXPECT_EQ(d->propertyRecords.size(), 10u);
    EXPECT_EQ(d->ipText(), QStringLiteral("10.1.0.21"));
    EXPECT_EQ(d->gateway, 0x0A0100FEu);
    EXPECT_EQ(d->deviceClass, 0x1234u);
    EXPECT_EQ(d->deviceType, QStringLiteral("pump-a"));
    EXPECT_EQ(d->deviceName, QStringLiteral("pump-a [SN=00006001, ID=0x00]"));
    EXPECT_EQ(d->capabilities, 0x14u);
    QString document;
    ASSERT_EQ(d->GetPropertyDocument(&document), S_OK);
    // The text contains an ampersand, which has to be escaped for the document to remain valid
    // XML.
    EXPECT_TRUE(document.contains(QStringLiteral("propertyValue=\"DHCP &amp; BOOTP\"")));
    EXPECT_TRUE(logHas("identify-v2 10.1.0.1"));
}

TEST_F(VintrelV2, ConfigurationChangesTheEmulatedDeviceAndARescanShowsIt)
{
    scan();
    CEthVintrelV2Device* d = v2Device("02-00-5E-00-02-01");
    ASSERT_TRUE(d);
    QString document;
    ASSERT_EQ(d->GetPropertyDocument(&document), S_OK);
    // The quotes are part of the search text, so only a complete value is replaced and not a
    // longer one that contains it.
    document.replace(QStringLiteral("\"10.1.0.21\""), QStringLiteral("\"10.1.0.77\""));
    document.replace(QStringLiteral("\"pump-a\""), QStringLiteral("\"pump-b\""));
    // The segment's dhcp-server = 3 appears as "DHCP & BOOTP" and its config-mode = 1 as "DHCP".
    // Changed to OFF and BOOTP they reach the device as server=0 and mode=2. The closing quote
    // after DHCP keeps the second replacement away from the longer text.
    document.replace(QStringLiteral("propertyValue=\"DHCP &amp; BOOTP\""),
                     QStringLiteral("propertyValue=\"OFF\""));
    document.replace(QStringLiteral("propertyValue=\"DHCP\""), QStringLiteral("propertyValue=\"BOOTP\""));
    d->operationTimeout = 5000;
    ASSERT_EQ(d->SetConfiguration(document, Reply(m_window.ref(), kReplyMessage)), S_OK);
    EXPECT_EQ(reply(), 0u);
    EXPECT_EQ(m_window.replyMessages.front(), kReplyMessage);
    // Mask and gateway were not edited and still appear in the log, because the whole document is
    // sent and not just the changes.
    EXPECT_TRUE(
        logHas("configure 02-00-5E-00-02-01 10.1.0.77 255.255.255.0 10.1.0.254 mode=2 server=0 name=pump-b"));
    // Nothing is written back into the device object.
    EXPECT_EQ(d->ipText(), QStringLiteral("10.1.0.21"));

    // The scan destroys the object behind d, so the device is looked up anew.
    scan();
    const CEthVintrelV2Device* again = v2Device("02-00-5E-00-02-01");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ipText(), QStringLiteral("10.1.0.77"));
    EXPECT_EQ(again->deviceType, QStringLiteral("pump-b"));
}

TEST_F(VintrelV2, RejectedConfigurationGivesTheDeviceCode)
{
    scan();
    CEthVintrelV2Device* d = v2Device("02-00-5E-00-02-05");
    ASSERT_TRUE(d);
    // The worker now waits until its reply has been handled, which happens while reply() pumps.
    d->synchronousReply = true;
    ASSERT_EQ(d->SetConfiguration(ipDocument(), Reply(m_window.ref(), kReplyMessage)), S_OK);
    EXPECT_EQ(reply(), 0x3C000000u);
    EXPECT_TRUE(logHas("reject-v2 02-00-5E-00-02-05"));
}

TEST_F(VintrelV2, DocumentThatCannotBeSentStartsNothing)
{
    auto d = silentDevice();
    const QString bad =
        QStringLiteral("<PropertyList><Property propertyID=\"256\" propertyValue=\"10.1.0.300\" "
                       "propertyFlag=\"3\"/></PropertyList>");
    EXPECT_EQ(d->SetConfiguration(bad, Reply(m_window.ref(), kReplyMessage)), E_INVALIDARG);
    // A reply posted by mistake would be delivered here; without this call the empty list would
    // prove nothing.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_window.replies.empty());
}

TEST_F(VintrelV2, CancelledConfigurationReplies3C000001)
{
    auto d = silentDevice();
    ASSERT_EQ(d->SetConfiguration(ipDocument(), Reply(m_window.ref(), kReplyMessage)), S_OK);
    EXPECT_TRUE(CEthVintrelV2Device::StopConfiguration());
    // A cancelled configuration has a code of its own, unlike a stopped V1 address request, which
    // replies 0.
    EXPECT_EQ(reply(), 0x3C000001u);
}

TEST_F(VintrelV2, ConfigurationWithoutAnswerReplies3C000002AfterTheTimeoutGiven)
{
    auto d = silentDevice();
    // Far below the 15 s of reply(), so the code can only come from the timeout set here.
    d->operationTimeout = 1500;
    ASSERT_EQ(d->SetConfiguration(ipDocument(), Reply(m_window.ref(), kReplyMessage)), S_OK);
    EXPECT_EQ(reply(), 0x3C000002u);
}

TEST_F(VintrelV2, SignalRepliesZeroFromTheDeviceAndMinusOneWithoutAFittingAnswer)
{
    scan();
    CEthVintrelV2Device* d = v2Device("02-00-5E-00-02-01");
    ASSERT_TRUE(d);
    ASSERT_EQ(d->SendSignal(Reply(m_window.ref(), WM_REPLY_SIGNAL)), S_OK);
    EXPECT_EQ(reply(), 0u);
    EXPECT_TRUE(logHas("signal-v2 02-00-5E-00-02-01"));

    // An answer larger than a signal answer does not count.
    m_window.replies.clear();
    CEthVintrelV2Device* big = v2Device("02-00-5E-00-02-04");
    ASSERT_TRUE(big);
    big->operationTimeout = 1000;
    ASSERT_EQ(big->SendSignal(Reply(m_window.ref(), WM_REPLY_SIGNAL)), S_OK);
    EXPECT_EQ(reply(), 0xFFFFFFFFu);
    // The device did get the signal, so the -1 comes from its answer being rejected and not from a
    // lost request.
    EXPECT_TRUE(logHas("signal-v2 02-00-5E-00-02-04"));

    // Without this, reply() would return the code of the previous device, which is the same value,
    // and the check would pass before the silent device had replied.
    m_window.replies.clear();
    auto silent = silentDevice();
    silent->operationTimeout = 1000;
    ASSERT_EQ(silent->SendSignal(Reply(m_window.ref(), WM_REPLY_SIGNAL)), S_OK);
    EXPECT_EQ(reply(), 0xFFFFFFFFu);
}

TEST_F(VintrelV2, WithTheV1RequestATestModeScanAddsTheTestDeviceAfterEachV1Answer)
{
    scan(true);
    const CEthVintrelDevice* v1 = nullptr;
    for (const auto& d : m_window.devices)
        if (d->protocol == Protocol::Vintrel)
            v1 = d.get();
    ASSERT_TRUE(v1);
    EXPECT_EQ(v1->macText(), QStringLiteral("02-00-5E-00-02-06"));
    EXPECT_FALSE(v2Device("02-00-5E-00-02-06"));
    // Three V2 devices and the one V1 device.
    EXPECT_EQ(m_window.devices.size(), 4u);

    // The scan takes this setting into account when it runs, so the same call now yields five
    // devices: the four from before and a V2 object made from the V1 answer. That object has the
    // MAC, serial number and address of the V1 device, but a fixed type text.
    SettingsStore::machine().setValue("VintrelV2", "Test", 1);
    scan(true);
    const CEthVintrelV2Device* posing = v2Device("02-00-5E-00-02-06");
    ASSERT_TRUE(posing);
    EXPECT_EQ(posing->deviceType, QStringLiteral("tralala"));
    EXPECT_EQ(posing->serialNumber, 6006u);
    EXPECT_EQ(posing->ipText(), QStringLiteral("10.1.0.26"));
    EXPECT_EQ(m_window.devices.size(), 5u);
}

TEST_F(VintrelV2, StopEndsTheScanBeforeItsDeadline)
{
    m_window.finished.reset();
    // The deadline of 60 s lies far beyond the 10 s wait below, so a finish within that time must
    // be due to the stop.
    ASSERT_TRUE(CEthVintrelV2Device::StartScanThread(m_window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, false,
                                                     60000));
    EXPECT_TRUE(CEthVintrelV2Device::StopScanThread());
    ASSERT_TRUE(pumpUntil([&] { return m_window.finished.has_value(); }, 10000));
    EXPECT_EQ(*m_window.finished, 0u);
    EXPECT_EQ(m_window.finishedTag, ScanTagVintrelV2);
}

TEST_F(VintrelV2, TheControlsV2ScanFindsV2DevicesOnly)
{
    const ControlBackends backends = defaultControlBackends();
    ASSERT_TRUE(backends.scans.startV2 && backends.scans.stopV2);
    m_window.finished.reset();
    ASSERT_TRUE(backends.scans.startV2(m_window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, kScanMs, nullptr));
    ASSERT_TRUE(pumpUntil([&] { return m_window.finished.has_value(); }, kScanMs + 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(m_window.finishedTag, ScanTagVintrelV2);
    EXPECT_EQ(m_window.devices.size(), 3u);
    for (const auto& d : m_window.devices)
        EXPECT_EQ(d->protocol, Protocol::VintrelV2);
    // The scan is already over here; stopping then still counts as success.
    EXPECT_TRUE(backends.scans.stopV2());
}

TEST_F(VintrelV2, TheListsSignalRequestWaitsForTheDevicesResult)
{
    // Chosen before the rescan, so that the list looks for V2 devices.
    UsedProtocols() = ProtoVintrelV2;
    CDeviceListDlg list(defaultControlBackends().scans);
    list.setRescanTimeout(kScanMs);
    list.RescanClicked();
    // RescanClicked returns while the scan is still running, and the list can find the device by
    // its MAC only when the answers are in.
    ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, kScanMs + 10000));
    // Starts at -1 so that the 0 checked below must have been written by the call.
    int32_t result = -1;
    EXPECT_EQ(list.RequestSignal(true, 0, "02-00-5E-00-02-01", 0, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logHas("signal-v2 02-00-5E-00-02-01")) << "the device had the signal when the call returned";
    // An answer that does not count: -1 when the device's own wait (2 s) has passed, well
    // inside the request's (7 s).
    EXPECT_EQ(list.RequestSignal(true, 0, "02-00-5E-00-02-04", 0, &result), S_FALSE);
    // The variable still held 0 from the first call, so this value was written even though the
    // call returned S_FALSE.
    EXPECT_EQ(static_cast<uint32_t>(result), 0xFFFFFFFFu);
}
