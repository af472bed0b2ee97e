// dravon plan against emulated devices, run inside the scanning namespace.
#include "CliRun.h"
#include "TestBed.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <map>

using namespace dravon::test;

namespace
{

// Eight DCP devices and four Vintrel V1 devices to commission, and one of each kind that
// refuses every set.
const char* kBench = R"(
[device]
protocols = dcp
count = 8
mac = 00-0E-CF-20-00-01
ip = 10.1.0.20
gateway = 10.1.0.1
station-name = press-%d
dhcp = none
[device]
protocols = v1
count = 4
mac = 02-00-5E-20-00-01
serial = 8101
ip = 10.1.0.60
name = Gateway %d
[device]
protocols = dcp
mac = 00-0E-CF-20-00-50
ip = 10.1.0.50
station-name = stubborn
dhcp = none
block-error = 3
[device]
protocols = v1
mac = 02-00-5E-20-00-50
serial = 8150
ip = 10.1.0.55
name = Refuser
fault = reject-set
)";

// Thin wrapper, so the fixture's tests read as command lines. They append kScanTime themselves
// where a command takes -s, since template, scan and diff set their scan time with -t.
CliRun dravon(const QStringList& args)
{
    return runDravon(args);
}

// DCP answers spread over 2.55 s.
const QStringList kScanTime = {"-s", "3000"};

// Each test gets a bed of its own, because googletest builds a new fixture object per test. A name
// or address that one test sets is therefore not there in the next, and `seen` starts at 0 along
// with the fresh log.
class CliPlan : public testing::Test
{
protected:
    // A fatal failure in SetUp keeps googletest from running the test body, so the tests use `bed`
    // without checking it. The root check comes before the bed is built.
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kBench});
        ASSERT_TRUE(bed->ok()) << bed->error();
    }
    // Runs after a failed SetUp too, where `bed` may still be null; reset() accepts that. It also
    // ends the bed before the temporary directory goes.
    void TearDown() override { bed.reset(); }

    // Truncate lets one test write the same name again and again, as the refusal cases do with
    // plan.csv. The file is closed when `f` goes out of scope on return, so the content is on disk
    // before dravon opens it.
    QString write(const QString& name, const QByteArray& content)
    {
        QFile f(dir.path() + QLatin1Char('/') + name);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        return f.fileName();
    }
    // What the emulated devices received since the last call, scans left out.
    std::vector<std::string> requests()
    {
        const std::vector<std::string> log = bed->simLog(0);
        std::vector<std::string> fresh;
        // The min keeps the start inside the log should it ever be shorter than `seen`; the result
        // is then empty.
        for (size_t i = std::min(seen, log.size()); i < log.size(); ++i)
            if (log[i].find("identify") == std::string::npos)
                fresh.push_back(log[i]);
        // Moves past the skipped identify lines as well. Calling this before a run is what makes
        // the next call speak for that run alone.
        seen = log.size();
        return fresh;
    }
    // Two rows with one MAC collapse into the later one, and output that is not a JSON array gives
    // an empty map. That is why callers assert the size before they look at single rows.
    static std::map<QString, QJsonObject> rowsByMac(const QByteArray& json)
    {
        std::map<QString, QJsonObject> rows;
        for (const auto& v : QJsonDocument::fromJson(json).array())
            rows[v.toObject()["macAddress"].toString()] = v.toObject();
        return rows;
    }

    // Held by pointer because it can only be built in SetUp, after the root check.
    std::unique_ptr<TestBed> bed;
    QTemporaryDir dir;
    // Number of lines of log 0 that requests() has already handed out or skipped.
    std::size_t seen = 0;
};

// Covers the whole round: apply, apply again, then export. The second half depends on the first,
// since "unchanged" and the template lines are judged against the values the first apply set.
TEST_F(CliPlan, ADozenDevicesAreCommissionedInOneRunAndASecondRunSendsNothing)
{
    QByteArray csv = "mac,name,ip,mask,gateway,temporary\n";
    std::vector<std::string> expected;
    for (int i = 1; i <= 8; ++i) {
        csv += QStringLiteral("00:0e:cf:20:00:%1,filler-%2,10.1.0.%3,,,\n")
                   .arg(i, 2, 10, QLatin1Char('0'))
                   .arg(i)
                   .arg(100 + i)
                   .toUtf8();
        expected.push_back("dcp-set-name 00-0E-CF-20-00-0" + std::to_string(i) + " filler-" +
                           std::to_string(i));
        expected.push_back("dcp-set-ip 00-0E-CF-20-00-0" + std::to_string(i) + " 10.1.0." +
                           std::to_string(100 + i) + " 255.255.255.0 10.1.0.1");
    }
    for (int i = 1; i <= 4; ++i) {
        // A third MAC spelling, without separators: i = 1 gives 02005E200001 and 10.1.0.121. The
        // name cell is empty, so one request per device is expected here.
        csv += QStringLiteral("02005E20000%1,,10.1.0.%2,255.255.255.0,,\n").arg(i).arg(120 + i).toUtf8();
        expected.push_back("set 02-00-5E-20-00-0" + std::to_string(i) + " 10.1.0." + std::to_string(120 + i) +
                           " 255.255.255.0");
    }
    const QString plan = write("plan.csv", csv);

    const CliRun apply = dravon(QStringList{"plan", "apply", plan, "-f", "json"} + kScanTime);
    EXPECT_EQ(apply.exitCode, 0) << apply.err.toStdString() << apply.out.toStdString();
    const auto rows = rowsByMac(apply.out);
    // Must be an ASSERT: rows.at() below throws if the MAC is not there.
    ASSERT_EQ(rows.size(), 12u) << apply.out.toStdString();
    for (const auto& [mac, row] : rows)
        EXPECT_EQ(row["result"].toString(), "ok") << mac.toStdString() << ": " << apply.out.toStdString();
    EXPECT_EQ(rows.at("00-0E-CF-20-00-03")["changes"].toArray().size(), 2)
        << "name and ip; the gateway is kept";
    // Sorted because the order between devices is not what is tested. Sorting keeps repeats, so a
    // request sent twice still makes `sent` longer than the 8 * 2 + 4 = 20 expected lines.
    std::vector<std::string> sent = requests();
    std::sort(sent.begin(), sent.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sent, expected) << "only what differs, once";

    // Without -f json this prints the table, in which an unchanged row ends with that word; the
    // count therefore counts rows.
    const CliRun again = dravon(QStringList{"plan", "apply", plan} + kScanTime);
    EXPECT_EQ(again.exitCode, 0) << again.err.toStdString();
    EXPECT_EQ(again.out.count(" unchanged\n"), 12) << again.out.toStdString();
    EXPECT_TRUE(again.err.contains("12 rows: 12 unchanged")) << again.err.toStdString();
    // The call above already consumed the first run's requests, so this sees the second run only.
    EXPECT_TRUE(requests().empty());

    // The plant as it is now, as a plan.
    const QString templateFile = dir.path() + "/template.csv";
    const CliRun made = dravon({"plan", "template", templateFile, "-t", "3000"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QFile f(templateFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray written = f.readAll();
    EXPECT_TRUE(written.startsWith("mac,name,ip,mask,gateway,temporary\n")) << written.toStdString();
    // The new address shows that the template comes from a scan of the devices as they are now,
    // not from the bench config. The last, empty cell is `temporary`.
    EXPECT_TRUE(written.contains("\n00-0E-CF-20-00-01,filler-1,10.1.0.101,255.255.255.0,10.1.0.1,\n"));
    EXPECT_TRUE(written.contains("\n02-00-5E-20-00-04,,10.1.0.124,255.255.255.0,,\n"))
        << written.toStdString();
    // Eight and four commissioned devices plus the two refusing ones, which are part of the plant
    // although the plan did not name them.
    EXPECT_EQ(written.count('\n'), 15) << "a header and fourteen devices";
    // The file exists from the call above, and that alone must end the command with 2.
    EXPECT_EQ(dravon({"plan", "template", templateFile}).exitCode, 2) << "a plan is not overwritten";
}

// One plan holds a DCP refusal, a V1 refusal, an absent device, a name against the rules and a
// good row. The good row is last, so it is only reached if the failures before it do not stop the
// run.
TEST_F(CliPlan, EveryRowGetsItsOwnResultAndTheOthersStillApply)
{
    const QString plan = write("plan.json", R"([
  {"mac": "00-0E-CF-20-00-50", "name": "stubborn-2"},
  {"mac": "02-00-5E-20-00-50", "ip": "10.1.0.56", "mask": "255.255.255.0"},
  {"mac": "00-0E-CF-20-00-99", "name": "absent"},
  {"mac": "00-0E-CF-20-00-01", "name": "Bad_Name"},
  {"mac": "00-0E-CF-20-00-02", "name": "conveyor-2", "temporary": true}
])");
    const CliRun apply = dravon(QStringList{"plan", "apply", plan, "-f", "json"} + kScanTime);
    // The plan also has an absent device, which alone gives 3 further down. A refusal by a device
    // outranks it.
    EXPECT_EQ(apply.exitCode, 1) << "a device refused: the worst row\n" << apply.err.toStdString();
    // Not const, because operator[] may insert. A missing MAC would then read as an empty object,
    // so the size is asserted first.
    auto rows = rowsByMac(apply.out);
    ASSERT_EQ(rows.size(), 5u) << apply.out.toStdString();
    EXPECT_EQ(rows["00-0E-CF-20-00-50"]["result"].toString(), "failed");
    // A code is there when the device itself answered with an error. The row for Bad_Name, stopped
    // before sending, has a null code instead.
    EXPECT_FALSE(rows["00-0E-CF-20-00-50"]["code"].isNull());
    EXPECT_TRUE(rows["00-0E-CF-20-00-50"]["error"].toString().startsWith("name: "))
        << apply.out.toStdString();
    EXPECT_EQ(rows["02-00-5E-20-00-50"]["result"].toString(), "failed");
    EXPECT_EQ(rows["02-00-5E-20-00-50"]["error"].toString(), "ip: Invalid IP address rejected! (0x3C000000)");
    // No device of the bench has this MAC, so the row is settled by the scan without a request.
    EXPECT_EQ(rows["00-0E-CF-20-00-99"]["result"].toString(), "not found");
    EXPECT_EQ(rows["00-0E-CF-20-00-01"]["result"].toString(), "failed");
    EXPECT_EQ(rows["00-0E-CF-20-00-01"]["error"].toString(),
              "name: Name of Station contains invalid character! 'B' (U+0042): upper case");
    EXPECT_TRUE(rows["00-0E-CF-20-00-01"]["code"].isNull());
    EXPECT_EQ(rows["00-0E-CF-20-00-02"]["result"].toString(), "ok") << apply.out.toStdString();
    EXPECT_EQ(rows["00-0E-CF-20-00-02"]["line"].toInt(), 6);

    const std::vector<std::string> sent = requests();
    // Matches the MAC anywhere in the line, so it counts names and addresses alike.
    const auto sentTo = [&](const std::string& mac) {
        return std::count_if(sent.begin(), sent.end(),
                             [&](const std::string& l) { return l.find(mac) != std::string::npos; });
    };
    EXPECT_EQ(sentTo("00-0E-CF-20-00-01"), 0) << "nothing for a row against the rules";
    // Exactly one: a refused Set is not sent again. The same holds for the V1 device below.
    EXPECT_EQ(sentTo("00-0E-CF-20-00-50"), 1);
    EXPECT_EQ(sentTo("02-00-5E-20-00-50"), 1);
    EXPECT_TRUE(std::find(sent.begin(), sent.end(), "dcp-set-name 00-0E-CF-20-00-02 conveyor-2") !=
                sent.end());

    // Without the refusing devices, the worst row is the absent one; a dry run sends nothing.
    const QString rest =
        write("rest.csv", "mac;name\n00-0E-CF-20-00-99;absent\n00-0E-CF-20-00-03;conveyor-3\n");
    // This plan uses semicolons and just two columns, so it also covers the other separator and a
    // partial header.
    const CliRun dry = dravon(QStringList{"plan", "apply", rest, "--dry-run"} + kScanTime);
    // The planned change to device 03 does not raise the exit code; the absent device does.
    EXPECT_EQ(dry.exitCode, 3) << dry.err.toStdString();
    EXPECT_TRUE(dry.out.contains("00-0E-CF-20-00-03  DCP       change     name   press-3  conveyor-3\n"))
        << dry.out.toStdString();
    EXPECT_TRUE(requests().empty());
}

// These plans are wrong as a whole, unlike a bad row of the test above, which fails alone while
// the others apply.
TEST_F(CliPlan, APlanThatConflictsOrCannotBeReadIsRefusedWholeBeforeAnythingIsSent)
{
    const struct {
        QByteArray plan;
        const char* message;
    } cases[] = {
        {"mac,name\n00-0E-CF-20-00-01,press-9\n00-0E-CF-20-00-02,conveyor\n00-0E-CF-20-00-03,press-9\n",
         "plan.csv: lines 2, 4 give the name press-9 to more than one device"},
        {"mac,ip\n00-0E-CF-20-00-01,10.1.0.30\n00-0E-CF-20-00-02,10.1.0.30\n",
         "plan.csv: lines 2, 3 give the IP address 10.1.0.30 to more than one device"},
        {"mac,name\n00-0E-CF-20-00-01,a\n00:0e:cf:20:00:01,b\n",
         "plan.csv: lines 2, 3 name the MAC address 00-0E-CF-20-00-01 more than once"},
        {"mac,ip\n00-0E-CF-20-00-01,10.1.0.30\n00-0E-CF-20-00-02,10.1.0.310\n",
         "plan.csv:3: ip: not an IPv4 address: 10.1.0.310"},
        {"mac,ip,colour\n", "plan.csv:1: unknown field colour"},
        {"mac,name\n", "plan.csv: the plan has no row for a device"},
        {"{\"mac\": \"00-0E-CF-20-00-01\"}", "plan.csv:1: a JSON plan is an array of objects"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case overwrites plan.csv; the expected messages carry that file name.
        const CliRun r = dravon(QStringList{"plan", "apply", write("plan.csv", c.plan)} + kScanTime);
        EXPECT_EQ(r.exitCode, 2) << c.message;
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
        EXPECT_TRUE(r.out.isEmpty());
        // Reads the raw log, because requests() would hide identify lines and with them a scan.
        // The log is never reset between cases, so one stray line fails the later cases too.
        EXPECT_TRUE(bed->simLog(0).empty()) << c.message << ": nothing sent, not even a scan";
    }
}

// Works from a real scan as baseline. The order matters: the scan comes before the rename, so the
// baseline still holds press-2 for device 02.
TEST_F(CliPlan, DiffNamesTheDeviceThatLeftTheOneThatCameAndTheRenamedOne)
{
    const CliRun scan = dravon({"scan", "-p", "dcp,v1", "-t", "3000", "-f", "json"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    const QString same = write("same.json", scan.out);
    // The unedited scan against the same plant is the control: exit code 0 and an empty stdout,
    // with the message on stderr.
    const CliRun quiet = dravon({"plan", "diff", same, "-p", "dcp,v1", "-t", "3000"});
    EXPECT_EQ(quiet.exitCode, 0) << quiet.out.toStdString() << quiet.err.toStdString();
    EXPECT_TRUE(quiet.out.isEmpty());
    EXPECT_TRUE(quiet.err.contains("no differences"));

    // A device swap as the baseline saw it: 00-0E-CF-20-00-05 took the place of a device
    // that is gone now.
    const QByteArray baseline = QByteArray(scan.out).replace("00-0E-CF-20-00-05", "00-0E-CF-20-00-77");
    // replace() returns the text as it was if the MAC is not found; without this check the swap
    // could silently not take place.
    ASSERT_NE(baseline, scan.out);
    // press-3 is held by another device: only --force makes the duplicate the diff must find.
    const CliRun renamed =
        dravon({"set-name", "00-0E-CF-20-00-02", "press-3", "-p", "dcp", "-s", "3000", "--force"});
    ASSERT_EQ(renamed.exitCode, 0) << renamed.err.toStdString();

    const CliRun diff = dravon(
        {"plan", "diff", write("baseline.json", baseline), "-p", "dcp,v1", "-t", "3000", "-f", "json"});
    // 1 means that differences were found, against 0 for the quiet run.
    EXPECT_EQ(diff.exitCode, 1) << diff.err.toStdString();
    const QJsonObject d = QJsonDocument::fromJson(diff.out).object();
    ASSERT_EQ(d["new"].toArray().size(), 1) << diff.out.toStdString();
    EXPECT_EQ(d["new"][0]["macAddress"].toString(), "00-0E-CF-20-00-05");
    ASSERT_EQ(d["missing"].toArray().size(), 1) << diff.out.toStdString();
    EXPECT_EQ(d["missing"][0]["macAddress"].toString(), "00-0E-CF-20-00-77");
    // Only device 02 may be here. The swapped device shows as one new and one missing, not as a
    // change of MAC.
    ASSERT_EQ(d["changed"].toArray().size(), 1) << diff.out.toStdString();
    EXPECT_EQ(d["changed"][0]["field"].toString(), "deviceName");
    EXPECT_EQ(d["changed"][0]["before"].toString(), "press-2");
    EXPECT_EQ(d["changed"][0]["after"].toString(), "press-3");
    // press-3 belongs to device 03 from the start and to 02 since the rename. The baseline had it
    // once, which makes it newly shared.
    ASSERT_EQ(d["shared"].toArray().size(), 1) << diff.out.toStdString();
    EXPECT_EQ(d["shared"][0]["value"].toString(), "press-3");
    EXPECT_TRUE(diff.err.contains("1 new, 1 missing, 1 changed, 1 now shared")) << diff.err.toStdString();
}

} // namespace

// Stands outside the fixture because it needs devices of its own and log-get. The honest device is
// the control: same plan, same run, but its read-back agrees.
TEST(CliPlanReadBack, ADeviceThatAnswersTheSetButKeepsItsValuesIsAMismatch)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {R"(
log-get = yes
[device]
protocols = dcp
mac = 00-0E-CF-21-00-01
ip = 10.1.0.20
station-name = honest
[device]
protocols = dcp
mac = 00-0E-CF-21-00-02
ip = 10.1.0.21
station-name = forgetful
fault = keep-value
)"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    QTemporaryDir dir;
    QFile file(dir.path() + "/plan.csv");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(
        "mac,name,ip\n00-0E-CF-21-00-01,honest-2,10.1.0.30\n00-0E-CF-21-00-02,forgetful-2,10.1.0.31\n");
    // Written out before the child process opens it; `file` itself lives on to the end of the
    // test.
    file.close();
    const CliRun apply = runDravon({"plan", "apply", file.fileName(), "-f", "json", "-s", "3000"});
    // A mismatch has its own exit code, apart from the 1 of a device that refuses.
    EXPECT_EQ(apply.exitCode, 8) << apply.err.toStdString();
    const QJsonArray rows = QJsonDocument::fromJson(apply.out).array();
    ASSERT_EQ(rows.size(), 2) << apply.out.toStdString();
    EXPECT_EQ(rows[0].toObject()["result"].toString(), "ok");
    EXPECT_EQ(rows[1].toObject()["result"].toString(), "mismatch");
    const QJsonArray mismatches = rows[1].toObject()["mismatches"].toArray();
    // Name first, then address. `actual` holds what the device still has, the values from its
    // config above.
    ASSERT_EQ(mismatches.size(), 2) << apply.out.toStdString();
    EXPECT_EQ(mismatches[0].toObject()["actual"].toString(), "forgetful");
    EXPECT_EQ(mismatches[1].toObject()["actual"].toString(), "10.1.0.21");
    // Read back by a Get to each device, not by a second scan.
    const auto logged = [&](const std::string& line) {
        // Compares the start of the line only, so "dcp-identify " matches whatever follows it.
        const auto log = bed.simLog(0);
        return std::count_if(log.begin(), log.end(),
                             [&](const std::string& l) { return l.rfind(line, 0) == 0; });
    };
    EXPECT_EQ(logged("dcp-identify "), 1);
    // A single Get per device covers both planned values, although name and address were set by
    // separate requests.
    EXPECT_EQ(logged("dcp-get 00-0E-CF-21-00-01 2/2 1/2"), 1);
    EXPECT_EQ(logged("dcp-get 00-0E-CF-21-00-02 2/2 1/2"), 1);
}
