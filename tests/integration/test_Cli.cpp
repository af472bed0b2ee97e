// The built command line against emulated devices, run inside the scanning namespace.
#include "CliRun.h"
#include "TestBed.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

// Runs the built dravon program as a child process against emulated devices and checks its exit
// codes, its two output streams and, in places, what the devices received. Text plants describe
// the devices, and the fixtures build a TestBed from one plant before a test and drop it
// afterwards, so no change to a device carries over into the next test. A test passes arguments to
// runDravon, often through dravon(), and reads the CliRun it returns. Within a test the order of
// runs matters, because one run may change an address, a name or the adapter selection that the
// next run relies on.
extern char** environ;

#include <algorithm>
#include <map>

using namespace dravon::test;

namespace
{

const char* kPlant = R"(
[device]
count = 3
mac = 02-00-5E-02-00-01
ip = 10.1.0.100
name = Press %d
[device]
mac = 02-00-5E-02-00-10
serial = 8001
ip = 10.1.0.100
name = Twin
[device]
mac = 02-00-5E-02-00-20
serial = 8002
ip = 10.1.0.120
name = Stubborn
fault = reject-set
[device]
mac = 02-00-5E-02-00-30
serial = 8003
ip = 10.1.0.130
name = Silent
fault = mute
[device]
protocols = dcp
count = 2
mac = 00-0E-CF-02-00-01
ip = 10.1.0.150
station-name = cell-%d
dhcp = mac
[device]
protocols = v2
mac = 02-00-5E-02-00-40
serial = 6001
class = 0x1234
ip = 10.1.0.140
name = pump
)";

CliRun dravon(const QStringList& args)
{
    return runDravon(args);
}

// Gives a test its own bed built from kPlant. Tests may therefore rename devices or move their
// addresses without putting them back.
class Cli : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kPlant});
        // A fatal failure in SetUp makes GoogleTest leave out the test body but still call
        // TearDown. No test runs against a bed that did not come up, and resetting the pointer
        // works whether or not it was set.
        ASSERT_TRUE(bed->ok()) << bed->error();
    }
    void TearDown() override { bed.reset(); }
    std::unique_ptr<TestBed> bed;
};

// For scan, -t is the listening time in milliseconds. For the request commands the listening time
// is -s and -t is the time to wait for the device's answer, which is why the lists of common
// options in other tests use -s.
const QStringList kScan = {"scan", "-p", "v1", "-t", "1500"};

// Runs the same V1 scan once for each of five output formats and expects the same six devices in
// all of them. The formats are compared with the plant and not with each other, so the order of
// the devices is left open.
TEST_F(Cli, ScanFormatsCarryEveryDeviceAndMarkSharedAddresses)
{
    const CliRun json = dravon(kScan + QStringList{"-f", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    QJsonParseError error{};
    const QJsonArray devices = QJsonDocument::fromJson(json.out, &error).array();
    ASSERT_EQ(error.error, QJsonParseError::NoError);
    ASSERT_EQ(devices.size(), 6);
    int shared = 0;
    for (const auto& v : devices) {
        const QJsonObject d = v.toObject();
        // Only the presence of the keys is checked, so a value of null passes. A field that means
        // nothing for a protocol must still be there for a reader of the JSON.
        for (const char* key : {"index", "macAddress", "deviceType", "deviceName", "ipAddress", "subnetMask",
                                "gateway", "protocol", "protocolText", "dhcpMode", "clientId", "deviceRole",
                                "deviceID", "vendorID", "duplicateIp", "duplicateName"})
            EXPECT_TRUE(d.contains(key)) << key;
        EXPECT_EQ(d["protocolText"].toString(), "Vintrel");
        if (d["duplicateIp"].toBool()) {
            ++shared;
            EXPECT_EQ(d["ipAddress"].toString(), "10.1.0.100");
        }
    }
    EXPECT_EQ(shared, 2); // Press 1 and Twin

    const CliRun table = dravon(kScan);
    ASSERT_EQ(table.exitCode, 0);
    EXPECT_TRUE(table.out.startsWith("MAC Address"));
    // The table has no column for the mark, so the text is counted: one note for Press 1 and one
    // for Twin, the same two that the JSON flags.
    EXPECT_EQ(table.out.count("! IP address used more than once"), 2);
    EXPECT_FALSE(table.err.contains('\r')) << "no progress bar without a terminal";

    const CliRun csv = dravon(kScan + QStringList{"-f", "csv"});
    ASSERT_EQ(csv.exitCode, 0);
    // Splitting at the line feed leaves the carriage return on each line. The header and the row
    // pattern therefore end in \r, which also checks the CRLF line ends.
    const QList<QByteArray> lines = csv.out.split('\n');
    EXPECT_EQ(lines[0], "Idx; Protocol; DeviceType; DeviceName; MACAddress; IPAddress; DeviceID; VendorID\r");
    // The index is padded to three places, so two blanks and one digit are enough for indexes up
    // to 9. A V1 device has no DeviceID or VendorID, and both columns must show a dash instead of
    // being empty.
    const QRegularExpression row(
        R"(^  \d; Vintrel; [^;]*; [^;]*; 02-00-5E-02-00-\w\w; 10\.1\.0\.\d+; -; -\r$)");
    for (int i = 1; i <= 6; ++i)
        EXPECT_TRUE(row.match(QString::fromUtf8(lines[i])).hasMatch()) << lines[i].toStdString();

    const CliRun xml = dravon(kScan + QStringList{"-f", "xml"});
    ASSERT_EQ(xml.exitCode, 0);
    EXPECT_TRUE(xml.out.startsWith("<?xml version=\"1.0\"?>\r\n<DeviceList protocolID=\"0\" ctrlVersion=\""));
    EXPECT_EQ(xml.out.count("\r\n  <Device index="), 6);
    EXPECT_TRUE(xml.out.endsWith("\r\n</DeviceList>\r\n")) << "the last line ends as every other does";

    const CliRun stream = dravon(kScan + QStringList{"-f", "ndjson"});
    ASSERT_EQ(stream.exitCode, 0);
    // The trim takes off the last line feed. Without it the split would give an empty seventh
    // entry, and both the count and the parse check would fail.
    const QList<QByteArray> objects = stream.out.trimmed().split('\n');
    EXPECT_EQ(objects.size(), 6);
    for (const QByteArray& o : objects)
        EXPECT_TRUE(QJsonDocument::fromJson(o).isObject()) << o.toStdString();
}

// Walks through the exit codes of a request: 0 for done, 1 when the device refuses, 2 for a value
// that is not allowed, 3 when no device matches the target and 4 when the device does not answer
// in time. The targets are also written in different ways: a MAC with colons, with hyphens or with
// no separator, and an IP address.
TEST_F(Cli, RequestsAndTheirExitCodes)
{
    const QStringList fast = {"-p", "v1", "-s", "1500"};
    // The MAC ending in 02 is Press 2, the second device of the counted section, at 10.1.0.101.
    // The scan that follows must show it at its new address, so the exit code alone is not taken
    // as proof.
    const CliRun set =
        dravon(QStringList{"set-ip", "02:00:5e:02:00:02", "10.1.0.77", "255.255.255.0"} + fast);
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    const CliRun after = dravon(kScan + QStringList{"-f", "json"});
    EXPECT_TRUE(after.out.contains("\"ipAddress\": \"10.1.0.77\"")) << after.out.toStdString();

    const CliRun rejected =
        dravon(QStringList{"set-ip", "020052020020", "10.1.0.78", "255.255.255.0"} + fast);
    EXPECT_EQ(rejected.exitCode, 3) << "MAC 02-00-52-... is not in the plant";
    // Stubborn is found by the scan and receives the request, then rejects it. That separates this
    // case from the one above, where no device was found, and from Silent below, which is found
    // but never replies.
    const CliRun refused =
        dravon(QStringList{"set-ip", "02-00-5E-02-00-20", "10.1.0.78", "255.255.255.0"} + fast);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains("Invalid IP address rejected! (0x3C000000)"))
        << refused.err.toStdString();
    const CliRun silent = dravon(QStringList{"signal", "10.1.0.130", "-t", "1000"} + fast);
    EXPECT_EQ(silent.exitCode, 4) << silent.err.toStdString();
    const CliRun signal = dravon(QStringList{"signal", "10.1.0.102"} + fast);
    EXPECT_EQ(signal.exitCode, 0) << signal.err.toStdString();
    const CliRun badMask = dravon(QStringList{"set-ip", "10.1.0.102", "10.1.0.79", "255.255.255.1"} + fast);
    EXPECT_EQ(badMask.exitCode, 2);

    QTemporaryDir dir;
    const CliRun exported = dravon({"export", dir.path() + "/Export.csv", "-p", "v1", "-t", "1500"});
    EXPECT_EQ(exported.exitCode, 0);
    QFile file(dir.path() + "/Export.csv");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is UTF-16 with the low byte first and has no byte order mark: "Idx" is the six
    // bytes I 0 d 0 x 0. The length is passed because a plain C string would end at the first zero
    // byte.
    EXPECT_TRUE(file.readAll().startsWith(QByteArray("I\0d\0x\0", 6)));
}

TEST_F(Cli, PropertiesOfAV2DeviceAreReadCheckedAndApplied)
{
    const QStringList v2 = {"-p", "v1,v2", "-s", "1500"};
    const CliRun read = dravon(QStringList{"properties", "02-00-5E-02-00-40"} + v2);
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    EXPECT_TRUE(read.out.startsWith("<?xml version=\"1.0\"?>\r\n<PropertyList protocolID=\"4\">"));
    EXPECT_TRUE(read.out.contains("propertyValue=\"10.1.0.140\""));

    QTemporaryDir dir;
    // Writes a copy of the list that was read, with the address replaced, and returns its path.
    // The file is closed when f goes out of scope, so its content is complete before dravon
    // starts. Each call overwrites the same file, so a path is good only until the next call.
    const auto withAddress = [&](const QByteArray& address) {
        QFile f(dir.path() + "/props.xml");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(read.out).replace("10.1.0.140", address));
        return f.fileName();
    };
    const CliRun wrong =
        dravon(QStringList{"properties", "10.1.0.140", "--set", withAddress("10.1.0.300")} + v2);
    EXPECT_EQ(wrong.exitCode, 2) << "an address part above 255 is refused before anything is sent";
    // The property dialog's address rules hold here too: nothing goes out.
    const CliRun multicast =
        dravon(QStringList{"properties", "10.1.0.140", "--set", withAddress("224.0.0.9")} + v2);
    EXPECT_EQ(multicast.exitCode, 2);
    EXPECT_TRUE(multicast.err.contains("224.0.0.9")) << multicast.err.toStdString();
    const CliRun unchanged = dravon({"scan", "-p", "v1,v2", "-t", "1500", "-f", "json"});
    EXPECT_TRUE(unchanged.out.contains("\"ipAddress\": \"10.1.0.140\"")) << unchanged.out.toStdString();
    const CliRun set =
        dravon(QStringList{"properties", "10.1.0.140", "--set", withAddress("10.1.0.141")} + v2);
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    const CliRun after = dravon({"scan", "-p", "v1,v2", "-t", "1500", "-f", "json"});
    EXPECT_TRUE(after.out.contains("\"ipAddress\": \"10.1.0.141\"")) << after.out.toStdString();
    // The MAC belongs to Press 1, which is in the plant but speaks V1. The V1 protocol is even
    // among those asked for, and still the target must not be found.
    const CliRun notV2 = dravon(QStringList{"properties", "02-00-5E-02-00-01"} + v2);
    EXPECT_EQ(notV2.exitCode, 3) << "properties looks for V2 devices only";
    EXPECT_TRUE(notV2.err.contains("no VintrelV2 device matches")) << notV2.err.toStdString();
}

// Sends the DCP requests, scans to see the new name, and then tests the stored adapter selection.
// The steps on the selection depend on each other: the port is deselected, a scan finds nothing,
// and the port must be selected again before the last checks.
TEST_F(Cli, DcpCommandsAndAdapters)
{
    const QStringList dcp = {"-p", "dcp", "-s", "1500"};
    // The name holds a letter outside ASCII, which must survive three ways: as an argument, in the
    // confirmation on standard output and, further down, in the name that the device reports in a
    // scan.
    const CliRun name = dravon(QStringList{"set-name", "00:0e:cf:02:00:01", "förderband-1"} + dcp);
    EXPECT_EQ(name.exitCode, 0) << name.err.toStdString();
    EXPECT_EQ(name.out, "00-0E-CF-02-00-01: förderband-1\n");
    const CliRun badName = dravon(QStringList{"set-name", "00-0E-CF-02-00-01", "port-123"} + dcp);
    EXPECT_EQ(badName.exitCode, 2);
    EXPECT_TRUE(badName.err.contains("port-... prefix not allowded in Name of Station!"));
    const CliRun dhcp =
        dravon(QStringList{"dhcp", "10.1.0.151", "client-id", "cell-two", "--temporary"} + dcp);
    EXPECT_EQ(dhcp.exitCode, 0) << dhcp.err.toStdString();
    // The reset goes to the second device, at 10.1.0.151. The first one, whose new name is checked
    // in the next scan, is left alone.
    const CliRun reset = dravon(QStringList{"reset", "10.1.0.151"} + dcp);
    EXPECT_EQ(reset.exitCode, 0) << reset.err.toStdString();
    const CliRun signal = dravon(QStringList{"signal", "00-0E-CF-02-00-01"} + dcp);
    EXPECT_EQ(signal.exitCode, 0) << signal.err.toStdString();

    const CliRun after = dravon({"scan", "-p", "dcp", "-t", "1500", "-f", "json"});
    const QJsonArray devices = QJsonDocument::fromJson(after.out).array();
    ASSERT_EQ(devices.size(), 2);
    for (const auto& v : devices) {
        const QJsonObject d = v.toObject();
        if (d["macAddress"] == "00-0E-CF-02-00-01") {
            EXPECT_EQ(d["deviceName"].toString(), QString::fromUtf8("förderband-1"));
        }
    }

    const CliRun list = dravon({"adapters", "-f", "xml"});
    ASSERT_EQ(list.exitCode, 0) << list.err.toStdString();
    // The name of the bed's port is put together from the bed's id, so the test does not depend on
    // a fixed interface name.
    const QByteArray port = "dv" + QByteArray::fromStdString(bed->id()) + "s1";
    EXPECT_TRUE(list.out.contains("portID=\"" + port + "\"")) << list.out.toStdString();
    EXPECT_EQ(dravon({"adapters", "deselect", QString::fromLatin1(port)}).exitCode, 0);
    const CliRun none = dravon({"scan", "-p", "dcp", "-t", "1000", "-f", "json"});
    EXPECT_EQ(QJsonDocument::fromJson(none.out).array().size(), 0) << "no adapter selected, no DCP device";
    EXPECT_EQ(dravon({"adapters", "select", QString::fromLatin1(port)}).exitCode, 0);
    EXPECT_EQ(dravon({"adapters", "select", "no-such-port"}).exitCode, 3);

    // -i picks the adapters of one scan and leaves the stored selection as it was.
    const CliRun other = dravon({"scan", "-p", "dcp", "-t", "1000", "-f", "json", "-i", "lo"});
    EXPECT_EQ(QJsonDocument::fromJson(other.out).array().size(), 0)
        << other.out.toStdString() << other.err.toStdString();
    const CliRun mine =
        dravon({"scan", "-p", "dcp", "-t", "2000", "-f", "json", "-i", QString::fromLatin1(port)});
    EXPECT_EQ(QJsonDocument::fromJson(mine.out).array().size(), 2);
    EXPECT_TRUE(dravon({"adapters", "-f", "xml"}).out.contains("selected=\"1\""));
}

// A plant for the checks of targets and values: two devices share an address, one device
// answers over DCP and V1, and a DCP device has a gateway.
const char* kTargetsPlant = R"(
[device]
mac = 02-00-5E-03-00-01
serial = 9001
ip = 10.1.0.100
name = Left
[device]
mac = 02-00-5E-03-00-02
serial = 9002
ip = 10.1.0.100
name = Right
[device]
protocols = v1,dcp
mac = 00-0E-CF-03-00-10
serial = 9010
ip = 10.1.0.110
name = Both
station-name = both
[device]
protocols = dcp
mac = 00-0E-CF-03-00-20
ip = 10.1.0.120
gateway = 10.1.0.1
station-name = routed
dhcp = name
[device]
protocols = v2
mac = 02-00-5E-03-00-40
serial = 6101
ip = 10.1.0.140
name = Pump Station
)";

// Adds to the bed a view of the traffic that reached the devices. A test can thus claim that a
// refused command sent nothing, which the exit code and the error text cannot show.
class CliTargets : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kTargetsPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
    }
    void TearDown() override { bed.reset(); }

    // What the emulated devices received since the last call: identify requests and sets.
    std::vector<std::string> received()
    {
        const std::vector<std::string> log = bed->simLog(0);
        // Hands out only the lines past the seen mark and then moves the mark to the end, so a
        // call also uses the lines up. The minimum keeps the start of the range inside the log
        // should it be shorter than it was at the last call.
        std::vector<std::string> fresh(log.begin() + static_cast<std::ptrdiff_t>(std::min(seen, log.size())),
                                       log.end());
        seen = log.size();
        return fresh;
    }
    // Counts every line without the word identify, so a signal request is a "set" here as well.
    // Use this after a command that had to scan, and received().empty() where even the scan must
    // not have happened.
    static bool anySet(const std::vector<std::string>& lines)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.find("identify") == std::string::npos; });
    }

    std::unique_ptr<TestBed> bed;
    std::size_t seen = 0;
};

TEST_F(CliTargets, RefusedValuesAreRefusedBeforeTheScanAndSendNothing)
{
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"set-name", "00-0E-CF-03-00-20", "Bad_Name"}, "Name of Station contains invalid character!"},
        {{"set-name", "00-0E-CF-03-00-20", "F\u00d6RDER-1"}, "Name of Station contains invalid character!"},
        {{"set-name", "00-0E-CF-03-00-20", QString(58, QChar(0xE4))}, "Label length exceeded"},
        {{"dhcp", "00-0E-CF-03-00-20", "client-id", ""}, "client-id takes a CLIENT-ID that is not empty"},
        {{"set-ip", "00-0E-CF-03-00-20", "10.1.0.121", "255.0.255.0"}, "not a valid subnet mask"},
        {{"set-ip", "00-0E-CF-03-00-20", "224.0.0.5", "255.255.255.0"}, "multicast"},
        {{"set-ip", "00-0E-CF-03-00-20", "127.0.0.5", "255.0.0.0"}, "loopback"},
        {{"set-ip", "00-0E-CF-03-00-20", "10.1.0.0", "255.255.255.0"}, "network address"},
        {{"set-ip", "00-0E-CF-03-00-20", "10.1.0.255", "255.255.255.0"}, "broadcast address of its subnet"},
        {{"set-ip", "00-0E-CF-03-00-20", "10.1.0.121", "255.255.255.0", "10.2.0.1"},
         "not in the device's subnet"},
        {{"set-ip", "02-00-5E-03-00-01", "10.1.0.101", "255.255.255.0", "10.1.0.1", "-p", "v1"},
         "take an address and a mask only"},
        {{"set-ip", "02-00-5E-03-00-01", "10.1.0.101", "255.255.255.0", "--temporary", "-p", "v1"},
         "store an address permanently"},
        {{"set-name", "00-0E-CF-03-00-20", "ok", "-p", "v1"}, "set-name works over DCP only"},
    };
    for (const auto& c : cases) {
        const CliRun r = dravon(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        // Because received() uses up its lines, this looks at the run of this case only, and a
        // failure is reported for the command that caused it.
        EXPECT_TRUE(received().empty())
            << c.args.join(' ').toStdString() << ": nothing sent, not even a scan";
    }
}

// These values are fine by themselves and can be judged only once the scan has found the device.
// The scan's own identify requests are in the log by then, so the test looks for sets and does not
// ask for an empty log.
TEST_F(CliTargets, ValuesThatDependOnTheDeviceAreRefusedAfterTheScanAndSendNothing)
{
    const QStringList fast = {"-s", "3000"};
    // Over V1 (the device answers nothing else) a gateway cannot be set.
    const CliRun v1Gateway =
        dravon(QStringList{"set-ip", "02-00-5E-03-00-02", "10.1.0.102", "255.255.255.0", "10.1.0.1"} + fast);
    EXPECT_EQ(v1Gateway.exitCode, 2);
    EXPECT_TRUE(v1Gateway.err.contains("take an address and a mask only")) << v1Gateway.err.toStdString();
    // The gateway the device keeps must fit the new subnet.
    const CliRun elsewhere =
        dravon(QStringList{"set-ip", "00-0E-CF-03-00-20", "10.9.0.5", "255.255.255.0"} + fast);
    EXPECT_EQ(elsewhere.exitCode, 2);
    EXPECT_TRUE(elsewhere.err.contains("the device's gateway 10.1.0.1 is not in the new subnet"))
        << elsewhere.err.toStdString();
    EXPECT_FALSE(anySet(received()));
}

// The command names no gateway, yet the request in the device's log ends in 10.1.0.1. The program
// must fill in the value it heard in the scan, because the set request carries address, mask and
// gateway together.
TEST_F(CliTargets, AnOmittedGatewayIsKeptOnDcp)
{
    const CliRun kept = dravon({"set-ip", "00-0E-CF-03-00-20", "10.1.0.125", "255.255.255.0"});
    ASSERT_EQ(kept.exitCode, 0) << kept.err.toStdString();
    const std::vector<std::string> log = received();
    EXPECT_NE(
        std::find(log.begin(), log.end(), "dcp-set-ip 00-0E-CF-03-00-20 10.1.0.125 255.255.255.0 10.1.0.1"),
        log.end());
}

TEST_F(CliTargets, AnIpAddressOfTwoDevicesIsRefusedAndOneDeviceOverTwoProtocolsIsNoDuplicate)
{
    const CliRun ambiguous = dravon({"signal", "10.1.0.100", "-s", "1500", "-p", "v1"});
    EXPECT_EQ(ambiguous.exitCode, 6);
    EXPECT_TRUE(ambiguous.err.contains("2 devices have the IP address 10.1.0.100"))
        << ambiguous.err.toStdString();
    EXPECT_TRUE(ambiguous.err.contains("02-00-5E-03-00-01  Vintrel")) << ambiguous.err.toStdString();
    EXPECT_TRUE(ambiguous.err.contains("02-00-5E-03-00-02  Vintrel")) << ambiguous.err.toStdString();
    EXPECT_FALSE(anySet(received()));

    const CliRun scan = dravon({"scan", "-p", "v1,dcp", "-t", "3000", "-f", "json"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    int both = 0;
    for (const auto& v : QJsonDocument::fromJson(scan.out).array()) {
        const QJsonObject d = v.toObject();
        // Compares two truth values, so it checks both directions: an entry at the shared address
        // must be marked and any other entry must not be.
        EXPECT_EQ(d["duplicateIp"].toBool(), d["ipAddress"] == "10.1.0.100")
            << d["macAddress"].toString().toStdString();
        both += d["macAddress"] == "00-0E-CF-03-00-10";
    }
    EXPECT_EQ(both, 2) << "the device answered over DCP and V1";
    const CliRun one = dravon({"signal", "10.1.0.110", "-s", "3000", "-p", "v1,dcp"});
    EXPECT_EQ(one.exitCode, 0) << one.err.toStdString();
}

// The name "Pump Station" is part of the property list and goes back to the device with every
// change. Since the device already had it, it must not block a new address, while a property that
// was edited to a wrong value is refused by its name.
TEST_F(CliTargets, AV2DeviceWhoseNameBreaksTheRulesTakesAnAddressAndARefusedPropertyIsNamed)
{
    const CliRun read = dravon({"properties", "02-00-5E-03-00-40", "-s", "3000"});
    ASSERT_EQ(read.exitCode, 0) << read.err.toStdString();
    ASSERT_TRUE(read.out.contains("propertyValue=\"Pump Station\""));
    QTemporaryDir dir;
    const auto write = [&](const QString& document) {
        QFile f(dir.path() + "/props.xml");
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(document.toUtf8());
        return f.fileName();
    };
    const QString document = QString::fromUtf8(read.out);
    QString badMode = document;
    // The captured part runs up to the opening quote of the value, and the rest of the match is
    // the old value, so only that value is exchanged. The list offers DHCP in capitals, which
    // makes the lower-case dhcp a wrong value.
    badMode.replace(
        QRegularExpression(
            R"((propertyName="Configuration Mode" propertyType="listCtrl" propertyValue=")[^"]*)"),
        "\\1dhcp");
    // Proves that the pattern matched. Otherwise the next run would send the list back unedited
    // and the refusal would be missing for an unrelated reason.
    ASSERT_NE(badMode, document);
    // Throws away the log lines of the reading run, so that the next call covers only the refused
    // command.
    received();
    const CliRun refused = dravon({"properties", "02-00-5E-03-00-40", "-s", "3000", "--set", write(badMode)});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains("Configuration Mode: dhcp is not one of: OFF, DHCP, BOOTP"))
        << refused.err.toStdString();
    EXPECT_FALSE(anySet(received()));

    const CliRun set = dravon({"properties", "02-00-5E-03-00-40", "-s", "3000", "--set",
                               write(QString(document).replace("10.1.0.140", "10.1.0.141"))});
    EXPECT_EQ(set.exitCode, 0) << set.err.toStdString();
    const std::vector<std::string> log = received();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        // A find from the back that starts at position 0 is a test for the beginning of the line.
        // The name is searched for in the same line, so address and name must have come in one
        // request.
        return l.rfind("configure 02-00-5E-03-00-40 10.1.0.141 ", 0) == 0 &&
               l.find("name=Pump Station") != std::string::npos;
    })) << "the name stays as the device had it";
}

// Compares ndjson, which writes devices as they are heard, with json, which writes the finished
// list. They come from two scans in which the devices may answer in another order, so the objects
// are matched by MAC address and the index is left out.
TEST_F(CliTargets, StreamedAndWholeJsonAgreeOnEveryDevice)
{
    const auto byMac = [](const QList<QByteArray>& objects) {
        std::map<QString, QJsonObject> devices;
        for (const QByteArray& o : objects) {
            QJsonObject d = QJsonDocument::fromJson(o).object();
            d.remove("index"); // the position in each output
            devices[d["macAddress"].toString()] = d;
        }
        return devices;
    };
    const CliRun whole = dravon({"scan", "-p", "dcp", "-t", "3000", "-f", "json"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    QList<QByteArray> objects;
    for (const auto& v : QJsonDocument::fromJson(whole.out).array())
        objects.append(QJsonDocument(v.toObject()).toJson());
    const CliRun streamed = dravon({"scan", "-p", "dcp", "-t", "3000", "-f", "ndjson"});
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err.toStdString();
    const auto expected = byMac(objects);
    // Two devices of this plant speak DCP, the one with both protocols and the one named routed.
    // With DCP alone each of them gives one entry, so no entry overwrites another in the map.
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected.at("00-0E-CF-03-00-20")["dhcpMode"].toInt(), 1) << "by name";
    // A device streamed before the scan heard every other has no duplicate marks yet (null);
    // once given, they are the whole list's.
    auto stream = byMac(streamed.out.trimmed().split('\n'));
    auto listed = expected;
    ASSERT_EQ(stream.size(), listed.size());
    for (auto& [mac, d] : stream)
        for (const char* mark : {"duplicateIp", "duplicateName"}) {
            // A mark is accepted if it is null or equal to the one in the whole list, and is then
            // removed from both sides. The remaining fields can be compared for equality in a
            // single step below.
            EXPECT_TRUE(d[mark].isNull() || d[mark] == listed[mac][mark]) << mac.toStdString() << " " << mark;
            d.remove(mark);
            listed[mac].remove(mark);
        }
    EXPECT_EQ(stream, listed);
}

TEST_F(CliTargets, AnUnknownAdapterIsNamedWithTheAdaptersThereAre)
{
    const QByteArray port = "dv" + QByteArray::fromStdString(bed->id()) + "s1";
    for (const char* command : {"scan", "export"}) {
        QTemporaryDir dir;
        QStringList args = {command, "-p", "dcp", "-t", "1000", "-i", "nosuch"};
        // The file path is an argument that only export takes, so it goes in right behind the
        // command and before the options.
        if (QLatin1String(command) == QLatin1String("export"))
            args.insert(1, dir.path() + "/Export.csv");
        const CliRun r = dravon(args);
        EXPECT_EQ(r.exitCode, 3) << command;
        EXPECT_TRUE(r.err.contains("no DCP adapter named nosuch")) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(port)) << r.err.toStdString();
    }
    EXPECT_TRUE(received().empty());
}

TEST_F(Cli, WithoutRawAccessDcpIsUnavailable)
{
    // Starts setpriv, which drops the capability and then runs dravon. Taking net_raw out of the
    // bounding set keeps root from regaining it at exec. The inheritable set has to be cleared
    // too, because inheritable capabilities pass an exec by root without regard to the bounding
    // set.
    QProcess p;
    p.start("setpriv", {"--inh-caps=-all", "--bounding-set=-net_raw", "--", QStringLiteral(DRAVON_CLI_PATH),
                        "scan", "-p", "dcp", "-t", "500"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 5);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains("cap_net_raw") || err.contains("CAP_NET_RAW")) << err.toStdString();
    // Adds up both wordings, so the message may use either of them but must not appear a second
    // time in the other.
    EXPECT_EQ(err.count("unavailable") + err.count("not available"), 1) << "said once: " << err.toStdString();
    EXPECT_FALSE(err.contains("<program>")) << err.toStdString();

    // The adapters are listed all the same, with what DCP would use once it may.
    QProcess adapters;
    adapters.start("setpriv", {"--inh-caps=-all", "--bounding-set=-net_raw", "--",
                               QStringLiteral(DRAVON_CLI_PATH), "adapters"});
    ASSERT_TRUE(adapters.waitForFinished(60000));
    EXPECT_EQ(adapters.exitCode(), 5);
    const QByteArray listed = adapters.readAllStandardOutput();
    EXPECT_TRUE(listed.contains("* dv" + QByteArray::fromStdString(bed->id()) + "s1"))
        << listed.toStdString();
}

// Uses no fixture, so it needs neither a bed nor its devices. The cases must end with exit code 2
// and leave standard output empty, so a script that reads the output never takes an error text for
// data. The value 600001 is the first one above the allowed range.
TEST(CliUsage, BadInputIsAUsageErrorWithoutTouchingTheNetwork)
{
    const struct {
        QStringList args;
        const char* message;
    } cases[] = {
        {{"set-ip", "00-11-22-33-44", "10.0.0.1", "255.0.0.0"}, "not a MAC or IPv4 address"},
        {{"set-ip", "00-11-22-33-44-55", "10.0.0.256", "255.0.0.0"}, "not an IPv4 address: 10.0.0.256"},
        {{"dhcp", "00-11-22-33-44-55", "client-id"}, "client-id takes the CLIENT-ID"},
        {{"scan", "-f", "yaml"}, "unknown format"},
        {{"scan", "-p", "dcp,v3"}, "--protocols"},
        {{"frobnicate"}, "unknown command"},
        {{"--lang", "fr", "scan"}, "--lang takes en or de"},
        {{"--lang=fr", "scan"}, "--lang takes en or de: fr"},
        {{"--bogus", "scan"}, "unknown option before the command: --bogus"},
        {{}, "no command given"},
        {{"plan"}, "plan takes apply, diff or template"},
        {{"plan", "remove", "p.csv"}, "plan takes apply, diff or template: remove"},
        {{"plan", "apply"}, "wrong number of arguments"},
        {{"plan", "apply", "a.csv", "b.csv"}, "wrong number of arguments"},
        {{"plan", "diff", "base.json", "--dry-run"}, "--dry-run and -s belong to plan apply"},
        {{"plan", "template", "-s", "3000"}, "--dry-run and -s belong to plan apply"},
        {{"plan", "apply", "p.csv", "-p", "dcp,v3"}, "--protocols takes a list of dcp, v1, v2: dcp,v3"},
        {{"plan", "apply", "p.csv", "-t", "600001"}, "--timeout takes milliseconds from 0 to 600000: 600001"},
        {{"plan", "apply", "p.csv", "-s", "soon"}, "--scan-time takes milliseconds from 0 to 600000: soon"},
        {{"plan", "apply", "p.csv", "-f", "csv"}, "unknown format: csv"},
        {{"plan", "template", "-f", "table"}, "unknown format: table"},
        {{"plan", "apply", "p.csv", "--bogus"}, "Unknown option 'bogus'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = dravon(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
    }
    // With --lang de every text of the command line is German.
    const struct {
        QStringList args;
        const char* text;
        bool onStdout;
    } german[] = {
        {{"--lang", "de", "set-ip", "zz", "1.2.3.4", "1.2.3.4"}, "keine MAC- oder IPv4-Adresse", false},
        {{"--lang", "de", "set-ip", "00-11-22-33-44-55", "10.1.0.0", "255.255.255.0"},
         "ist die Netzadresse",
         false},
        {{"--lang", "de", "scan", "--bogus"}, "unbekannte Option: 'bogus'", false},
        {{"--lang", "de", "frobnicate"}, "unbekannter Befehl: frobnicate", false},
        {{"--lang", "de", "--help"}, "Aufruf: dravon [--lang en|de] BEFEHL", true},
        {{"--lang", "de", "set-ip", "--help"},
         "Ohne GATEWAY beh\u00e4lt ein DCP-Ger\u00e4t sein bisheriges Gateway",
         true},
    };
    for (const auto& c : german) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun r = dravon(c.args);
        // Help goes to standard output because it was asked for, and errors go to standard error,
        // so the case says which stream holds its text.
        EXPECT_TRUE((c.onStdout ? r.out : r.err).contains(c.text))
            << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
        // Looks for the English hint that could follow an error, which would show that one part of
        // the message was left untranslated.
        EXPECT_FALSE(r.err.contains("try 'dravon --help'"));
    }
    const CliRun help = dravon({"set-ip", "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.startsWith("Usage: dravon set-ip TARGET IP MASK [GATEWAY]"));
    // Also covers --lang joined to its value by an equals sign. The version line is the same in
    // every language.
    const CliRun version = dravon({"--lang=de", "--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QByteArray("dravon " DRAVON_VERSION_TEXT "\n"));
}

// The language option belongs to the program and not to the scan, so it has to stand before the
// command. The number of devices found goes to standard error, which keeps it out of the table.
TEST_F(Cli, GermanTexts)
{
    const CliRun r = dravon(QStringList{"--lang", "de"} + kScan);
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_TRUE(r.out.startsWith("MAC Adresse")) << r.out.toStdString();
    EXPECT_TRUE(r.err.contains("6 Geräte gefunden"));
}

} // namespace

namespace
{

// Devices that fail in the ways a request can fail.
const char* kFaultPlant = R"(
[device]
protocols = dcp
mac = 00-0E-CF-03-00-01
ip = 10.1.0.160
gateway = 10.1.0.1
station-name = healthy
dhcp = none
[device]
protocols = dcp
mac = 00-0E-CF-03-00-02
ip = 10.1.0.161
station-name = refuses
dhcp = none
block-error = 3
[device]
protocols = dcp
mac = 00-0E-CF-03-00-03
ip = 10.1.0.162
station-name = mute
dhcp = none
fault = mute
[device]
protocols = dcp
mac = 00-0E-CF-03-00-04
ip = 10.1.0.163
station-name = leased
dhcp = mac
ip-by-dhcp = 1
[device]
protocols = v2
mac = 02-00-5E-03-00-40
serial = 6101
ip = 10.1.0.170
name = pump
[device]
protocols = v2
mac = 02-00-5E-03-00-41
serial = 6102
ip = 10.1.0.171
name = deaf-pump
fault = big-signal
[device]
mac = 02-00-5E-03-00-50
serial = 7001
ip = 10.1.0.180
name = Press
)";

class CliFaults : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kFaultPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
    }
    void TearDown() override { bed.reset(); }
    // Counts the lines equal to the given one over the whole life of the bed. Unlike received() in
    // CliTargets it has no mark to move, so a count keeps earlier runs in it.
    int logCount(const std::string& line) const
    {
        const auto log = bed->simLog(0);
        return static_cast<int>(std::count(log.begin(), log.end(), line));
    }
    std::unique_ptr<TestBed> bed;
};

// DCP answers spread over 2.55 s.
const QStringList kDcpFirst = {"-p", "dcp", "-s", "3000"};
const QStringList kV2First = {"-p", "v2", "-s", "1500"};

// Runs dravon with its output discarded, sends it the signal after delayMs, and returns the
// raw wait status.
int runAndSignal(const QStringList& args, int delayMs, int signal)
{
    // The strings must all be in place before pointers to them are taken. Adding another could
    // move the vector's storage and leave the pointers dangling. The list ends with a null
    // pointer, as posix_spawn requires.
    std::vector<std::string> words{DRAVON_CLI_PATH};
    for (const QString& a : args)
        words.push_back(a.toStdString());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return -1;
    // The child may be done before the delay is over. It then stays a zombie until waitpid
    // collects it, so its process id cannot have passed to another process and the signal cannot
    // hit a stranger.
    QThread::msleep(static_cast<unsigned long>(delayMs));
    ::kill(pid, signal);
    int status = 0;
    (void)waitpid(pid, &status, 0);
    return status;
}

} // namespace

// Tells a device that answers with an error from one that does not answer: the first gives exit
// code 1 and 0x80048004, the second exit code 4 and 0x80048001. The mute device is still found by
// the scan, or the code would be 3.
TEST_F(CliFaults, ResetGivesTheDevicesCodeOrTheTimeOut)
{
    const CliRun refused = runDravon(QStringList{"reset", "00-0E-CF-03-00-02"} + kDcpFirst);
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains("0x80048004")) << refused.err.toStdString();
    const CliRun silent = runDravon(QStringList{"reset", "00-0E-CF-03-00-03", "-t", "500"} + kDcpFirst);
    EXPECT_EQ(silent.exitCode, 4) << silent.err.toStdString();
    EXPECT_TRUE(silent.err.contains("0x80048001")) << silent.err.toStdString();
}

// The healthy pump shows one signal in its log and exit code 0. The other is found as well but
// gives no answer that fits, so the command ends with the time-out of 800 ms.
TEST_F(CliFaults, AV2SignalWaitsForTheDevicesAnswer)
{
    const CliRun done = runDravon(QStringList{"signal", "02-00-5E-03-00-40"} + kV2First);
    EXPECT_EQ(done.exitCode, 0) << done.err.toStdString();
    EXPECT_EQ(logCount("signal-v2 02-00-5E-03-00-40"), 1);
    const CliRun deaf = runDravon(QStringList{"signal", "02-00-5E-03-00-41", "-t", "800"} + kV2First);
    EXPECT_EQ(deaf.exitCode, 4) << deaf.err.toStdString();
}

// The first run asks for just what the device has and sends nothing, so the count stays 0. The
// same values without --temporary must go out, since that request also has to store them, and the
// count becomes 1. The order matters because the counts add up over the test.
TEST_F(CliFaults, OnlyATemporaryRequestForTheSameStaticAddressIsSkipped)
{
    const QStringList same = {"set-ip", "00-0E-CF-03-00-01", "10.1.0.160", "255.255.255.0", "10.1.0.1"};
    const CliRun temporary = runDravon(same + QStringList{"--temporary"} + kDcpFirst);
    EXPECT_EQ(temporary.exitCode, 0) << temporary.err.toStdString();
    EXPECT_EQ(temporary.out, "00-0E-CF-03-00-01: unchanged, nothing sent\n");
    EXPECT_EQ(logCount("dcp-set-ip 00-0E-CF-03-00-01 10.1.0.160 255.255.255.0 10.1.0.1"), 0);
    const CliRun permanent = runDravon(same + kDcpFirst);
    EXPECT_EQ(permanent.exitCode, 0) << permanent.err.toStdString();
    EXPECT_EQ(logCount("dcp-set-ip 00-0E-CF-03-00-01 10.1.0.160 255.255.255.0 10.1.0.1"), 1);
    // An address from a DHCP server becomes a static one: that is a change.
    const CliRun leased = runDravon(
        QStringList{"set-ip", "00-0E-CF-03-00-04", "10.1.0.163", "255.255.255.0", "0.0.0.0", "--temporary"} +
        kDcpFirst);
    EXPECT_EQ(leased.exitCode, 0) << leased.err.toStdString();
    EXPECT_EQ(logCount("dcp-set-ip 00-0E-CF-03-00-04 10.1.0.163 255.255.255.0 0.0.0.0"), 1);
}

TEST_F(CliFaults, AScanThatCannotRunSaysWhyAndExitsFive)
{
    QProcess p;
    p.start("setpriv", {"--inh-caps=-all", "--bounding-set=-net_raw", "--", QStringLiteral(DRAVON_CLI_PATH),
                        "scan", "-p", "v1", "-t", "500", "-f", "json"});
    ASSERT_TRUE(p.waitForFinished(60000));
    EXPECT_EQ(p.exitCode(), 5);
    const QByteArray err = p.readAllStandardError();
    EXPECT_TRUE(err.contains("the Vintrel scan could not run")) << err.toStdString();
    EXPECT_TRUE(err.contains("CAP_NET_RAW") && err.contains("setcap cap_net_raw+ep")) << err.toStdString();

    // Another program holds the identification protocol's port.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(25384);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof(any)), 0);
    const CliRun held = runDravon({"scan", "-p", "v1", "-t", "500"});
    EXPECT_EQ(held.exitCode, 5);
    EXPECT_TRUE(held.err.contains("UDP port 25384 is held by another program")) << held.err.toStdString();
    // The protocols that could run still list their devices.
    // A requested protocol that could not run still makes the list short: exit 5.
    const CliRun partly = runDravon({"scan", "-p", "v1,dcp", "-t", "3000", "-f", "json"});
    EXPECT_EQ(partly.exitCode, 5) << partly.err.toStdString();
    EXPECT_TRUE(partly.err.contains("the Vintrel scan could not run")) << partly.err.toStdString();
    // Four devices of the plant speak DCP. The mute one counts, since it does answer a scan, and
    // the one that speaks V1 is missing because its scan could not run.
    EXPECT_EQ(QJsonDocument::fromJson(partly.out).array().size(), 4);
    ::close(holder);
}

// Repeats one command fifty times and sends the signal a little later each time, switching between
// SIGINT and SIGTERM.
TEST_F(CliFaults, InterruptedAtAnyMomentTheProgramEndsWithoutACrash)
{
    // A V2 scan, then a V2 signal that never gets a fitting answer: signals land during the
    // scan, the request and the way out.
    const QStringList args = QStringList{"signal", "02-00-5E-03-00-41", "-t", "500", "-p", "v2", "-s", "600"};
    for (int run = 0; run < 50; ++run) {
        const int signal = run % 2 ? SIGTERM : SIGINT;
        // The delays go from 100 ms to 100 + 49 * 27 = 1423 ms. The scan and the time-out together
        // take 600 + 500 = 1100 ms, so the last runs signal a program that is about to end or
        // already has.
        const int status = runAndSignal(args, 100 + run * 27, signal);
        SCOPED_TRACE(run);
        ASSERT_NE(status, -1);
        // The program may be killed by the signal before its handler is in place. Death by any
        // other signal, such as a segmentation fault, is a crash and fails here.
        if (WIFSIGNALED(status)) {
            // Only the signal itself, when it came before the program could take it.
            EXPECT_EQ(WTERMSIG(status), signal);
            continue;
        }
        ASSERT_TRUE(WIFEXITED(status));
        const int code = WEXITSTATUS(status);
        // Interrupted, or done before the signal: the request's time-out, or on a machine too
        // loaded to hear the device within the scan, not found. Never a sanitizer's exit code.
        EXPECT_TRUE(code == 128 + signal || code == 4 || code == 3) << code;
    }
}
