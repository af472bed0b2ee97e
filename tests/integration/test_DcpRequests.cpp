/*
 * Runs DCP requests through the device list against four emulated devices and checks each result
 * in up to three places: the returned code, the row in the list and the log of the emulated
 * segment. A request updates the row from the answer; a rescan then reads the device again, which
 * shows whether it really took the value. Each test starts from a fresh segment and a finished
 * scan, so changes do not carry over. The last test records the traffic with tshark and compares
 * the decoded frames field by field.
 */
#include "DcpHelpers.h"

#include "names/Idna.h"

#include <QProcess>
#include <QTimer>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

// POSIX leaves this declaration to the program; spawnProcess hands it on so that children get the
// same environment.
extern char** environ;

using namespace dravon;
using namespace dravon::test;

namespace
{

constexpr uint32_t kScanMs = 3000;
constexpr uint32_t kNewIp = 0x0A010063;      // 10.1.0.99
constexpr uint32_t kNewMask = 0xFFFF0000;    // 255.255.0.0
constexpr uint32_t kNewGateway = 0x0A010001; // 10.1.0.1

const QString kPlcA = QStringLiteral("02-00-5E-05-00-01");
const QString kPlcB = QStringLiteral("02-00-5E-05-00-02");
const QString kRefuses = QStringLiteral("02-00-5E-05-00-03");
const QString kKeeper = QStringLiteral("02-00-5E-05-00-04");
// No section of the segment has this MAC, so requests to it run into their time-out. addSilentRow
// gives it a row.
const QString kNobody = QStringLiteral("02-00-5E-05-00-99");

// The devices differ in how they treat a Set: plc-a and plc-b carry it out, refuses answers with
// block error 3, and keeper answers OK but keeps its old values. They also differ in DHCP mode,
// which the first scan has to pick up.
const char* kSegment = R"(
[device]
protocols = dcp
mac = 02-00-5E-05-00-01
ip = 10.1.0.50
station-name = plc-a
dhcp = client-id
client-id = plc-a-id
[device]
protocols = dcp
mac = 02-00-5E-05-00-02
ip = 10.1.0.51
station-name = plc-b
dhcp = mac
[device]
protocols = dcp
mac = 02-00-5E-05-00-03
ip = 10.1.0.52
station-name = refuses
dhcp = none
block-error = 3
[device]
protocols = dcp
mac = 02-00-5E-05-00-04
ip = 10.1.0.53
station-name = keeper
fault = keep-value
)";

// Brings up the segment and a device list that has already scanned it. The tests call the list's
// Request methods, which return when the request is over, and read the outcome through row and
// logHas.
class DcpRequests : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        m_bed = std::make_unique<TestBed>(0, std::vector<std::string>{kSegment});
        ASSERT_TRUE(m_bed->ok()) << m_bed->error();
        ASSERT_EQ(bedPorts(*m_bed).size(), 1u);
        // The choice of protocols is shared by the process and other tests change it, so it is set
        // before the list is made and scans.
        UsedProtocols() = ProtoDcp;
        m_list = std::make_unique<CDeviceListDlg>(dcpBackends());
        m_list->setInterfaceScanTimeout(kScanMs);
        rescan();
        // Also catches a failed rescan: an ASSERT in there leaves that helper and not SetUp.
        ASSERT_EQ(m_list->model().size(), 4);
    }
    // The list is destroyed before the segment and its port.
    void TearDown() override { m_list.reset(); }

    // Scans again and returns when the rows are up to date. The scan may run 5 s over its time
    // before the test gives up, and the last call delivers messages still queued when it ended.
    void rescan()
    {
        ASSERT_EQ(m_list->StartScan(), S_OK);
        ASSERT_TRUE(pumpUntil([&] { return !m_list->IsScanActive(); }, kScanMs + 5000));
        QCoreApplication::processEvents();
    }

    // Gives a copy of the row. For a MAC that is not listed it records a failure and returns an
    // empty device, so the test goes on with default values instead of an invalid index.
    ListedDevice row(const QString& mac) const
    {
        ListedDevice out;
        const int r = rowOf(*m_list, mac);
        EXPECT_GE(r, 0) << mac.toStdString();
        if (r >= 0) {
            EXPECT_EQ(m_list->GetRowDevice(r, out), S_OK);
        }
        return out;
    }

    bool logHas(const std::string& line) const { return bedLogHas(*m_bed, 0, line); }

    // A device that answers nothing: a row for a MAC that no emulated device has.
    void addSilentRow()
    {
        auto device = std::make_unique<CEthDCPDevice>(DCP::PortList::instance().entries().front().port);
        device->macAddress = {0x02, 0x00, 0x5E, 0x05, 0x00, 0x99};
        device->ipAddress = 0x0A010077;
        // Posts the message a found device would cause, so the row is made in the list's usual
        // way. The message takes over the device; the pointer is empty afterwards, and tests fetch
        // the device from the model.
        m_list->ref().post(Message{WM_DEVICE_FOUND, 0, 0, std::move(device)});
        QCoreApplication::processEvents();
        ASSERT_GE(rowOf(*m_list, kNobody), 0);
    }

    ScratchSettings m_settings;
    std::unique_ptr<TestBed> m_bed;
    std::unique_ptr<CDeviceListDlg> m_list;
};

} // namespace

TEST_F(DcpRequests, TheDhcpQueryOfEachFoundDeviceFillsItsRow)
{
    const ListedDevice a = row(kPlcA);
    EXPECT_EQ(a.protocol, Protocol::Dcp);
    EXPECT_EQ(a.dhcpMode, DCP::DhcpMethodClientId);
    EXPECT_EQ(a.clientId, QStringLiteral("plc-a-id"));
    EXPECT_EQ(row(kPlcB).dhcpMode, DCP::DhcpMethodMac);
    // -1 is the value for an unknown mode, not a mode of its own; the real ones start at 0.
    EXPECT_EQ(row(kRefuses).dhcpMode, -1) << "a device without DHCP answers the query with an error";
}

TEST_F(DcpRequests, SetAddressChangesTheDeviceAndARescanShowsIt)
{
    // -1 is neither success nor one of the error codes expected in these tests, so an output that
    // was not written is noticed.
    int32_t result = -1;
    EXPECT_EQ(m_list->RequestSetAddress(2, kPlcA, true, kNewIp, kNewMask, kNewGateway, 0, &result), S_OK);
    EXPECT_EQ(result, 0);
    // No scan has run since the request: the row got the new address from the answered Set.
    EXPECT_EQ(row(kPlcA).ipAddress, kNewIp);
    auto* device = dynamic_cast<CEthDCPDevice*>(m_list->model().device(rowOf(*m_list, kPlcA)));
    ASSERT_TRUE(device);
    // False means that nothing was left to cancel, so the request must have been closed before
    // RequestSetAddress returned.
    EXPECT_FALSE(device->CancelPendingSet()) << "an answered setting is over, however soon it is asked";
    EXPECT_TRUE(logHas("dcp-set-ip 02-00-5E-05-00-01 10.1.0.99 255.255.0.0 10.1.0.1"));
    rescan();
    const ListedDevice again = row(kPlcA);
    EXPECT_EQ(again.ipAddress, kNewIp);
    EXPECT_EQ(again.subnetMask, kNewMask);
    EXPECT_EQ(again.gateway, kNewGateway);
}

TEST_F(DcpRequests, SetNameSendsTheAceFormAndARescanShowsTheLocalName)
{
    const QString name = QStringLiteral("büro-1");
    std::string ace = "büro-1";
    ASSERT_TRUE(IDNA_init(0));
    // Converts the string in place. The expected log line is built from the outcome, so the test
    // needs no fixed ACE text.
    ASSERT_TRUE(IDNA_convert_to_ACE(ace, kIdnaNameCapacity));
    // Searching backwards from position 0 can match at the start only, which makes this a prefix
    // test. Without it an unchanged name would go unnoticed.
    ASSERT_EQ(ace.rfind("xn--", 0), 0u);
    int32_t result = -1;
    EXPECT_EQ(m_list->RequestSetName(true, 0, kPlcB, name, false, 0, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logHas("dcp-set-name 02-00-5E-05-00-02 " + ace));
    rescan();
    // The device now holds the ACE form, so the row can show the umlaut only if the scan converts
    // it back.
    EXPECT_EQ(row(kPlcB).deviceName, name);
}

TEST_F(DcpRequests, EachDhcpModeReachesTheDeviceAndComesBackInTheQuery)
{
    static const struct {
        uint32_t mode;
        const char* clientId;
        const char* logLine;
    } cases[] = {
        {0, "", "dcp-set-dhcp 02-00-5E-05-00-01 mac"},
        {1, "", "dcp-set-dhcp 02-00-5E-05-00-01 name"},
        {2, "line-7", "dcp-set-dhcp 02-00-5E-05-00-01 client-id line-7"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        int32_t result = -1;
        EXPECT_EQ(m_list->RequestSetDhcp(kPlcA, true, c.mode, QString::fromLatin1(c.clientId), 0, &result),
                  S_OK);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(logHas(c.logLine));
        rescan();
        const ListedDevice again = row(kPlcA);
        // The number sent as the mode is the same one that the query returns, so it can be
        // compared without a table.
        EXPECT_EQ(again.dhcpMode, static_cast<int32_t>(c.mode));
        EXPECT_EQ(again.clientId, QString::fromLatin1(c.clientId));
    }
}

TEST_F(DcpRequests, BlockErrorThreeGivesNotSetAndChangesNothing)
{
    int32_t result = -1;
    // S_FALSE says that the request ran but the device did not do it; the reason is in result.
    // 0x80048004 stands for the refusal, 0x80048001 in other tests for no answer.
    EXPECT_EQ(m_list->RequestSetAddress(2, kRefuses, true, kNewIp, kNewMask, 0, 0, &result), S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(result), 0x80048004u);
    EXPECT_EQ(row(kRefuses).ipAddress, 0x0A010034u);
    // 1/2 is the option and suboption of the IP block in DCP, and 3 the error the device was set
    // up to give.
    EXPECT_TRUE(logHas("dcp-reject 02-00-5E-05-00-03 1/2 3"));
    EXPECT_EQ(m_list->RequestSignal(true, 0, kRefuses, 0, &result), S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(result), 0x80048004u);
}

TEST_F(DcpRequests, ADeviceThatKeepsItsValuesSaysOkAndARescanShowsTheOldOnes)
{
    int32_t result = -1;
    // The answer is a plain success, so neither the return code nor result can tell that the value
    // was dropped.
    EXPECT_EQ(m_list->RequestSetName(true, 0, kKeeper, "press-9", false, 0, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(m_list->RequestSetAddress(2, kKeeper, true, kNewIp, kNewMask, kNewGateway, 0, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logHas("dcp-keep-name 02-00-5E-05-00-04 press-9"));
    EXPECT_TRUE(logHas("dcp-keep-ip 02-00-5E-05-00-04 10.1.0.99 255.255.0.0 10.1.0.1"));
    rescan();
    const ListedDevice again = row(kKeeper);
    EXPECT_EQ(again.deviceName, QStringLiteral("keeper"));
    EXPECT_EQ(again.ipAddress, 0x0A010035u);
    EXPECT_EQ(again.gateway, 0u);
}

TEST_F(DcpRequests, NoAnswerGivesTheTimeOut)
{
    addSilentRow();
    int32_t result = -1;
    // The device stays silent, so the call lasts its full 600 ms; a short time keeps the test
    // quick.
    EXPECT_EQ(m_list->RequestSetAddress(2, kNobody, true, kNewIp, kNewMask, 0, 600, &result), S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(result), 0x80048001u);
    EXPECT_EQ(m_list->RequestSignal(true, 0, kNobody, 300, &result), S_FALSE);
    EXPECT_EQ(static_cast<uint32_t>(result), 0x80048001u);
}

TEST_F(DcpRequests, SignalAndResetReturnTheDevicesResult)
{
    int32_t result = -1;
    EXPECT_EQ(m_list->RequestSignal(true, 0, kPlcA, 0, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logHas("dcp-signal 02-00-5E-05-00-01"));
    EXPECT_EQ(m_list->RequestFactoryReset(true, 0, kPlcB, 0, &result), S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logHas("dcp-reset 02-00-5E-05-00-02"));
    rescan();
    // Read after a rescan, so the zero comes from the device and not from the request.
    EXPECT_EQ(row(kPlcB).ipAddress, 0u) << "the reset device lost its address";
}

TEST_F(DcpRequests, ARequestFromTheScanEndEventRunsOnTheScanningPort)
{
    std::optional<HRESULT> hr;
    int32_t result = -1;
    // Declared after the variables that the slot writes, so it is destroyed before them, and its
    // end cuts the connection.
    QObject context;
    QObject::connect(m_list.get(), &CDeviceListDlg::DeviceSelected, &context, [&](int row) {
        // Runs inside the list's own signal, so the request starts while the end of the scan is
        // still being handled. Once hr has a value, further selections are ignored.
        if (row >= 0 && !hr)
            hr = m_list->RequestSignal(true, 0, kPlcA, 0, &result);
    });
    rescan();
    // Shows that the slot ran at all; otherwise the checks below would have nothing to look at.
    ASSERT_TRUE(hr.has_value());
    EXPECT_EQ(*hr, S_OK);
    EXPECT_EQ(result, 0);
    EXPECT_TRUE(logHas("dcp-signal 02-00-5E-05-00-01"));
}

TEST_F(DcpRequests, AHealthyDeviceAnswersRightAfterATimedOutRequestOnTheSamePort)
{
    addSilentRow();
    // Each round leaves a request without an answer behind and at once sends another on the same
    // port. Repeating it shows that nothing left over from the first, such as a late time-out,
    // ends up in the result of the second.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        int32_t result = -1;
        EXPECT_EQ(m_list->RequestSetName(true, 0, kNobody, "line-9", true, 300, &result), S_FALSE);
        EXPECT_EQ(static_cast<uint32_t>(result), 0x80048001u);
        EXPECT_EQ(m_list->RequestSignal(true, 0, kPlcA, 0, &result), S_OK);
        EXPECT_EQ(result, 0);
    }
}

TEST_F(DcpRequests, ARequestNestedInAnothersWaitKeepsBothResults)
{
    int32_t inner = -1;
    std::optional<HRESULT> innerHr;
    // Another client's request, made while the first one keeps the messages flowing.
    QTimer::singleShot(0, m_list.get(),
                       [&] { innerHr = m_list->RequestSetName(true, 0, kPlcA, "press-4", true, 0, &inner); });
    int32_t outer = -1;
    EXPECT_EQ(m_list->RequestSetAddress(2, kRefuses, true, kNewIp, kNewMask, 0, 0, &outer), S_FALSE);
    // The inner request succeeds and the outer one is refused, so swapped results would show in
    // both values.
    EXPECT_EQ(static_cast<uint32_t>(outer), 0x80048004u);
    EXPECT_EQ(row(kRefuses).ipAddress, 0x0A010034u) << "the refused address is not written back";
    ASSERT_TRUE(innerHr.has_value());
    EXPECT_EQ(*innerHr, S_OK);
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(row(kPlcA).deviceName, "press-4");
    EXPECT_TRUE(logHas("dcp-set-name 02-00-5E-05-00-01 press-4"));
}

TEST_F(DcpRequests, ACancelledSetReportsNothing)
{
    addSilentRow();
    auto* device = dynamic_cast<CEthDCPDevice*>(m_list->model().device(rowOf(*m_list, kNobody)));
    ASSERT_TRUE(device);
    int replies = 0;
    // Stands in for the window that would receive the reply; it just counts what arrives.
    struct Counter : MessageTarget {
        int* count;
        explicit Counter(int* c) : count(c) {}
        intptr_t handleMessage(Message&) override { return ++*count; }
    } counter(&replies);
    device->operationTimeout = 400;
    // Asks the device directly and not through the list, because this call returns before the
    // answer and so leaves something to cancel.
    ASSERT_EQ(device->SetIpAddressEx(kNewIp, kNewMask, 0, Reply(counter.ref(), WM_REPLY_ADDRESS), true),
              S_OK);
    EXPECT_TRUE(device->CancelPendingSet());
    EXPECT_FALSE(device->CancelPendingSet()) << "nothing pending any more";
    (void)pumpUntil([] { return false; }, 1000);
    EXPECT_EQ(replies, 0);
    // Without the cancel the same request reports its time-out once.
    ASSERT_EQ(device->SetIpAddressEx(kNewIp, kNewMask, 0, Reply(counter.ref(), WM_REPLY_ADDRESS), true),
              S_OK);
    // Room for a loaded machine (sanitizer builds): wait for the one reply, then for a second.
    EXPECT_TRUE(pumpUntil([&] { return replies > 0; }, 10000));
    (void)pumpUntil([] { return false; }, 600);
    EXPECT_EQ(replies, 1);
}

namespace
{

pid_t spawnProcess(const std::vector<std::string>& args, const std::string& output)
{
    std::vector<char*> argv;
    // The pointers lead into args, which stays alive for the whole call. The spawn function wants
    // char* and a null pointer at the end of the list.
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (output + ".err").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
}

// Waits for the child and returns its exit code, or -1 if a signal ended it. A wait broken off by
// a signal to this process is taken up again.
int waitProcess(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Returns the whole file, or an empty string if it cannot be opened, so it can be polled before
// the file exists.
std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// What our code puts on the wire, as Wireshark's dissector reads it. The capture runs in
// the scanning namespace (spawned processes inherit this thread's namespace).
TEST_F(DcpRequests, TsharkDecodesTheIdentifyAndSetFramesWeSend)
{
    // On a build server a missing tool is a failure, so that the test cannot drop out unnoticed;
    // elsewhere it is skipped.
    if (access("/usr/bin/tshark", X_OK) != 0) {
        if (std::getenv("CI"))
            FAIL() << "tshark is missing (scripts/install-deps.sh installs it)";
        GTEST_SKIP() << "tshark is missing";
    }
    const std::string dir = std::filesystem::temp_directory_path() / ("dravon-dcp-" + m_bed->id());
    std::filesystem::create_directories(dir);
    const std::string capture = dir + "/wire.pcapng";
    const std::string veth = "dv" + m_bed->id() + "s1";
    // 0x8892 is the PROFINET Ethernet type. A tagged frame carries the VLAN type in that place, so
    // without "or vlan" the filter would miss tagged Identify requests.
    const pid_t dumper = spawnProcess(
        {"tshark", "-q", "-i", veth, "-f", "ether proto 0x8892 or vlan", "-w", capture}, dir + "/dump.out");
    ASSERT_GT(dumper, 0);
    // The capture is ready once it said so.
    ASSERT_TRUE(pumpUntil(
        [&] { return readFile(dir + "/dump.out.err").find("Capturing on") != std::string::npos; }, 10000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // Puts the Identify request and the DHCP queries on the wire; the settings that follow add the
    // Set frames.
    rescan();
    int32_t result = -1;
    // The false asks for a temporary setting, which the decoded frame shows below as block
    // qualifier 0.
    EXPECT_EQ(m_list->RequestSetAddress(2, kPlcA, false, kNewIp, kNewMask, kNewGateway, 0, &result), S_OK);
    // The DHCP option, short form and long form with a client ID.
    EXPECT_EQ(m_list->RequestSetDhcp(kPlcB, true, 1, QString(), 0, &result), S_OK);
    EXPECT_EQ(m_list->RequestSetDhcp(kPlcB, true, 2, QStringLiteral("line-7"), 0, &result), S_OK);
    // Gives the last frames time to get into the capture. SIGINT then lets tshark finish the file
    // properly, and the file is read after the process has ended.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    kill(dumper, SIGINT);
    waitProcess(dumper);

    const std::string fields = dir + "/fields.txt";
    // Decodes the recorded file, requests only: service type 0 leaves out the answers. Each frame
    // becomes a line with ten columns in the order of the -e options, and a field that a frame
    // lacks leaves its column empty. That is why the expected texts have several bars in a row,
    // and why changing the options means changing those texts.
    const pid_t reader = spawnProcess({"tshark",
                                       "-r",
                                       capture,
                                       "-Y",
                                       "pn_dcp.service_type == 0",
                                       "-T",
                                       "fields",
                                       "-E",
                                       "separator=|",
                                       "-e",
                                       "eth.dst",
                                       "-e",
                                       "vlan.id",
                                       "-e",
                                       "pn_dcp.service_id",
                                       "-e",
                                       "pn_dcp.response_delay",
                                       "-e",
                                       "pn_dcp.data_length",
                                       "-e",
                                       "pn_dcp.block_qualifier",
                                       "-e",
                                       "pn_dcp.suboption_ip_ip",
                                       "-e",
                                       "pn_dcp.suboption_ip_subnetmask",
                                       "-e",
                                       "pn_dcp.suboption_ip_standard_gateway",
                                       "-e",
                                       "frame.len"},
                                      fields);
    ASSERT_EQ(waitProcess(reader), 0) << readFile(fields + ".err");
    const std::string decoded = readFile(fields);
    // Identify: to the multicast address, with a VLAN tag, ResponseDelay 255, one 4-byte
    // block, 64 bytes on the wire.
    EXPECT_NE(decoded.find("01:0e:cf:00:00:00|0|5|255|4|||||64"), std::string::npos) << decoded;
    // The DHCP client-ID query after each found device: Get with one 2-byte entry.
    EXPECT_NE(decoded.find("02:00:5e:05:00:02|0|3||2|||||64"), std::string::npos) << decoded;
    // Set IP, temporary, to the device.
    EXPECT_NE(decoded.find("02:00:5e:05:00:01|0|4||18|0|10.1.0.99|255.255.0.0|10.1.0.1|"), std::string::npos)
        << decoded;

    // The one expected warning: the dissector reads the DHCP option's inner length as one
    // byte, while the devices of this maker read it as 16 bits little-endian, which is what we
    // send; so the long form's client ID shows as trailing stray characters. Nothing else
    // that we send. (The emulated answers carry the same form.)
    const std::string warnings = dir + "/warnings.txt";
    // Reads the same capture again, this time keeping just the requests that the dissector finds
    // malformed or flags with at least the given severity.
    const pid_t checker =
        spawnProcess({"tshark", "-r", capture, "-Y",
                      "pn_dcp.service_type == 0 && (_ws.malformed || _ws.expert.severity >= 0x00600000)",
                      "-T", "fields", "-E", "separator=|", "-e", "pn_dcp.service_id", "-e",
                      "pn_dcp.service_type", "-e", "pn_dcp.option", "-e", "_ws.expert.message"},
                     warnings);
    ASSERT_EQ(waitProcess(checker), 0) << readFile(warnings + ".err");
    const std::string warned = readFile(warnings);
    // One line is written for each frame that passes the filter, so the number of line ends is the
    // number of flagged requests.
    EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1) << warned;
    // The columns are service 4 for Set, type 0 for request and option 3 for DHCP.
    EXPECT_EQ(warned.rfind("4|0|3|", 0), 0u) << "a Set request of the DHCP option: " << warned;
    EXPECT_NE(warned.find("Trailing stray characters"), std::string::npos) << warned;
    // With an error code passed in, a folder that cannot be deleted does not throw. A failed
    // ASSERT leaves the test before this point, so the capture and the decoded text stay there to
    // be looked at.
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
}
