// Load and faults in a bounded number of rounds: scans stopped and started again while answers
// arrive, requests while a scan is being stopped, an emulator that dies in the middle of a set,
// two controls in one process, two programs on one port. Every request ends with exactly one
// result, every scan ends, and nothing waits for ever.
#include "CliRun.h"
#include "DcpHelpers.h"

#include "control/CDravonCtrl.h"
#include "control/ControlBackends.h"
#include "ident/CEthVintrelV2Device.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTimer>

#include <set>

using namespace dravon;
using namespace dravon::test;

namespace
{

constexpr uint32_t kScanMs = 3000;
constexpr int kEnd = 15000; // the longest any scan or request here may take to end

// Answers spread over 300 ms, so stops land while they arrive.
const char* kSegment = R"(
spread-ms = 300
[device]
protocols = v1
count = 6
mac = 02-00-5E-07-00-01
serial = 7001
class = 7
ip = 10.1.0.101
[device]
protocols = v2
count = 3
mac = 02-00-5E-07-02-01
ip = 10.1.0.121
[device]
protocols = dcp
count = 6
mac = 02-00-5E-07-01-01
ip = 10.1.0.111
station-name = st-%d
)";
constexpr int kDevices = 6 + 3 + 6;

// Devices that answer requests 2 s late.
const char* kLateSegment = R"(
[device]
protocols = v1
mac = 02-00-5E-07-00-09
serial = 7009
class = 7
ip = 10.1.0.109
fault = late
late-ms = 2000
[device]
protocols = dcp
mac = 02-00-5E-07-01-09
ip = 10.1.0.119
station-name = late
fault = late
late-ms = 2000
)";

// The window of requests: every reply, by the message it came with.
class Replies : public MessageTarget
{
public:
    std::vector<uint32_t> messages;
    std::vector<uint32_t> results;

protected:
    intptr_t handleMessage(Message& message) override
    {
        messages.push_back(message.id);
        results.push_back(static_cast<uint32_t>(message.wParam));
        return 1;
    }
};

std::set<QString> macs(const CDeviceListDlg& list)
{
    std::set<QString> out;
    for (int r = 0; r < list.model().size(); ++r)
        out.insert(list.model().device(r)->macText() + "/" + protocolText(list.model().device(r)->protocol));
    return out;
}

class Stress : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        UsedProtocols() = ProtoVintrel | ProtoDcp | ProtoVintrelV2;
    }
    void TearDown() override { UsedProtocols() = ProtoDcp; }

    static void fullScan(CDeviceListDlg& list)
    {
        list.setInterfaceScanTimeout(kScanMs);
        ASSERT_EQ(list.StartScan(), S_OK);
        ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, kEnd));
        QCoreApplication::processEvents();
    }

    ScratchSettings m_settings;
};

} // namespace

TEST_F(Stress, ScanStopAndRescanWhileAnswersArriveEndEveryScanAndLoseNothing)
{
    TestBed bed(0, {kSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    CDeviceListDlg list(defaultControlBackends().scans);
    // The Rescan form chains V2 after V1; the stops land at every moment of the first 400 ms.
    list.setRescanTimeout(kScanMs);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        list.RescanClicked();
        ASSERT_TRUE(list.IsScanActive());
        (void)pumpUntil([] { return false; }, (round * 37) % 400);
        list.RescanClicked(); // a click while it runs stops it
        ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, kEnd));
        ASSERT_LE(list.model().size(), kDevices);
    }
    // Nothing of the stopped scans comes late, and the next whole scan finds every device once.
    (void)pumpUntil([] { return false; }, 500);
    EXPECT_FALSE(list.IsScanActive());
    list.RescanClicked();
    ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, 2 * kScanMs + kEnd));
    QCoreApplication::processEvents();
    EXPECT_EQ(list.model().size(), kDevices);
    EXPECT_EQ(macs(list).size(), static_cast<std::size_t>(kDevices)) << "no device twice";
}

TEST_F(Stress, RequestsWhileAScanIsBeingStoppedEachEndWithOneResult)
{
    TestBed bed(0, {kSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    // The requests' own devices, from scans of their own.
    DcpCollector dcp;
    ASSERT_TRUE(CEthDCPDevice::StartScan(dcp.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, kScanMs));
    ASSERT_TRUE(pumpUntil([&] { return dcp.finishedCount > 0; }, kEnd));
    QCoreApplication::processEvents();
    ASSERT_EQ(dcp.devices.size(), 6u);
    Collector v1;
    runScan(v1, 1500);
    ASSERT_EQ(v1.devices.size(), 6u);

    CDeviceListDlg list(defaultControlBackends().scans);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        list.setInterfaceScanTimeout(kScanMs);
        ASSERT_EQ(list.StartScan(), S_OK);
        (void)pumpUntil([] { return false; }, round * 60);
        // Requests of every kind on both protocols, then the stop while they run.
        Replies replies;
        int started = 0;
        for (auto& d : dcp.devices) {
            d->operationTimeout = 2000;
            started += d->SetIpAddressEx(d->ipAddress, 0xFFFFFF00u, 0, Reply(replies.ref(), WM_REPLY_ADDRESS),
                                         false) == S_OK;
        }
        v1.devices[static_cast<std::size_t>(round)]->operationTimeout = 1500;
        started += v1.devices[static_cast<std::size_t>(round)]->SetIpAddress(
                       v1.devices[static_cast<std::size_t>(round)]->ipAddress, 0xFFFFFF00u,
                       Reply(replies.ref(), WM_REPLY_ADDRESS), false) == S_OK;
        started += v1.devices.back()->SendSignal(Reply(replies.ref(), WM_REPLY_SIGNAL)) == S_OK;
        const HRESULT stopped = list.StopScan();
        EXPECT_TRUE(stopped == S_OK || stopped == S_FALSE) << std::hex << stopped;
        ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, kEnd));
        ASSERT_TRUE(pumpUntil([&] { return static_cast<int>(replies.results.size()) >= started; }, kEnd));
        (void)pumpUntil([] { return false; }, 300);
        EXPECT_EQ(static_cast<int>(replies.results.size()), started) << "one result per request";
        EXPECT_EQ(started, 8);
    }
}

TEST_F(Stress, AnEmulatorKilledInTheMiddleOfASetGivesEachRequestItsTimeOut)
{
    TestBed bed(0, {kLateSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    Replies replies;
    CEthVintrelDevice v1;
    v1.macAddress = {0x02, 0x00, 0x5E, 0x07, 0x00, 0x09};
    v1.serialNumber = 7009;
    v1.deviceClass = 7;
    v1.ipAddress = 0x0A01006D;
    v1.operationTimeout = 2500;
    CEthDCPDevice dcp(DCP::PortList::instance().entries().front().port);
    dcp.macAddress = {0x02, 0x00, 0x5E, 0x07, 0x01, 0x09};
    dcp.operationTimeout = 2500;
    ASSERT_EQ(v1.SetIpAddress(0x0A010063, 0xFFFFFF00u, Reply(replies.ref(), WM_REPLY_ADDRESS), false), S_OK);
    ASSERT_EQ(dcp.SetIpAddressEx(0x0A010064, 0xFFFFFF00u, 0, Reply(replies.ref(), WM_REPLY_NAME), false),
              S_OK);
    (void)pumpUntil([] { return false; }, 300);
    bed.killSim(0);
    ASSERT_TRUE(pumpUntil([&] { return replies.results.size() >= 2; }, kEnd));
    (void)pumpUntil([] { return false; }, 500);
    ASSERT_EQ(replies.results.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(replies.results[i], replies.messages[i] == WM_REPLY_ADDRESS ? 0x30000000u : 0x80048001u);
    EXPECT_EQ(v1.ipAddress, 0x0A01006Du) << "nothing written without an answer";
}

TEST_F(Stress, TwoControlsInOneProcessScanAtOnceAndBothEnd)
{
    TestBed bed(0, {kSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    UsedProtocols() = ProtoVintrel | ProtoDcp;
    CDravonCtrl first;
    CDravonCtrl second;
    ASSERT_EQ(first.CreateControlWindow(), S_OK);
    ASSERT_EQ(second.CreateControlWindow(), S_OK);
    const auto active = [](CDravonCtrl& c) {
        Kelmar::VARIANT_BOOL a = 0;
        return c.control()->IsScanActive(&a) == S_OK && a != Kelmar::VARIANT_FALSE;
    };
    const auto count = [](CDravonCtrl& c) {
        uint32_t n = 0;
        EXPECT_EQ(c.devices()->GetCount(&n), S_OK);
        return n;
    };
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // The first round is stopped long before its end: the stop must reach the first
        // control's workers although the second control started its own since.
        const bool stopped = round == 0;
        uint32_t running = 0;
        ASSERT_EQ(first.control()->StartScan(stopped ? 60000 : kScanMs, &running), S_OK);
        ASSERT_EQ(second.control()->StartScan(stopped ? 60000 : kScanMs, &running), S_OK);
        if (stopped) {
            (void)pumpUntil([] { return false; }, 300);
            // S_FALSE: the V1 worker has ended and its end is on its way.
            const HRESULT hr = first.control()->StopScan();
            EXPECT_TRUE(hr == S_OK || hr == S_FALSE) << std::hex << hr;
        }
        ASSERT_TRUE(pumpUntil([&] { return !active(first) && !active(second); }, kEnd))
            << "a scan never ended";
        // The DCP scan is the process's: the first control has it, the second is told so. The
        // V1 port goes to whichever worker binds it first; the other is told so. Nothing is
        // found twice, nothing is lost.
        if (!stopped) {
            EXPECT_GE(count(first), 6u);
            EXPECT_EQ(count(first) + count(second), 6u + 6u);
        }
    }
    // One after the other, each finds everything.
    for (CDravonCtrl* c : {&first, &second}) {
        uint32_t running = 0;
        ASSERT_EQ(c->control()->StartScan(kScanMs, &running), S_OK);
        ASSERT_TRUE(pumpUntil([&] { return !active(*c); }, kEnd));
        EXPECT_EQ(count(*c), 6u + 6u);
    }
}

TEST_F(Stress, ASecondProgramOnTheIdentificationPortIsToldSoAndDcpIsShared)
{
    TestBed bed(0, {kSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    // The first program holds the port for its whole scan.
    QProcess first;
    first.start(QStringLiteral(DRAVON_CLI_PATH), {"scan", "-p", "v1,dcp", "-t", "4000", "-f", "json"});
    ASSERT_TRUE(first.waitForStarted(10000));
    ASSERT_TRUE(pumpUntil([&] { return bedLogCount(bed, 0, "identify ") > 0; }, kEnd));
    const CliRun held = runDravon({"scan", "-p", "v1", "-t", "500"});
    EXPECT_EQ(held.exitCode, 5) << held.err.toStdString();
    EXPECT_TRUE(held.err.contains("UDP port 25384 is held by another program")) << held.err.toStdString();
    // Raw frames are not anybody's: both programs see every DCP device.
    const CliRun shared = runDravon({"scan", "-p", "dcp", "-t", "3000", "-f", "json"});
    EXPECT_EQ(shared.exitCode, 0) << shared.err.toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(shared.out).array().size(), 6);
    ASSERT_TRUE(first.waitForFinished(kEnd));
    EXPECT_EQ(first.exitCode(), 0) << first.readAllStandardError().toStdString();
    EXPECT_EQ(QJsonDocument::fromJson(first.readAllStandardOutput()).array().size(), 12);
}
