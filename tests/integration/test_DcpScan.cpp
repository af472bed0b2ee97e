#include "DcpHelpers.h"

#include "dcp/DcpFrame.h"
#include "dcp/PacketCapture.h"

#include <pcap/pcap.h>

#include <atomic>
#include <map>
#include <thread>

using namespace dravon;
using namespace dravon::test;

namespace
{

// The devices answer within 255 delay units of 10 ms; the scans wait a little longer.
constexpr uint32_t kScanMs = 3200;

// Ten devices that give nine answer frames but only seven list rows. The plc entry stands for
// three devices, twice answers two times, and silent and the V1 device send nothing, so 3 + 1 + 2
// + 1 + 1 + 1 = 9. Leaving out the second answer of twice and the one from bad-service gives 7.
// The tests below check both totals, so a device added here changes them.
const char* kSegment = R"(
[device]
protocols = dcp
count = 3
mac = 02-00-5E-02-00-01
ip = 10.1.0.100
gateway = 10.1.0.1
station-name = plc-%d
station-type = Sim PLC
vendor-id = 0x002A
device-id = 0x0105
role = 2
[device]
protocols = dcp
mac = 02-00-5E-02-00-10
ip = 192.168.5.5
station-name = tagged
fault = vlan
[device]
protocols = dcp
mac = 02-00-5E-02-00-11
ip = 10.1.0.111
station-name = twice
fault = duplicate
[device]
protocols = dcp
mac = 02-00-5E-02-00-12
station-name = bad-service
fault = service-error
[device]
protocols = dcp
mac = 02-00-5E-02-00-13
ip = 10.1.0.113
station-name = cut-short
fault = malformed
[device]
protocols = dcp
mac = 02-00-5E-02-00-14
ip = 10.1.0.114
station-name = too-long
fault = oversize
[device]
protocols = dcp
mac = 02-00-5E-02-00-15
station-name = silent
fault = no-answer
[device]
protocols = v1
mac = 02-00-5E-02-00-20
ip = 10.1.0.120
)";

// The MAC prefix differs from that of the first segment, so a test that scans both can tell which
// adapter a device came through.
const char* kSecondSegment = R"(
[device]
protocols = dcp
count = 2
mac = 02-00-5E-03-00-01
ip = 10.2.0.100
station-name = io-%d
)";

// Each test gets a fresh fixture, and with it fresh scratch settings.
class DcpScan : public testing::Test
{
protected:
    void SetUp() override { DRAVON_REQUIRE_ROOT(); }

    // A failed assertion in here leaves only this helper, and the calling test goes on. Callers
    // therefore still check finishedCount or the port state themselves.
    static void pumpScan(DcpCollector& window, uint32_t timeoutMs)
    {
        // The 5 s on top of the scan time is slack for a busy machine: a scan of 3200 ms may take
        // up to 8200 ms before this fails.
        ASSERT_TRUE(pumpUntil([&] { return window.finishedCount > 0; }, static_cast<int>(timeoutMs) + 5000));
        QCoreApplication::processEvents();
    }

    ScratchSettings m_settings;
};

} // namespace

TEST_F(DcpScan, TheListFindsEveryAnsweringDeviceWithItsFieldsTaggedOrNot)
{
    TestBed bed(0, {kSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    UsedProtocols() = ProtoDcp;
    CDeviceListDlg list(dcpBackends());
    list.setInterfaceScanTimeout(kScanMs);
    ASSERT_EQ(list.StartScan(), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, kScanMs + 5000));
    QCoreApplication::processEvents();

    // The service-error answer is no answer, the silent device and the V1 device say
    // nothing, the duplicate answer gives one row.
    const std::map<QString, QString> expected{
        {"02-00-5E-02-00-01", "plc-1"},   {"02-00-5E-02-00-02", "plc-2"}, {"02-00-5E-02-00-03", "plc-3"},
        {"02-00-5E-02-00-10", "tagged"},  {"02-00-5E-02-00-11", "twice"}, {"02-00-5E-02-00-13", "cut-short"},
        {"02-00-5E-02-00-14", "too-long"}};
    // Keyed by MAC, so the comparison doesn't depend on the order in which the answers arrived.
    std::map<QString, QString> found;
    for (int r = 0; r < list.model().size(); ++r)
        found[list.model().device(r)->macText()] = list.model().device(r)->deviceName;
    EXPECT_EQ(found, expected);

    const auto* plc = list.model().device(rowOf(list, "02-00-5E-02-00-02"));
    EXPECT_EQ(plc->protocol, Protocol::Dcp);
    EXPECT_EQ(plc->ipText(), QStringLiteral("10.1.0.101"));
    // The segment sets no mask, so this is the one the emulated device answers with by itself,
    // 255.255.255.0.
    EXPECT_EQ(plc->subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(plc->gateway, 0x0A010001u);
    EXPECT_EQ(plc->deviceType, QStringLiteral("Sim PLC"));
    EXPECT_EQ(plc->vendorID, QStringLiteral("0x002A"));
    EXPECT_EQ(plc->deviceID, QStringLiteral("0x0105"));
    EXPECT_EQ(plc->roleText(), QStringLiteral("Controller"));
    EXPECT_EQ(list.model().device(rowOf(list, "02-00-5E-02-00-10"))->ipText(), QStringLiteral("192.168.5.5"));
    // The cut answer keeps the blocks before the broken one; the oversize answer is whole.
    EXPECT_EQ(list.model().device(rowOf(list, "02-00-5E-02-00-13"))->vendorID, QStringLiteral("0x002A"));
    EXPECT_EQ(list.model().device(rowOf(list, "02-00-5E-02-00-14"))->roleText(), QStringLiteral("Device"));
}

TEST_F(DcpScan, TwoSelectedAdaptersGetOneIdentifyEachAndTheScanEndsOnce)
{
    TestBed bed(0, {kSegment, kSecondSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 2u);
    DcpCollector window;
    // Both adapters are served by this one start, so the window must get a single end and not one
    // for each adapter.
    ASSERT_TRUE(CEthDCPDevice::StartScan(window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, kScanMs));
    // Another window's start, as another control of the process would make it: refused, and
    // told so with an end of its own.
    DcpCollector refused;
    EXPECT_FALSE(CEthDCPDevice::StartScan(refused.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, kScanMs))
        << "one DCP scan at a time";
    pumpScan(window, kScanMs);
    // Nothing more comes after the end.
    (void)pumpUntil([] { return false; }, 500);
    EXPECT_EQ(window.finishedCount, 1);
    EXPECT_EQ(window.finishedTag, ScanTagDcp);
    EXPECT_EQ(window.finishedResult, 0u);
    EXPECT_EQ(refused.finishedCount, 1);
    EXPECT_EQ(refused.finishedTag, ScanTagDcp);
    // E_ACCESSDENIED is a negative HRESULT, and the result is unsigned, hence the cast.
    EXPECT_EQ(refused.finishedResult, static_cast<uint32_t>(E_ACCESSDENIED));
    EXPECT_TRUE(refused.devices.empty());
    EXPECT_EQ(bedLogCount(bed, 0, "dcp-identify "), 1);
    EXPECT_EQ(bedLogCount(bed, 1, "dcp-identify "), 1);
    // The log names the device side of the link, dv, the bed's id and d1. The scanning side of the
    // same link ends in s1.
    EXPECT_TRUE(bedLogHas(bed, 0, "dcp-identify dv" + bed.id() + "d1 255")) << "ResponseDelay 255";
    int second = 0;
    // Each comparison adds 0 or 1. Both devices of the second segment must have reached the same
    // window as those of the first.
    for (const auto& d : window.devices)
        second += d->macText().startsWith("02-00-5E-03");
    EXPECT_EQ(second, 2);
}

TEST_F(DcpScan, NoSelectedAdapterEndsTheScanAtOnceWithoutAFrame)
{
    TestBed bed(0, {kSecondSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    const auto ports = bedPorts(bed);
    ASSERT_EQ(ports.size(), 1u);
    // Deselects each port in turn, so the scan below has no adapter to send on.
    for (const auto& p : DCP::PortList::instance().Ports())
        ASSERT_EQ(DCP::PortList::instance().SetPortSelected(p.name, false), S_OK);
    DcpCollector window;
    // The 20 s time-out is far longer than the single round of messages pumped below, so an end
    // seen there can't come from the time-out.
    ASSERT_TRUE(CEthDCPDevice::StartScan(window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, 20000));
    // Posted, so it arrives with the next round of messages, long before the time-out.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.finishedCount, 1);
    EXPECT_TRUE(window.devices.empty());
    EXPECT_EQ(bedLogCount(bed, 0, "dcp-identify "), 0);
    // The next scan is accepted.
    ASSERT_TRUE(CEthDCPDevice::StartScan(window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, 20000));
    QCoreApplication::processEvents();
    // The window keeps counting across scans: one end from the first and one from this.
    EXPECT_EQ(window.finishedCount, 2);
}

TEST_F(DcpScan, StopEndsTheScanOnceAndLaterAnswersMakeNoDevices)
{
    TestBed bed(0, {kSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    DcpCollector window;
    ASSERT_TRUE(CEthDCPDevice::StartScan(window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, 20000));
    // The answers spread over 2.55 s: stop while most are still to come.
    ASSERT_TRUE(pumpUntil([&] { return !window.devices.empty(); }, 5000));
    // No messages are pumped between this call and the next check, so the end must have been
    // delivered before the call returned.
    EXPECT_TRUE(CEthDCPDevice::StopScan());
    EXPECT_EQ(window.finishedCount, 1) << "the stop delivers the end itself";
    QCoreApplication::processEvents();
    const std::size_t atStop = window.devices.size();
    // Seven devices give a usable answer. If all of them were already here, the wait below would
    // have nothing left to catch.
    EXPECT_LT(atStop, 7u);
    (void)pumpUntil([] { return false; }, 3000);
    // The 3 s wait outlasts the 2.55 s over which the answers are spread, so the remaining ones
    // have had time to arrive and be ignored.
    EXPECT_EQ(window.devices.size(), atStop);
    EXPECT_EQ(window.finishedCount, 1);
    // A stop without a scan delivers nothing.
    EXPECT_TRUE(CEthDCPDevice::StopScan());
    EXPECT_EQ(window.finishedCount, 1);
}

TEST_F(DcpScan, ADeviceDeletedWhileItsDhcpQueryRunsIsNotTouched)
{
    // Every answer of this device comes late: its DHCP answer lands long after the device
    // object was deleted on arrival.
    TestBed bed(0, {R"(
[device]
protocols = dcp
mac = 02-00-5E-04-00-01
station-name = slow
dhcp = client-id
client-id = slow-client
fault = late
late-ms = 400
)"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    DcpCollector window;
    // Makes the collector delete each device on arrival, while the query started for it is still
    // waiting for its answer.
    window.dropDevices = true;
    ASSERT_TRUE(CEthDCPDevice::StartScan(window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, 1500));
    pumpScan(window, 1500);
    // The query gets its answer 400 ms after it asked; wait until the port is idle again.
    const auto port = DCP::PortList::instance().entries().front().port;
    // Both counts must fall to zero: the late answer has then been dealt with, and nothing uses
    // the port when the bed is taken down.
    ASSERT_TRUE(pumpUntil([&] { return port->runningRequests() == 0 && port->users() == 0; }, 5000));
    EXPECT_EQ(bedLogCount(bed, 0, "dcp-identify "), 1);
}

namespace
{

// Counts captured frames by kind. The handler runs on the receive thread while the test thread
// polls the counters, so these are atomic. The address is a plain field because it is filled in
// before that thread starts.
struct Seen {
    MacAddress own{};
    std::atomic<int> ownFrames{0}, tagged{0}, untagged{0};

    static void handler(void* user, std::span<const uint8_t> frame)
    {
        auto* seen = static_cast<Seen*>(user);
        const uint8_t* bytes = frame.data();
        // An Ethernet header has 14 bytes: 6 for the destination, 6 for the source and 2 for the
        // type. Anything shorter would make the reads below run past the end.
        if (frame.size() < 14)
            return;
        // The source address starts at byte 6. It is tested first, so a frame of our own never
        // counts as an answer. After that, type 0x8100 marks a VLAN tag.
        if (std::equal(seen->own.begin(), seen->own.end(), bytes + 6))
            ++seen->ownFrames;
        else if (bytes[12] == 0x81 && bytes[13] == 0x00)
            ++seen->tagged;
        else
            ++seen->untagged;
    }
};

} // namespace

TEST_F(DcpScan, TheCaptureDeliversTaggedAndUntaggedAnswersButNeverOurOwnFrames)
{
    TestBed bed(0, {kSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string veth = "dv" + bed.id() + "s1";
    Seen seen;
    ASSERT_TRUE(QueryAdapterMac(veth, seen.own));
    CaptureHandle* handle = OpenCapture(veth);
    ASSERT_TRUE(handle);
    ReceiveLoop receive(handle);
    ASSERT_TRUE(receive.ok());
    std::thread loop([&] { receive.run(&Seen::handler, &seen); });
    auto request =
        DCP::BuildIdentifyRequest({}, DCP::Xid{1, 2, 3, 4}, DCP::MakeBlockList(DCP::CIdentifyAllPdu()));
    std::copy(seen.own.begin(), seen.own.end(), request.begin() + DCP::kOffsetSource);
    ASSERT_EQ(SendFrame(handle, request).result, SendResult::Sent);
    // Nine answers (one VLAN-tagged, one device twice, the V1 device silent) within 2.55 s.
    (void)pumpUntil([&] { return seen.tagged + seen.untagged >= 9; }, 6000);
    (void)pumpUntil([] { return false; }, 300);
    receive.stop();
    loop.join(); // ends promptly once stopped
    CloseCapture(handle);
    EXPECT_EQ(seen.ownFrames, 0);
    EXPECT_EQ(seen.tagged, 1);
    EXPECT_EQ(seen.untagged, 8);
}

TEST_F(DcpScan, TheListStopsARunningScanAndTheNextOneRunsNormally)
{
    TestBed bed(0, {kSecondSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(bedPorts(bed).size(), 1u);
    UsedProtocols() = ProtoDcp;
    CDeviceListDlg list(dcpBackends());
    // Long enough that the scan can't end by itself before the stop.
    list.setInterfaceScanTimeout(20000);
    ASSERT_EQ(list.StartScan(), S_OK);
    ASSERT_TRUE(list.IsScanActive());
    // The stop delivers the end itself, before it returns.
    EXPECT_EQ(list.StopScan(), S_OK);
    EXPECT_FALSE(list.IsScanActive());
    list.setInterfaceScanTimeout(kScanMs);
    ASSERT_EQ(list.StartScan(), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return !list.IsScanActive(); }, 8000));
    QCoreApplication::processEvents();
    // The second scan must find both devices, so the stopped one left nothing behind that blocks
    // or empties it.
    EXPECT_EQ(list.model().size(), 2);
}
