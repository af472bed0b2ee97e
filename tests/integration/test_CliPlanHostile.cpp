// Templates and plans of plants built to be unlucky: device names that only differ on the wire
// or that begin and end with blanks and line breaks, Identify answers without a whole IP block,
// a device that takes a name and refuses an address, requests cut short by Ctrl-C; and the one
// way to take an address away.
#include "CliRun.h"
#include "DcpHelpers.h"
#include "TestBed.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <map>
#include <set>

#include <signal.h>

using namespace dravon::test;

namespace
{

// Every name is a station-name of the emulator's config: \xNN is that byte.
const char* kHostilePlant = R"(
log-get = yes
[device]
protocols = dcp
mac = 00-0E-CF-06-00-01
ip = 10.1.0.31
station-name = \x0d\x0acr
[device]
protocols = dcp
mac = 00-0E-CF-06-00-02
ip = 10.1.0.32
station-name = \x09TAB-1
[device]
protocols = dcp
mac = 00-0E-CF-06-00-03
ip = 10.1.0.33
station-name = name\x20
[device]
protocols = dcp
mac = 00-0E-CF-06-00-04
ip = 10.1.0.34
station-name = xn--mnchen-3ya
[device]
protocols = dcp
mac = 00-0E-CF-06-00-05
ip = 10.1.0.35
station-name = m\xc3\xbcnchen
[device]
protocols = dcp
mac = 00-0E-CF-06-00-06
ip = 10.1.0.36
station-name = m\xfcnchen
[device]
protocols = dcp
mac = 00-0E-CF-06-00-07
ip = 10.1.0.37
station-name = xn--invalid-
[device]
protocols = dcp
mac = 00-0E-CF-06-00-08
ip = 10.1.0.38
station-name = invalid
[device]
protocols = dcp
mac = 00-0E-CF-06-00-09
ip = 10.1.0.39
station-name = x\x1b[31mred
[device]
protocols = dcp
mac = 00-0E-CF-06-00-0A
ip = 10.1.0.40
gateway = 10.1.0.1
station-name = cut
fault = cut-ip
[device]
protocols = dcp
mac = 00-0E-CF-06-00-0B
ip = 10.1.0.41
station-name = gone
fault = no-ip
)";

// How each name shows, everywhere a person or a plan reads it.
const std::map<QString, QString> kShown = {
    {"00-0E-CF-06-00-01", "\\x0d\\x0acr"},
    {"00-0E-CF-06-00-02", "\\x09TAB-1"},
    {"00-0E-CF-06-00-03", "name "},
    {"00-0E-CF-06-00-04", QString::fromUtf8("m\xC3\xBCnchen")},
    {"00-0E-CF-06-00-05", "m\\xc3\\xbcnchen"},
    {"00-0E-CF-06-00-06", "m\\xfcnchen"},
    {"00-0E-CF-06-00-07", "xn--invalid-"},
    {"00-0E-CF-06-00-08", "invalid"},
    {"00-0E-CF-06-00-09", "x\\x1b[31mred"},
    {"00-0E-CF-06-00-0A", "cut"},
    {"00-0E-CF-06-00-0B", "gone"},
};

// What the emulator received beyond scans (Identify requests and a scan's DHCP queries).
std::vector<std::string> sent(const TestBed& bed)
{
    // Unlike a count since the last call, this covers the bed's whole life. An empty result after
    // several commands therefore speaks for each of them.
    std::vector<std::string> lines;
    for (const std::string& line : bed.simLog(0)) {
        // "dcp-get " is 8 characters and a MAC 17, so what was asked for starts at 25. Only a Get
        // for 3/61 alone is dropped; a Get with other blocks stays in the result. The size check
        // comes first because substr throws if the line is shorter than 25.
        const bool dhcpQuery =
            line.rfind("dcp-get ", 0) == 0 && line.size() > 25 && line.substr(25) == " 3/61";
        // Tested at the start of the line, so a Set whose name happens to contain "identify" would
        // still count.
        if (line.rfind("dcp-identify", 0) != 0 && line.rfind("identify", 0) != 0 && !dhcpQuery)
            lines.push_back(line);
    }
    return lines;
}

// A file that cannot be opened reads as empty, which makes the callers' contains() checks fail
// rather than pass.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Puts the full six-column header in front, so `rows` must have five commas per line and end in a
// line break. The file is closed on return, before dravon reads it.
QString writePlan(const QTemporaryDir& dir, const char* name, const QByteArray& rows)
{
    QFile file(dir.path() + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write("mac,name,ip,mask,gateway,temporary\n" + rows);
    return file.fileName();
}

// Rows with the same key value overwrite each other, so a size of eleven also shows that no device
// came twice. Unreadable JSON gives an empty map.
std::map<QString, QJsonObject> byMac(const QByteArray& json, const char* key)
{
    std::map<QString, QJsonObject> rows;
    for (const auto& v : QJsonDocument::fromJson(json).array())
        rows[v.toObject()[key].toString()] = v.toObject();
    return rows;
}

} // namespace

// Looks at one plant through the table, the German table and JSON. The names must be told apart in
// each view, and an address the answer left out must not turn into a made-up one.
TEST(CliHostilePlant, NamesThatDifferOnTheWireShowApartAndAnAddressNotCarriedIsUnknown)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {kHostilePlant});
    ASSERT_TRUE(bed.ok()) << bed.error();
    const CliRun table = runDravon({"scan", "-p", "dcp", "-t", "3000"});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    // The first device's name starts with a carriage return and a line feed. Printed raw it would
    // add a line, and the count would be 13.
    EXPECT_EQ(table.out.count('\n'), 12) << "a header and eleven devices, no line of a device's own";
    // Bytes from 0x80 up are allowed, as the UTF-8 for ü in device 04 needs them. The cast matters
    // where char is signed: 0xC3 would be negative and fail the comparison with 0x20.
    for (const char c : table.out)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
            << table.out.toStdString();
    // Devices 04, 05 and 06 are three ways to write münchen, and xn--invalid- stands next to
    // invalid. Were two of them shown alike, a reader would see a duplicate that is none on the
    // wire.
    EXPECT_FALSE(table.out.contains("used more than once")) << "no duplicate a person cannot see\n"
                                                            << table.out.toStdString();
    // Only asks that MAC and name both occur somewhere in the table. The JSON check below ties
    // each name to its device.
    for (const auto& [mac, name] : kShown)
        EXPECT_TRUE(table.out.contains((mac + "  DCP").toUtf8()) && table.out.contains(name.toUtf8()))
            << name.toStdString() << " in\n"
            << table.out.toStdString();
    // The question mark stands in the address column, right after the protocol.
    for (const char* mac : {"00-0E-CF-06-00-0A  DCP       ?  ", "00-0E-CF-06-00-0B  DCP       ?  "})
        EXPECT_TRUE(table.out.contains(mac)) << mac << " in\n" << table.out.toStdString();

    // The pattern allows any number of blanks between columns, since translated headers may change
    // their width.
    const CliRun german = runDravon({"--lang", "de", "scan", "-p", "dcp", "-t", "3000"});
    EXPECT_TRUE(
        QString::fromUtf8(german.out).contains(QRegularExpression("\n00-0E-CF-06-00-0A +DCP +\\? +cut ")))
        << german.out.toStdString();

    const CliRun json = runDravon({"scan", "-p", "dcp", "-t", "3000", "-f", "json"});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const auto devices = byMac(json.out, "macAddress");
    ASSERT_EQ(devices.size(), 11u) << json.out.toStdString();
    // Same expected strings as for the table, so both outputs must use one way of showing a name.
    for (const auto& [mac, name] : kShown)
        EXPECT_EQ(devices.at(mac)["deviceName"].toString(), name) << mac.toStdString();
    for (const char* mac : {"00-0E-CF-06-00-0A", "00-0E-CF-06-00-0B"})
        for (const char* key : {"ipAddress", "subnetMask", "gateway"})
            EXPECT_TRUE(devices.at(mac)[key].isNull()) << mac << " " << key << ": " << json.out.toStdString();
    // The control: a device without a fault keeps its address in the same output.
    EXPECT_EQ(devices.at("00-0E-CF-06-00-09")["ipAddress"].toString(), "10.1.0.39");
}

// The round trip: scan to file, file back to plan, plan against the same plant. Any loss on the
// way, such as a trimmed blank or an escape read back literally, would show as a planned change
// and then as a Set.
TEST(CliHostilePlant, AnUneditedTemplateAppliedSendsNothingWhateverTheNamesAndAddressesAre)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {kHostilePlant});
    ASSERT_TRUE(bed.ok()) << bed.error();
    QTemporaryDir dir;
    // Both formats run against one bed. That works because neither is supposed to change anything.
    for (const char* file : {"plant.csv", "plant.json"}) {
        SCOPED_TRACE(file);
        const QString plan = dir.path() + "/" + file;
        const CliRun made = runDravon({"plan", "template", plan, "-p", "dcp", "-t", "3000"});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        const QByteArray written = readAll(plan);
        // These strings are CSV lines, so they are only looked for in that format; the JSON plan
        // is judged by the runs below.
        if (QByteArray(file).endsWith(".csv")) {
            // An address the answer did not carry is an empty cell, never 0.0.0.0.
            EXPECT_TRUE(written.contains("\n00-0E-CF-06-00-0A,cut,,,,\n")) << written.toStdString();
            EXPECT_TRUE(written.contains("\n00-0E-CF-06-00-0B,gone,,,,\n")) << written.toStdString();
            EXPECT_TRUE(written.contains("\n00-0E-CF-06-00-03,name ,10.1.0.33,")) << written.toStdString();
        }

        // The dry run goes first. If it planned a change, it fails before the real run could alter
        // the plant.
        for (const bool dry : {true, false}) {
            QStringList args{"plan", "apply", plan, "-p", "dcp", "-s", "3000", "-f", "json"};
            if (dry)
                args << "--dry-run";
            const CliRun applied = runDravon(args);
            EXPECT_EQ(applied.exitCode, 0) << applied.out.toStdString() << applied.err.toStdString();
            EXPECT_TRUE(applied.err.contains("11 rows: 11 unchanged")) << applied.err.toStdString();
            const auto rows = byMac(applied.out, "macAddress");
            EXPECT_EQ(rows.size(), 11u) << applied.out.toStdString();
        }
        // Checked after both runs, and again for the second file with the log of the first still
        // in it.
        EXPECT_EQ(sent(bed), std::vector<std::string>{}) << "nothing but scans";
    }
    // The names read back as the devices hold them: a scan of the plant now is the one before.
    const CliRun after = runDravon({"scan", "-p", "dcp", "-t", "3000", "-f", "json"});
    // A MAC that is not in the scan reads as an empty name through operator[] and so fails the
    // comparison.
    for (const auto& [mac, name] : kShown)
        EXPECT_EQ(byMac(after.out, "macAddress")[mac]["deviceName"].toString(), name) << mac.toStdString();
}

// Only the three names with blanks or control characters at an edge. A reader that trimmed the
// cell "name " would compare "name" with the device's "name " and send a rename nobody asked for.
TEST(CliHostilePlant, NamesThatBeginOrEndWithBlanksAndLineBreaksReadBackAsTheyWere)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {R"(
[device]
protocols = dcp
mac = 00-0E-CF-06-04-01
ip = 10.1.0.31
station-name = \x0d\x0acr
[device]
protocols = dcp
mac = 00-0E-CF-06-04-02
ip = 10.1.0.32
station-name = \x09TAB-1
[device]
protocols = dcp
mac = 00-0E-CF-06-04-03
ip = 10.1.0.33
station-name = name\x20
)"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    QTemporaryDir dir;
    for (const char* file : {"blanks.csv", "blanks.json"}) {
        const QString plan = dir.path() + "/" + file;
        ASSERT_EQ(runDravon({"plan", "template", plan, "-p", "dcp", "-t", "3000"}).exitCode, 0) << file;
        // Without JSON this time; the summary on stderr and the emulator's log are the evidence.
        const CliRun applied = runDravon({"plan", "apply", plan, "-p", "dcp", "-s", "3000"});
        EXPECT_EQ(applied.exitCode, 0) << file << applied.out.toStdString() << applied.err.toStdString();
        EXPECT_TRUE(applied.err.contains("3 rows: 3 unchanged")) << file << applied.err.toStdString();
        EXPECT_EQ(sent(bed), std::vector<std::string>{}) << file << ": no name was set";
    }
}

// Two beds play one device at two moments: first with its IP block cut, then answering in full.
// The plan written in the first must not carry anything that reads as a change in the second.
TEST(CliHostilePlant, ATemplateOfAnAddressNotCarriedAppliedLaterToTheDeviceAnsweringNormallySendsNothing)
{
    DRAVON_REQUIRE_ROOT();
    const char* device = R"(
[device]
protocols = dcp
mac = 00-0E-CF-06-03-01
ip = 10.1.0.17
gateway = 10.1.0.1
station-name = drive-1
)";
    QTemporaryDir dir;
    const QString plan = dir.path() + "/plant.csv";
    {
        // The device text ends with a line break, so the appended fault becomes one more key of
        // the same device section. Everything else stays identical to the second bed.
        std::vector<std::string> configs(1, device);
        configs[0] += "fault = cut-ip\n";
        TestBed cut(2, configs);
        ASSERT_TRUE(cut.ok()) << cut.error();
        const CliRun made = runDravon({"plan", "template", plan, "-p", "dcp", "-t", "3000"});
        ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
        EXPECT_TRUE(readAll(plan).contains("\n00-0E-CF-06-03-01,drive-1,,,,\n"))
            << readAll(plan).toStdString();
        // Nor does a command send a gateway the answer did not carry on the device's behalf.
        const CliRun kept = runDravon({"set-ip", "00-0E-CF-06-03-01", "10.1.0.18", "255.255.255.0"});
        // The command gives no gateway, so the device's own would have to go into the request. As
        // that is unknown, the command ends with 2 instead of sending a guess.
        EXPECT_EQ(kept.exitCode, 2) << kept.err.toStdString();
        EXPECT_TRUE(kept.err.contains("the device's answer did not carry its gateway"))
            << kept.err.toStdString();
        EXPECT_EQ(sent(cut), std::vector<std::string>{});
    }
    // The first bed ended with the block above, so only this one answers for the MAC. The device
    // now reports 10.1.0.17.
    TestBed normal(2, {device});
    ASSERT_TRUE(normal.ok()) << normal.error();
    const CliRun applied = runDravon({"plan", "apply", plan, "-p", "dcp", "-s", "3000"});
    EXPECT_EQ(applied.exitCode, 0) << applied.out.toStdString() << applied.err.toStdString();
    // The row has empty address cells, which ask for nothing, and a name that already matches.
    EXPECT_TRUE(applied.err.contains("1 rows: 1 unchanged")) << applied.err.toStdString();
    EXPECT_EQ(sent(normal), std::vector<std::string>{}) << "the address stays as it is";
}

namespace
{

// One device that can lose its address and one of a kind that cannot. The DCP device has a
// gateway, so that taking the address away has three values to clear.
const char* kRemovePlant = R"(
[device]
protocols = dcp
mac = 00-0E-CF-06-01-01
ip = 10.1.0.51
gateway = 10.1.0.1
station-name = keeper
[device]
protocols = v1
mac = 02-00-5E-06-01-02
serial = 6102
ip = 10.1.0.52
name = Gate
)";

} // namespace

// Goes from refused commands to a refused plan and then to a removal that works. The order lets
// the log be checked as empty first and as one exact line afterwards.
TEST(CliRemoveAddress, NoAddressBreaksTheMaskRuleAndOnlyRemoveTakesTheAddressAway)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {kRemovePlant});
    ASSERT_TRUE(bed.ok()) << bed.error();
    QTemporaryDir dir;
    // The first two ask for zeros as plain values, which the mask rule stops for both kinds. The
    // others use --remove where it does not apply: on a V1 device, and together with values.
    const struct {
        const char* row;
        QStringList args;
        const char* message;
    } refused[] = {
        {"0.0.0.0/0.0.0.0 to a DCP device",
         {"set-ip", "00-0E-CF-06-01-01", "0.0.0.0", "0.0.0.0"},
         "not a valid subnet mask"},
        {"0.0.0.0/0.0.0.0 to a V1 device",
         {"set-ip", "02-00-5E-06-01-02", "0.0.0.0", "0.0.0.0"},
         "not a valid subnet mask"},
        {"remove from a V1 device",
         {"set-ip", "02-00-5E-06-01-02", "--remove"},
         "Vintrel devices always hold an address"},
        {"remove with values",
         {"set-ip", "00-0E-CF-06-01-01", "10.1.0.60", "255.255.255.0", "--remove"},
         "--remove takes the whole address away"},
    };
    for (const auto& c : refused) {
        const CliRun r = runDravon(c.args + QStringList{"-s", "3000"});
        // 2 stands for a request turned down before sending, as against 1 when a device refuses.
        EXPECT_EQ(r.exitCode, 2) << c.row << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << c.row << ": " << r.err.toStdString();
    }
    EXPECT_EQ(sent(bed), std::vector<std::string>{}) << "nothing was sent";

    // A plan's dry run says what its apply does.
    const QString zeros = writePlan(dir, "zeros.csv", "00-0E-CF-06-01-01,,0.0.0.0,0.0.0.0,0.0.0.0,\n");
    // The same expectations serve both passes, so a dry run that promised more than the apply does
    // would fail here.
    for (const bool dry : {true, false}) {
        QStringList args{"plan", "apply", zeros, "-s", "3000", "-f", "json"};
        if (dry)
            args << "--dry-run";
        const CliRun r = runDravon(args);
        EXPECT_EQ(r.exitCode, 2) << r.out.toStdString() << r.err.toStdString();
        const QJsonObject row = QJsonDocument::fromJson(r.out).array()[0].toObject();
        EXPECT_EQ(row["result"].toString(), "failed") << r.out.toStdString();
        // The error starts with the field at fault: the mask, not the address.
        EXPECT_TRUE(row["error"].toString().startsWith("mask: not a valid subnet mask"))
            << r.out.toStdString();
    }
    EXPECT_EQ(sent(bed), std::vector<std::string>{});

    // The word `remove` goes in the ip cell, with mask and gateway left empty. The second row is
    // not allowed and must not hold back the first.
    const QString remove =
        writePlan(dir, "remove.csv", "00-0E-CF-06-01-01,,remove,,,\n02-00-5E-06-01-02,,remove,,,\n");
    const CliRun dry = runDravon({"plan", "apply", remove, "-s", "3000", "--dry-run"});
    // The V1 row sets the exit code even though the DCP row is a valid change.
    EXPECT_EQ(dry.exitCode, 2) << dry.out.toStdString() << dry.err.toStdString();
    EXPECT_TRUE(
        QString::fromUtf8(dry.out).contains(QRegularExpression(" change +ip +10\\.1\\.0\\.51 +remove\n")))
        << dry.out.toStdString();
    EXPECT_TRUE(dry.out.contains("ip: Vintrel devices always hold an address")) << dry.out.toStdString();
    const CliRun applied = runDravon({"plan", "apply", remove, "-s", "3000", "-f", "json"});
    EXPECT_EQ(applied.exitCode, 2) << applied.out.toStdString() << applied.err.toStdString();
    // Not const, since operator[] is used on the map.
    auto rows = byMac(applied.out, "macAddress");
    EXPECT_EQ(rows["00-0E-CF-06-01-01"]["result"].toString(), "ok") << applied.out.toStdString();
    // The plan speaks of "remove", not of the zeros that go out on the wire.
    EXPECT_EQ(rows["00-0E-CF-06-01-01"]["changes"][0]["planned"].toString(), "remove");
    EXPECT_EQ(rows["00-0E-CF-06-01-01"]["outcomes"][0]["outcome"].toString(), "taken");
    EXPECT_EQ(rows["02-00-5E-06-01-02"]["result"].toString(), "failed");
    // Compares the whole log since the bed started. One line proves that the refused commands, the
    // zeros plan and the dry run sent nothing, and that the V1 device was left alone.
    EXPECT_EQ(sent(bed), std::vector<std::string>{"dcp-set-ip 00-0E-CF-06-01-01 0.0.0.0 0.0.0.0 0.0.0.0"});

    // Given back, and taken away on the command line.
    ASSERT_EQ(runDravon({"set-ip", "00-0E-CF-06-01-01", "10.1.0.51", "255.255.255.0", "10.1.0.1"}).exitCode,
              0);
    // The command before gave the address back, so there is again one to remove.
    const CliRun removed = runDravon({"set-ip", "00-0E-CF-06-01-01", "--remove"});
    EXPECT_EQ(removed.exitCode, 0) << removed.err.toStdString();
    EXPECT_EQ(removed.out, "00-0E-CF-06-01-01: address removed (0.0.0.0/0.0.0.0)\n");
    EXPECT_EQ(bedLogCount(bed, 0, "dcp-set-ip 00-0E-CF-06-01-01 0.0.0.0 0.0.0.0 0.0.0.0"), 2);
}

namespace
{

// The first device answers 2000 ms late, which leaves time to interrupt a request that is already
// logged. The second takes a name but refuses an address, so one plan row can end half done.
const char* kSlowPlant = R"(
log-get = yes
[device]
protocols = dcp
mac = 00-0E-CF-06-02-01
ip = 10.1.0.61
gateway = 10.1.0.1
station-name = slow-old
fault = late
late-ms = 2000
[device]
protocols = dcp
mac = 00-0E-CF-06-02-02
ip = 10.1.0.62
station-name = half-old
ip-block-error = 3
)";

// Runs dravon and sends the signal once the emulator has logged a line that starts with `when`.
CliRun runSignalled(const TestBed& bed, const QStringList& args, const std::string& when, int signal)
{
    // The log keeps the lines of earlier cases, so the wait is for the count to rise. Two cases
    // below use the same prefix; looking for mere presence would fire the second signal at once.
    const int before = bedLogCount(bed, 0, when);
    QProcess p;
    p.start(QStringLiteral(DRAVON_CLI_PATH), args);
    p.waitForStarted();
    // Polls every 10 ms for 1500 rounds, at least 15 s. If the line never comes the signal goes
    // out anyway, and the caller's checks on exit code and text decide.
    for (int i = 0; i < 1500 && bedLogCount(bed, 0, when) == before; ++i)
        QThread::msleep(10);
    ::kill(static_cast<pid_t>(p.processId()), signal);
    // Returned as it is, with no output, if the process has not ended 60 s after the signal.
    CliRun r;
    if (!p.waitForFinished(60000))
        return r;
    // QProcess gives a meaningful exit code only for a process that ended by itself. The expected
    // 130 and 143 therefore need dravon to catch the signal and exit, not die from it.
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

} // namespace

TEST(CliChangeOutcomes, ARequestCutShortByASignalSaysThatItWentOut)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {kSlowPlant});
    ASSERT_TRUE(bed.ok()) << bed.error();
    // `when` is the start of the log line that shows the request has arrived, so the signal falls
    // between request and answer. The exit codes are 128 plus the signal number: 128 + 2 = 130 and
    // 128 + 15 = 143.
    const struct {
        const char* row;
        QStringList args;
        std::string when;
        int signal;
        int exitCode;
        const char* said;
    } cases[] = {
        {"set-ip, Ctrl-C",
         {"set-ip", "00-0E-CF-06-02-01", "10.1.0.71", "255.255.255.0"},
         "dcp-set-ip 00-0E-CF-06-02-01",
         SIGINT,
         130,
         "00-0E-CF-06-02-01: address sent, no answer: the device may have taken it"},
        {"set-ip, SIGTERM",
         {"set-ip", "00-0E-CF-06-02-01", "10.1.0.72", "255.255.255.0"},
         "dcp-set-ip 00-0E-CF-06-02-01",
         SIGTERM,
         143,
         "00-0E-CF-06-02-01: address sent, no answer: the device may have taken it"},
        {"set-name, Ctrl-C",
         {"set-name", "00-0E-CF-06-02-01", "slow-new"},
         "dcp-set-name 00-0E-CF-06-02-01",
         SIGINT,
         130,
         "00-0E-CF-06-02-01: name sent, no answer: the device may have taken it"},
    };
    for (const auto& c : cases) {
        const CliRun r = runSignalled(bed, c.args, c.when, c.signal);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.row << ": " << r.err.toStdString();
        // The message must leave the result open. Calling the change failed would be wrong, since
        // the device got the request.
        EXPECT_TRUE(r.err.contains(c.said)) << c.row << ": " << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("interrupted")) << c.row << ": " << r.err.toStdString();
    }
}

// A row with two changes can stop between them. The test interrupts the slow device in the table
// and in JSON, then lets the other device refuse its second change.
TEST(CliChangeOutcomes, APlanRowNamesExactlyWhatWentOutAndWhatTheDeviceTook)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {kSlowPlant});
    ASSERT_TRUE(bed.ok()) << bed.error();
    QTemporaryDir dir;
    // Name and address in one row; the name goes out first, and the address waits for its answer.
    const QString slow = writePlan(dir, "slow.csv", "00-0E-CF-06-02-01,slow-new,10.1.0.71,,,\n");
    // Interrupted while the name's answer was awaited: the address never went out.
    const CliRun table = runSignalled(bed, {"plan", "apply", slow}, "dcp-set-name 00-0E-CF-06-02-01", SIGINT);
    EXPECT_EQ(table.exitCode, 130) << table.err.toStdString();
    EXPECT_TRUE(table.out.contains(
        " unknown  name slow-old -> slow-new: sent, no answer; ip 10.1.0.61 -> 10.1.0.71: not sent\n"))
        << table.out.toStdString();
    // The device took that name when the Set came; its answer only comes late.
    const QString slower = writePlan(dir, "slower.csv", "00-0E-CF-06-02-01,slow-newer,10.1.0.71,,,\n");
    const CliRun json =
        runSignalled(bed, {"plan", "apply", slower, "-f", "json"}, "dcp-set-name 00-0E-CF-06-02-01", SIGINT);
    EXPECT_EQ(json.exitCode, 130) << json.err.toStdString();
    // Outcomes come in the order of sending, so index 0 is the name and index 1 the address.
    const QJsonArray outcomes = QJsonDocument::fromJson(json.out).array()[0].toObject()["outcomes"].toArray();
    ASSERT_EQ(outcomes.size(), 2) << json.out.toStdString();
    EXPECT_EQ(outcomes[0]["change"].toString(), "name");
    EXPECT_EQ(outcomes[0]["outcome"].toString(), "sent, no answer");
    EXPECT_EQ(outcomes[1]["change"].toString(), "address");
    EXPECT_EQ(outcomes[1]["outcome"].toString(), "not sent");
    // Counts over both interrupted runs: "not sent" in the report has to agree with what the
    // emulator saw.
    EXPECT_EQ(bedLogCount(bed, 0, "dcp-set-ip "), 0);

    // A device that takes the name and refuses the address says which change took effect.
    const QString half = writePlan(dir, "half.csv", "00-0E-CF-06-02-02,half-new,10.1.0.82,,,\n");
    const CliRun refused = runDravon({"plan", "apply", half, "-s", "3000", "-f", "json"});
    // One refused change makes the row failed, even though the other was taken.
    EXPECT_EQ(refused.exitCode, 1) << refused.err.toStdString();
    const QJsonObject row = QJsonDocument::fromJson(refused.out).array()[0].toObject();
    EXPECT_EQ(row["result"].toString(), "failed");
    EXPECT_EQ(row["outcomes"][0]["outcome"].toString(), "taken") << refused.out.toStdString();
    EXPECT_EQ(row["outcomes"][1]["outcome"].toString(), "refused");
    // The row repeats the code of the change that was refused, so a reader of the row alone gets
    // it too.
    EXPECT_EQ(row["outcomes"][1]["code"].toInteger(), row["code"].toInteger());
    EXPECT_TRUE(bedLogHas(bed, 0, "dcp-set-name 00-0E-CF-06-02-02 half-new"));
    const CliRun again =
        runDravon({"plan", "apply", writePlan(dir, "half2.csv", "00-0E-CF-06-02-02,half-2,10.1.0.82,,,\n"),
                   "-s", "3000"});
    // The table must give the same story as the JSON, with the code in hexadecimal next to the
    // refused change.
    EXPECT_TRUE(again.out.contains(
        " failed  name half-new -> half-2: taken; ip 10.1.0.62 -> 10.1.0.82: refused (0x80048004); ip: "))
        << again.out.toStdString();
}
