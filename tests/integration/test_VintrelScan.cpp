/*
 * Checks what a Vintrel scan reports for different segments: foreign or absent addresses,
 * broadcast and unicast answers, several interfaces, faulty answers, and links or addresses that
 * go away. Each test builds its own TestBed, because the segments differ, and lets a Collector
 * gather the found devices and the finish code while events are pumped. Most tests use runScan for
 * this; those that act during a scan start the thread themselves and pump step by step. Some also
 * read the trace, which has to be cleared before the scan for its first line to be predictable.
 */
#include "TestBed.h"

#include "core/Trace.h"

#include <QCoreApplication>

#include <cstdlib>
#include <map>

using namespace dravon;
using namespace dravon::test;

namespace
{

constexpr uint32_t kScanMs = 1500;

// Segment 1: devices in the scanning side's subnet, one in a foreign subnet, one without an
// address, answering by broadcast and by unicast.
const char* kMixedSegment = R"(
[device]
count = 3
mac = 02-00-5E-01-00-01
ip = 10.1.0.100
name = Local %d
[device]
mac = 02-00-5E-01-00-10
serial = 7001
ip = 192.168.77.5
name = Foreign
[device]
mac = 02-00-5E-01-00-11
serial = 7002
ip = 0.0.0.0
mask = 0.0.0.0
name = Unconfigured
[device]
mac = 02-00-5E-01-00-20
serial = 7003
ip = 10.1.0.50
answer = unicast
name = Unicast local
[device]
mac = 02-00-5E-01-00-21
serial = 7004
ip = 192.168.77.6
answer = unicast
name = Unicast foreign
)";

const std::map<QString, QString> kMixedExpected{
    {"02-00-5E-01-00-01", "10.1.0.100"},  {"02-00-5E-01-00-02", "10.1.0.101"},
    {"02-00-5E-01-00-03", "10.1.0.102"},  {"02-00-5E-01-00-10", "192.168.77.5"},
    {"02-00-5E-01-00-11", "0.0.0.0"},     {"02-00-5E-01-00-20", "10.1.0.50"},
    {"02-00-5E-01-00-21", "192.168.77.6"}};

class VintrelScanRp : public testing::TestWithParam<int>
{
protected:
    void SetUp() override { DRAVON_REQUIRE_ROOT(); }
};

} // namespace

TEST_P(VintrelScanRp, FindsEveryDeviceWhateverItsAddressAndAnswerKind)
{
    TestBed bed(GetParam(), {kMixedSegment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    // The trace is compared from its very first line below, so lines written while the bed was set
    // up must be gone.
    ClearTrace();
    Collector window;
    runScan(window, kScanMs);
    EXPECT_EQ(*window.finished, 0u);
    EXPECT_EQ(window.finishedTag, ScanTagVintrel);

    std::map<QString, QString> found;
    for (const auto& d : window.devices)
        found[d->macText()] = d->ipText();
    EXPECT_EQ(found, kMixedExpected);
    // The map holds one entry per MAC and would hide a device reported twice, so the list is
    // counted as well.
    EXPECT_EQ(window.devices.size(), kMixedExpected.size()) << "each device once on one interface";

    const CEthVintrelDevice* foreign = findDevice(window, "02-00-5E-01-00-10");
    ASSERT_TRUE(foreign);
    // The name is built from the configured name and the serial number, padded to eight digits:
    // 7001 becomes 00007001.
    EXPECT_EQ(foreign->deviceName, QStringLiteral("Foreign [SN=00007001, ID=0x00]"));
    EXPECT_EQ(foreign->deviceType, QStringLiteral("Foreign"));
    // The block of this device sets neither mask nor class; these are the values a scan yields
    // without them.
    EXPECT_EQ(foreign->subnetMask, 0xFFFFFF00u);
    EXPECT_EQ(foreign->deviceClass, 100u);
    EXPECT_EQ(foreign->protocol, Protocol::Vintrel);

    const QString trace = traceText();
    EXPECT_TRUE(trace.startsWith("Scan started: Vintrel\nOpen Sockets.\nCreated socket "))
        << trace.toStdString();
    EXPECT_TRUE(trace.contains(QString::asprintf("bound to address %d.\n", 0x0100010A)));
    EXPECT_TRUE(trace.contains("option set: SOL_SOCKET, SO_BROADCAST.\n1 sockets opened.\n"));
    EXPECT_TRUE(trace.contains("SendIdentifyRequest:sendto soc="));
    EXPECT_TRUE(trace.contains(" sendLen=118\nSendIdentifyRequest error=0;\n"));
    EXPECT_EQ(trace.count("Vintrel: packet received from soc = "),
              static_cast<qsizetype>(kMixedExpected.size()));
    EXPECT_TRUE(trace.contains("Socket closed: "));
    // The thread may write its last line after the finish message has arrived, so allow it up to 2
    // s.
    pumpUntil([] { return traceText().endsWith("CEthVintrelDevice::ScanThread exited.\n"); }, 2000);
    EXPECT_TRUE(traceText().endsWith("CEthVintrelDevice::ScanThread exited.\n"));
}

// The value goes to TestBed and into the test name, giving rp_filter_2 and rp_filter_0. In Linux,
// 2 is the loose reverse path check of source addresses and 0 turns the check off; foreign devices
// must be found under both.
INSTANTIATE_TEST_SUITE_P(RpFilter, VintrelScanRp, testing::Values(2, 0),
                         [](const auto& row) { return "rp_filter_" + std::to_string(row.param); });

class VintrelScan : public testing::Test
{
protected:
    void SetUp() override { DRAVON_REQUIRE_ROOT(); }
};

TEST_F(VintrelScan, DeviceOnTwoInterfacesIsReportedOncePerInterface)
{
    const char* shared = "[device]\nmac = 02-00-5E-0A-0A-0A\nip = 192.168.77.5\n";
    TestBed bed(2, {std::string(shared) + "[device]\nmac = 02-00-5E-00-00-01\nip = 10.1.0.9\n",
                    std::string(shared) + "[device]\nmac = 02-00-5E-00-00-02\nip = 10.2.0.9\n"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    Collector window;
    runScan(window, kScanMs);
    EXPECT_EQ(*window.finished, 0u);
    // A multiset keeps the shared MAC twice, once for each interface; a set would merge the two
    // reports.
    std::multiset<QString> macs;
    for (const auto& d : window.devices)
        macs.insert(d->macText());
    EXPECT_EQ(macs, (std::multiset<QString>{"02-00-5E-0A-0A-0A", "02-00-5E-0A-0A-0A", "02-00-5E-00-00-01",
                                            "02-00-5E-00-00-02"}));
}

TEST_F(VintrelScan, ManyDevicesOnTwoInterfacesAreAllRead)
{
    // Answers of both segments arrive together; every ready datagram must be read.
    TestBed bed(2, {"[device]\ncount = 150\nmac = 02-00-5E-01-00-00\nip = 10.1.1.1\n",
                    "[device]\ncount = 150\nmac = 02-00-5E-02-00-00\nip = 10.2.1.1\n"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    Collector window;
    runScan(window, kScanMs);
    EXPECT_EQ(*window.finished, 0u);
    // The list size shows that no answer was lost, the set size that none was counted twice. The
    // MAC ranges do not overlap: 150 devices from 02-00-5E-01-00-00 end at 02-00-5E-01-00-95.
    std::set<QString> macs;
    for (const auto& d : window.devices)
        macs.insert(d->macText());
    EXPECT_EQ(window.devices.size(), 300u);
    EXPECT_EQ(macs.size(), 300u);
}

TEST_F(VintrelScan, BadAnswersCreateNothing)
{
    TestBed bed(2, {R"(
[device]
mac = 02-00-5E-00-00-01
name = Good
[device]
mac = 02-00-5E-00-00-02
fault = wrong-key
[device]
mac = 02-00-5E-00-00-03
fault = bad-magic
[device]
mac = 02-00-5E-00-00-04
fault = short
[device]
mac = 02-00-5E-00-00-05
fault = late
late-ms = 4000
[device]
mac = 02-00-5E-00-00-06
fault = no-answer
)"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    Collector window;
    runScan(window, kScanMs);
    EXPECT_EQ(*window.finished, 0u);
    // Only the first device answers properly and in time. The late one waits 4000 ms, long after
    // the 1500 ms scan has ended.
    ASSERT_EQ(window.devices.size(), 1u);
    EXPECT_EQ(window.devices[0]->macText(), QStringLiteral("02-00-5E-00-00-01"));
}

TEST_F(VintrelScan, DuplicateAnswerIsReportedTwice)
{
    TestBed bed(2, {"[device]\nmac = 02-00-5E-00-00-07\nfault = duplicate\n"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    Collector window;
    runScan(window, kScanMs);
    // The scan does not merge equal answers, so whoever receives the found messages has to expect
    // the same MAC again.
    ASSERT_EQ(window.devices.size(), 2u);
    EXPECT_EQ(window.devices[0]->macText(), window.devices[1]->macText());
}

TEST_F(VintrelScan, StopEndsTheScanWithSuccess)
{
    TestBed bed(2, {"[device]\nmac = 02-00-5E-00-00-08\n"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    Collector window;
    // With 0 as the last argument the scan must still be running when the first device has come
    // in; the stop below is what ends it.
    ASSERT_TRUE(CEthVintrelDevice::StartScanThread(window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, 0));
    ASSERT_TRUE(pumpUntil([&] { return !window.devices.empty(); }, 5000));
    EXPECT_FALSE(window.finished);
    EXPECT_TRUE(CEthVintrelDevice::StopScanThread());
    ASSERT_TRUE(pumpUntil([&] { return window.finished.has_value(); }, 1000));
    EXPECT_EQ(*window.finished, 0u);
}

TEST_F(VintrelScan, ScanWithoutAnyAddressReportsAnError)
{
    // A segment whose scanning side has no IPv4 address: nothing to send from.
    TestBed bed(2, {"[device]\n"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    ASSERT_EQ(std::system("ip -4 addr flush scope global"), 0);
    ClearTrace();
    Collector window;
    runScan(window, 500);
    EXPECT_EQ(*window.finished, static_cast<uint32_t>(ENETDOWN));
    EXPECT_TRUE(window.devices.empty());
    EXPECT_FALSE(traceText().contains("Created socket"));
    EXPECT_FALSE(traceText().contains("SendIdentifyRequest"));
}

TEST_F(VintrelScan, ALinkThatGoesDownEndsTheScanAndTheNextScanFindsEverything)
{
    TestBed bed(2, {"[device]\nmac = 02-00-5E-00-00-09\nip = 10.1.0.9\n"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    const std::string link = "ip link set dv" + bed.id() + "s1 ";
    Collector window;
    ASSERT_TRUE(CEthVintrelDevice::StartScanThread(window.ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, 2000));
    // The link may go down only after a device has answered, so that the scan is known to be past
    // its request.
    ASSERT_TRUE(pumpUntil([&] { return !window.devices.empty(); }, 5000));
    // The socket's pending error is taken, and the scan waits for its end as before.
    ASSERT_EQ(std::system((link + "down").c_str()), 0);
    ASSERT_TRUE(pumpUntil([&] { return window.finished.has_value(); }, 10000));
    EXPECT_EQ(window.finishedTag, ScanTagVintrel);
    ASSERT_EQ(std::system((link + "up").c_str()), 0);
    // On a busy machine the link reports itself up a moment after the command returns.
    const std::string operational = "ip -o link show dev dv" + bed.id() + "s1 | grep -q 'state UP'";
    // grep -q exits with 0 once the line matches, so the command is repeated until the link is up.
    // Scanning earlier could find nothing to send through.
    ASSERT_TRUE(pumpUntil([&] { return std::system(operational.c_str()) == 0; }, 5000));
    // A fresh collector, so that the device found by the first scan cannot satisfy the count.
    Collector again;
    runScan(again, kScanMs);
    EXPECT_EQ(*again.finished, 0u);
    ASSERT_EQ(again.devices.size(), 1u);
    EXPECT_EQ(again.devices[0]->macText(), QStringLiteral("02-00-5E-00-00-09"));
}
