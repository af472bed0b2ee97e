// A link that goes down while a scan or a request runs, and comes back: the operation ends once,
// nothing spins while the link is away, and what comes after works as before.
#include "CliRun.h"
#include "DcpHelpers.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

using namespace dravon;
using namespace dravon::test;

namespace
{

constexpr uint32_t kScanMs = 3000;
constexpr uint32_t kNewIp = 0x0A010063;   // 10.1.0.99
constexpr uint32_t kNewMask = 0xFFFFFF00; // 255.255.255.0

const char* kDcpSegment = R"(
[device]
protocols = dcp
count = 4
mac = 02-00-5E-06-01-01
ip = 10.1.0.71
station-name = cell-%d
)";

// Devices that answer requests 2.5 s late, so the link can go and come back in between.
const char* kLateSegment = R"(
[device]
protocols = v1
mac = 02-00-5E-06-00-09
serial = 6009
class = 7
ip = 10.1.0.69
fault = late
late-ms = 2500
[device]
protocols = dcp
mac = 02-00-5E-06-01-09
ip = 10.1.0.79
station-name = slow
fault = late
late-ms = 2500
)";

// The share of one core the process used over a stretch. Waiting takes a few hundredths; a loop
// that spins takes all it gets, on a busy machine still a good part of a core.
class CpuShare
{
public:
    CpuShare() : m_cpu(processCpuMs()) { m_wall.start(); }
    double share() const
    {
        return (processCpuMs() - m_cpu) / static_cast<double>(std::max<qint64>(m_wall.elapsed(), 1));
    }

private:
    double m_cpu;
    QElapsedTimer m_wall;
};

// The window of a request: every reply it gets.
class Replies : public MessageTarget
{
public:
    std::vector<uint32_t> results;

protected:
    intptr_t handleMessage(Message& message) override
    {
        results.push_back(static_cast<uint32_t>(message.wParam));
        return 1;
    }
};

class LinkFaults : public testing::Test
{
protected:
    void SetUp() override { DRAVON_REQUIRE_ROOT(); }
    ScratchSettings m_settings;
};

} // namespace

TEST_F(LinkFaults, ADcpScanEndsOnceWhileTheLinkIsDownAndTheNextScanFindsEverything)
{
    TestBed bed(0, {kDcpSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    DcpCollector window;
    ASSERT_TRUE(CEthDCPDevice::StartScan(window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, kScanMs));
    ASSERT_TRUE(pumpUntil([&] { return !window.devices.empty(); }, 5000));
    const CpuShare cpu;
    ASSERT_TRUE(bed.setLink(0, false));
    ASSERT_TRUE(pumpUntil([&] { return window.finishedCount > 0; }, kScanMs + 5000));
    (void)pumpUntil([] { return false; }, 500);
    EXPECT_EQ(window.finishedCount, 1);
    EXPECT_LT(cpu.share(), 0.25) << "the receive thread spins while the link is down";

    ASSERT_TRUE(bed.setLink(0, true));
    UsedProtocols() = ProtoDcp;
    CDeviceListDlg list(dcpBackends());
    list.setInterfaceScanTimeout(kScanMs);
    ASSERT_EQ(list.StartScan(), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, kScanMs + 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(list.model().size(), 4);
}

namespace
{

struct RequestCase {
    const char* name;
    bool dcp;
    bool linkReturns; // before the device's late answer
    uint32_t result;
};

// Names the row in the test list instead of its bytes.
void PrintTo(const RequestCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkFaultRequest : public LinkFaults, public testing::WithParamInterface<RequestCase>
{
};

} // namespace

TEST_P(LinkFaultRequest, EndsWithOneResultAndNoSpin)
{
    const RequestCase& c = GetParam();
    TestBed bed(0, {kLateSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    Replies window;
    std::unique_ptr<CEthernetBaseDevice> device;
    if (c.dcp) {
        ASSERT_EQ(bedPorts(bed).size(), 1u);
        auto d = std::make_unique<CEthDCPDevice>(DCP::PortList::instance().entries().front().port);
        d->macAddress = {0x02, 0x00, 0x5E, 0x06, 0x01, 0x09};
        device = std::move(d);
    } else {
        auto d = std::make_unique<CEthVintrelDevice>();
        d->macAddress = {0x02, 0x00, 0x5E, 0x06, 0x00, 0x09};
        d->serialNumber = 6009;
        d->deviceClass = 7;
        device = std::move(d);
    }
    device->ipAddress = 0x0A010045;
    // Long enough for the late answer; without it the request ends with its time-out.
    device->operationTimeout = c.linkReturns ? 8000 : 4000;
    const CpuShare cpu;
    ASSERT_EQ(c.dcp
                  ? device->SetIpAddressEx(kNewIp, kNewMask, 0, Reply(window.ref(), WM_REPLY_ADDRESS), false)
                  : device->SetIpAddress(kNewIp, kNewMask, Reply(window.ref(), WM_REPLY_ADDRESS), false),
              S_OK);
    (void)pumpUntil([] { return false; }, 300);
    ASSERT_TRUE(bed.setLink(0, false));
    if (c.linkReturns) {
        (void)pumpUntil([] { return false; }, 700);
        ASSERT_TRUE(bed.setLink(0, true));
    }
    ASSERT_TRUE(pumpUntil([&] { return !window.results.empty(); }, 15000));
    EXPECT_LT(cpu.share(), 0.25) << "the request spins while the link is down";
    (void)pumpUntil([] { return false; }, 500);
    ASSERT_EQ(window.results.size(), 1u);
    EXPECT_EQ(window.results.front(), c.result);
    if (!c.dcp) {
        EXPECT_EQ(device->ipAddress, c.result == 0 ? kNewIp : 0x0A010045u) << "written back on success only";
    }
    ASSERT_TRUE(bed.setLink(0, true));
}

INSTANTIATE_TEST_SUITE_P(Table, LinkFaultRequest,
                         testing::Values(RequestCase{"V1LinkReturns", false, true, 0},
                                         RequestCase{"V1LinkStaysDown", false, false, 0x30000000u},
                                         RequestCase{"DcpLinkReturns", true, true, 0},
                                         RequestCase{"DcpLinkStaysDown", true, false, 0x80048001u}),
                         [](const testing::TestParamInfo<RequestCase>& row) {
                             return std::string(row.param.name);
                         });

namespace
{

// Twenty-one DCP devices that spread their answers over the whole answer window, and devices of
// the identification protocols, on the segment whose link goes down; one more segment that stays.
const char* kWideSegment = R"(
[device]
protocols = dcp
count = 21
mac = 02-00-5E-06-02-01
ip = 10.1.0.101
station-name = io-%d
[device]
protocols = v1
mac = 02-00-5E-06-02-40
serial = 6240
ip = 10.1.0.140
name = Gate
[device]
protocols = v2
mac = 02-00-5E-06-02-41
serial = 6241
ip = 10.1.0.141
name = pump
)";
const char* kSteadySegment = R"(
[device]
protocols = dcp
mac = 02-00-5E-06-03-01
ip = 10.2.0.101
station-name = steady
)";

struct LinkScanCase {
    const char* name;
    const char* protocols;
    const char* warned; // the protocols the warnings name
};

void PrintTo(const LinkScanCase& c, std::ostream* os)
{
    *os << c.name;
}

class LinkDownDuringAScan : public LinkFaults, public testing::WithParamInterface<LinkScanCase>
{
};

} // namespace

TEST_P(LinkDownDuringAScan, ThePrintedListIsSaidToBeIncompleteForEveryProtocolThatScannedOverIt)
{
    const LinkScanCase& c = GetParam();
    TestBed bed(0, {kWideSegment, kSteadySegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    const QString down = QStringLiteral("dv%1s1").arg(QString::fromStdString(bed.id()));
    const QString steady = QStringLiteral("dv%1s2").arg(QString::fromStdString(bed.id()));
    QProcess scan;
    scan.start(QStringLiteral(DRAVON_CLI_PATH), {"scan", "-p", c.protocols, "-t", "3000", "-f", "json"});
    ASSERT_TRUE(scan.waitForStarted());
    QThread::msleep(400);
    ASSERT_TRUE(bed.setLink(0, false));
    ASSERT_TRUE(scan.waitForFinished(60000));
    const QByteArray err = scan.readAllStandardError();
    EXPECT_EQ(scan.exitCode(), 7) << "the code that says the list is incomplete: " << err.toStdString();
    EXPECT_TRUE(QJsonDocument::fromJson(scan.readAllStandardOutput()).isArray()) << "the list is printed";
    QStringList warned;
    for (const QByteArray& line : err.split('\n')) {
        if (!line.contains("went down during the scan"))
            continue;
        EXPECT_TRUE(line.contains(down.toUtf8())) << line.toStdString();
        warned << QString::fromUtf8(line.mid(line.indexOf("warning: ") + 9).split(':').front());
    }
    warned.sort();
    QStringList expected = QString::fromLatin1(c.warned).split(',');
    expected.sort();
    EXPECT_EQ(warned, expected) << err.toStdString();
    EXPECT_FALSE(err.contains(steady.toUtf8() + " went down")) << "the link that stayed is not named";

    // Once the link is back, a scan is whole and says nothing of links.
    ASSERT_TRUE(bed.setLink(0, true));
    QThread::msleep(300);
    const CliRun again = runDravon({"scan", "-p", c.protocols, "-t", "3000", "-f", "json"});
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_FALSE(again.err.contains("went down")) << again.err.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Table, LinkDownDuringAScan,
                         testing::Values(LinkScanCase{"Dcp", "dcp", "DCP"},
                                         LinkScanCase{"V1", "v1", "Vintrel"},
                                         // V2 scans after V1, over the link that stayed down.
                                         LinkScanCase{"V1ThenV2", "v1,v2", "Vintrel,VintrelV2"},
                                         LinkScanCase{"Every", "dcp,v1,v2", "DCP,Vintrel,VintrelV2"}),
                         [](const testing::TestParamInfo<LinkScanCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(LinkFaults, TheListTellsAProgramAndItsStatusLineThatALinkWentDown)
{
    TestBed bed(0, {kDcpSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    UsedProtocols() = ProtoDcp;
    CDeviceListDlg list(dcpBackends());
    std::vector<uint32_t> errors;
    QObject::connect(&list, &CDeviceListDlg::Error, [&](uint32_t code) { errors.push_back(code); });
    list.setInterfaceScanTimeout(kScanMs);
    ASSERT_EQ(list.StartScan(), S_OK);
    (void)pumpUntil([] { return false; }, 300);
    ASSERT_TRUE(bed.setLink(0, false));
    ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, kScanMs + 5000));
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(errors.begin(), errors.end(), 0x80048010u), 1);
    EXPECT_TRUE(list.viewState().statusText.endsWith(
        " – the link of an adapter went down, the list may be incomplete"))
        << list.viewState().statusText.toStdString();
    ASSERT_TRUE(bed.setLink(0, true));
}
