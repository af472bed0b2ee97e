// Commands and plans that never leave a plant worse: names and addresses that another device
// already holds, asked of the segment before a command sends; devices that could not be seen
// told apart from devices that are not there; a template applied unedited; device text that
// tries to take over the terminal.
#include "CliRun.h"
#include "DcpHelpers.h"
#include "TestBed.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <QThread>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace dravon::test;

namespace
{

const char* kPlant = R"(
[device]
protocols = dcp
count = 2
mac = 00-0E-CF-05-00-01
ip = 10.1.0.11
station-name = cell-%d
[device]
protocols = dcp
mac = 00-0E-CF-05-00-03
ip = 10.1.0.13
station-name = echo
[device]
protocols = dcp
mac = 00-0E-CF-05-00-04
ip = 10.1.0.14
station-name = stubborn
block-error = 5
[device]
protocols = dcp
mac = 00-0E-CF-05-00-05
ip = 10.1.0.15
station-name = odd
block-error = 6
[device]
mac = 02-00-5E-05-00-01
serial = 5001
ip = 10.1.0.16
name = Gate
)";

// googletest makes a new fixture for every test, so each one starts with its own bed, an empty log
// and the names and addresses of kPlant, whatever an earlier test changed.
class CliConflicts : public testing::Test
{
protected:
    bool addHostAddress(const char* address)
    {
        // The device segment's own kernel holds the address: it speaks ARP and nothing else here.
        QProcess ip;
        ip.start("ip", {"-n", QString::fromStdString("dravon-" + bed->id() + "-dev1"), "addr", "add", address,
                        "dev", QString::fromStdString("dv" + bed->id() + "d1")});
        return ip.waitForFinished(10000) && ip.exitCode() == 0;
    }
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
    }
    void TearDown() override { bed.reset(); }
    // Looks at the whole log since the bed came up, not at the last command alone. A check that
    // nothing was sent must therefore come before the first command in the test that does send.
    bool sent(const std::string& prefix) { return bedLogCount(*bed, 0, prefix) > 0; }
    std::unique_ptr<TestBed> bed;
};

TEST_F(CliConflicts, AHeldNameOrAddressIsRefusedForMacAndIpTargetsAndForceSends)
{
    // holder is text that must appear in the refusal. The first row spells out MAC, protocol,
    // address and name; the others check the beginning of that line. In the last row a DCP device
    // asks for the address of a Vintrel device, so a conflict must be found beyond the target's
    // own protocol.
    const struct {
        const char* row;
        QStringList args;
        const char* holder;
    } cases[] = {
        {"name by MAC", {"set-name", "00-0E-CF-05-00-01", "echo"}, "00-0E-CF-05-00-03  DCP  10.1.0.13  echo"},
        {"name by IP", {"set-name", "10.1.0.11", "echo"}, "00-0E-CF-05-00-03  DCP"},
        {"IP of a DCP device by MAC",
         {"set-ip", "00-0E-CF-05-00-01", "10.1.0.13", "255.255.255.0"},
         "00-0E-CF-05-00-03  DCP  10.1.0.13"},
        {"IP of a V1 device by IP",
         {"set-ip", "10.1.0.12", "10.1.0.16", "255.255.255.0"},
         "02-00-5E-05-00-01  Vintrel  10.1.0.16"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const CliRun r = runDravon(c.args + QStringList{"-s", "3000"});
        EXPECT_EQ(r.exitCode, 9) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.holder)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--force sends anyway")) << r.err.toStdString();
        // The prefix covers set-name and set-ip alike. It holds for all rows because the forced
        // command comes after the loop.
        EXPECT_FALSE(sent("dcp-set-")) << "nothing sent";
    }
    // Shows that the refusals rest on a question put to the network: the emulator logged the
    // filtered identify requests.
    EXPECT_TRUE(sent("dcp-identify-filtered ")) << "the segment was asked";

    // The first row again with --force added, so the flag alone accounts for the different
    // outcome.
    const CliRun forced = runDravon({"set-name", "00-0E-CF-05-00-01", "echo", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_TRUE(bedLogHas(*bed, 0, "dcp-set-name 00-0E-CF-05-00-01 echo"));
    // An error DCP does not know may come after the change was applied.
    const CliRun odd = runDravon({"set-name", "00-0E-CF-05-00-05", "odd-2"});
    EXPECT_EQ(odd.exitCode, 1) << odd.err.toStdString();
    EXPECT_TRUE(odd.err.contains("the device may have taken the change all the same"))
        << odd.err.toStdString();
    // A Vintrel device asked for what only DCP offers says so, instead of "no device".
    const CliRun v1 = runDravon({"reset", "02-00-5E-05-00-01"});
    EXPECT_EQ(v1.exitCode, 1) << v1.err.toStdString();
    EXPECT_TRUE(v1.err.contains("02-00-5E-05-00-01 is a Vintrel device; Vintrel does not offer reset"))
        << v1.err.toStdString();
    const CliRun free = runDravon({"set-ip", "00-0E-CF-05-00-02", "10.1.0.50", "255.255.255.0"});
    EXPECT_EQ(free.exitCode, 0) << free.err.toStdString();
    EXPECT_TRUE(sent("dcp-set-ip 00-0E-CF-05-00-02 10.1.0.50"));
}

TEST_F(CliConflicts, AHostWithoutDcpThatHoldsTheAddressIsFoundByTheArpProbe)
{
    // No emulated device has this address, so asking over DCP finds no holder. ARP is answered by
    // the kernel of any host that holds it, which makes the probe the one way to notice it here.
    ASSERT_TRUE(addHostAddress("10.1.0.200/24"));

    const CliRun held = runDravon({"set-ip", "00-0E-CF-05-00-01", "10.1.0.200", "255.255.255.0"});
    EXPECT_EQ(held.exitCode, 9) << held.err.toStdString();
    // The adapter named is the scanning end, dv<id>s1, where the answer arrived, not dv<id>d1,
    // where the address was added.
    EXPECT_TRUE(held.err.contains(QByteArray("answered ARP on dv") + bed->id().c_str() + "s1"))
        << held.err.toStdString();
    EXPECT_FALSE(sent("dcp-set-ip"));

    // The scanning machine's own address: it does not answer its own probe, but it holds it.
    const CliRun own = runDravon({"set-ip", "00-0E-CF-05-00-01", "10.1.0.1", "255.255.255.0"});
    EXPECT_EQ(own.exitCode, 9) << own.err.toStdString();
    EXPECT_TRUE(own.err.contains(QByteArray("this machine holds it on dv") + bed->id().c_str() + "s1"))
        << own.err.toStdString();
    EXPECT_FALSE(sent("dcp-set-ip"));
}

TEST_F(CliConflicts, APlanRefusesAnAddressAHostHoldsAndReportsANameThatEndedUpShared)
{
    ASSERT_TRUE(addHostAddress("10.1.0.200/24"));
    QTemporaryDir dir;
    const QString plan = dir.path() + "/plan.csv";
    QFile file(plan);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A swap of names whose second half the device refuses, and an address a host holds.
    file.write("mac,name,ip,mask,gateway,temporary\n"
               "00-0E-CF-05-00-03,stubborn,,,,\n"
               "00-0E-CF-05-00-04,echo,,,,\n"
               "00-0E-CF-05-00-01,,10.1.0.200,255.255.255.0,,\n");
    // Flushes the rows to disk before the command, a separate process, reads the file.
    file.close();
    const CliRun r = runDravon({"plan", "apply", plan, "-p", "dcp"});
    // The refused address decides the exit code, but it does not hold back the other rows: the log
    // below shows the rename of 00-03 going out.
    EXPECT_EQ(r.exitCode, 9) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("10.1.0.200 is already held: ")) << r.out.toStdString();
    EXPECT_FALSE(sent("dcp-set-ip"));
    EXPECT_TRUE(bedLogHas(*bed, 0, "dcp-set-name 00-0E-CF-05-00-03 stubborn"));
    EXPECT_TRUE(r.err.contains("shared after the plan: name stubborn is held by 00-0E-CF-05-00-03, "
                               "00-0E-CF-05-00-04"))
        << r.err.toStdString();
}

TEST_F(CliConflicts, WhatAProtocolThatCouldNotScanDidNotSeeIsNotSeenNotMissing)
{
    QTemporaryDir dir;
    // The baseline has to be taken while the port is still free, so that it includes Gate. The
    // diff below can then find a device in it that it has no means of seeing.
    const CliRun before = runDravon({"scan", "-t", "3000", "-f", "json"});
    ASSERT_EQ(before.exitCode, 0) << before.err.toStdString();
    QFile baseline(dir.path() + "/before.json");
    ASSERT_TRUE(baseline.open(QIODevice::WriteOnly));
    baseline.write(before.out);
    baseline.close();
    QFile plan(dir.path() + "/plan.csv");
    ASSERT_TRUE(plan.open(QIODevice::WriteOnly));
    plan.write("mac,name,ip,mask,gateway,temporary\n02-00-5E-05-00-01,,10.1.0.60,255.255.255.0,,\n");
    plan.close();

    // Another program holds the identification protocol's port: no Vintrel device can be seen.
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(holder, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(25384);
    ASSERT_EQ(::bind(holder, reinterpret_cast<const sockaddr*>(&any), sizeof(any)), 0);

    const CliRun target =
        runDravon({"set-ip", "02-00-5E-05-00-01", "10.1.0.60", "255.255.255.0", "-s", "1000"});
    // Code 5 stands apart from a plain failure: the device may well be there, but the scan that
    // would have shown it could not run.
    EXPECT_EQ(target.exitCode, 5) << target.err.toStdString();
    EXPECT_TRUE(target.err.contains("02-00-5E-05-00-01 was not seen: Vintrel could not scan"))
        << target.err.toStdString();

    const CliRun apply = runDravon({"plan", "apply", plan.fileName()});
    EXPECT_EQ(apply.exitCode, 5) << apply.out.toStdString() << apply.err.toStdString();
    EXPECT_TRUE(apply.out.contains("not seen  Vintrel could not scan")) << apply.out.toStdString();

    // The five DCP devices are compared as usual. Gate is the one device counted as not seen;
    // calling it missing would claim an absence nobody has observed.
    const CliRun diff = runDravon({"plan", "diff", baseline.fileName(), "-t", "3000"});
    EXPECT_EQ(diff.exitCode, 5) << diff.out.toStdString() << diff.err.toStdString();
    EXPECT_FALSE(diff.out.contains("missing")) << diff.out.toStdString();
    EXPECT_TRUE(diff.err.contains("1 devices of the baseline were not seen and not compared"))
        << diff.err.toStdString();
    ::close(holder);

    // A diff over DCP alone compares the DCP devices only.
    const CliRun dcpOnly = runDravon({"plan", "diff", baseline.fileName(), "-p", "dcp", "-t", "3000"});
    EXPECT_EQ(dcpOnly.exitCode, 0) << dcpOnly.out.toStdString() << dcpOnly.err.toStdString();

    // No adapter selected for DCP: DCP did not run, and the scan says so.
    const QString port = QString::fromStdString("dv" + bed->id() + "s1");
    // The selection outlives the process: the scan that follows is a new one and still finds no
    // adapter.
    ASSERT_EQ(runDravon({"adapters", "deselect", port}).exitCode, 0);
    const CliRun none = runDravon({"scan", "-p", "dcp", "-t", "1000"});
    EXPECT_EQ(none.exitCode, 5) << none.err.toStdString();
    EXPECT_TRUE(none.err.contains("the DCP scan could not run: no adapter is selected"))
        << none.err.toStdString();
    // Puts the selection back for whatever runs next. The checks in between are EXPECTs, so a
    // failed one still gets here.
    EXPECT_EQ(runDravon({"adapters", "select", port}).exitCode, 0);
}

// Three devices whose current state is awkward to write down as a plan: a name with a capital and
// an underscore, an address that came by DHCP, and a mask of 0.0.0.0. Copying such values blindly
// into the template would turn them into change requests.
const char* kTemplatePlant = R"(
[device]
protocols = dcp
mac = 00-0E-CF-05-02-01
ip = 10.1.0.41
station-name = Press_1
[device]
protocols = dcp
mac = 00-0E-CF-05-02-02
ip = 10.1.0.42
ip-by-dhcp = 1
station-name = leased
[device]
mac = 02-00-5E-05-02-03
serial = 5203
ip = 10.1.0.43
mask = 0.0.0.0
name = Old
)";

// A round trip: the template describes the plant as it is, so applying it has to find nothing to
// do.
TEST(CliTemplate, AnUneditedTemplateAppliedSendsNothing)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {kTemplatePlant});
    ASSERT_TRUE(bed.ok()) << bed.error();
    QTemporaryDir dir;
    const QString plan = dir.path() + "/plant.csv";
    const CliRun made = runDravon({"plan", "template", plan, "-t", "3000"});
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    QFile file(plan);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    // The columns are mac, name, ip, mask, gateway and temporary. After the name come four empty
    // cells, so the plan leaves the leased address alone.
    EXPECT_TRUE(written.contains("00-0E-CF-05-02-02,leased,,,,"))
        << "no address cells for DHCP: " << written.toStdString();
    EXPECT_TRUE(written.contains("02-00-5E-05-02-03,,10.1.0.43,,,"))
        << "no mask cell: " << written.toStdString();

    const CliRun applied = runDravon({"plan", "apply", plan});
    EXPECT_EQ(applied.exitCode, 0) << applied.out.toStdString() << applied.err.toStdString();
    EXPECT_TRUE(applied.err.contains("3 rows: 3 unchanged")) << applied.err.toStdString();
    // rfind with position 0 is a starts-with test. Listing what is allowed, the identify requests,
    // also catches kinds of sending that nobody thought to name here.
    for (const std::string& line : bed.simLog(0))
        EXPECT_TRUE(line.rfind("dcp-identify", 0) == 0 || line.rfind("identify", 0) == 0) << "sent: " << line;
}

// The second device answers two seconds late, which opens a window in which the test can interrupt
// while its answer is outstanding and the others have finished. log-get goes with the wait for a
// dcp-get line in the last step.
const char* kInterruptPlant = R"(
log-get = yes
[device]
protocols = dcp
mac = 00-0E-CF-05-03-01
ip = 10.1.0.51
station-name = a-old
[device]
protocols = dcp
mac = 00-0E-CF-05-03-02
ip = 10.1.0.52
station-name = b-old
fault = late
late-ms = 2000
[device]
protocols = dcp
mac = 00-0E-CF-05-03-03
ip = 10.1.0.53
station-name = c-old
)";

// Runs a plan and sends Ctrl-C once the emulator has logged a line that starts with `when`,
// the `nth` such line.
CliRun applyInterrupted(const TestBed& bed, const QString& plan, const std::string& when, int nth)
{
    // The log grows across runs on the same bed, so the wait counts from here. With 3 matching
    // lines already present and nth 1, it ends at the fourth. Reading this after the start could
    // miss the line waited for.
    const int before = bedLogCount(bed, 0, when);
    QProcess p;
    p.start(QStringLiteral(DRAVON_CLI_PATH), {"plan", "apply", plan});
    // processId() is 0 until the child runs, and kill() with 0 would signal the test's own process
    // group.
    p.waitForStarted();
    // Gives up after 1500 rounds of 10 ms, about 15 seconds. The signal is sent then too, and the
    // caller's checks show that the moment was missed.
    for (int i = 0; i < 1500 && bedLogCount(bed, 0, when) < before + nth; ++i)
        QThread::msleep(10);
    ::kill(static_cast<pid_t>(p.processId()), SIGINT);
    CliRun r;
    if (!p.waitForFinished(60000))
        return r;
    // The 130 the callers expect is 128 plus SIGINT's number 2. The program has to return it
    // itself, after printing its table, rather than die from the signal.
    r.exitCode = p.exitCode();
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

// Adds the header, so callers pass data rows with six cells, each ending in a line break. The file
// is closed when the function returns, so its content is on disk before a command reads it.
QString writePlan(const QTemporaryDir& dir, const char* name, const QByteArray& rows)
{
    QFile file(dir.path() + "/" + name);
    file.open(QIODevice::WriteOnly);
    file.write("mac,name,ip,mask,gateway,temporary\n" + rows);
    return file.fileName();
}

// Takes the first line with the MAC, cuts it after "DCP" and keeps what comes before the next
// double space: "  done  a-new" gives "done". Splitting at two spaces keeps a status of two words,
// such as "not seen", whole. Without a matching line the result is empty and the caller's
// comparison fails.
QString rowWord(const QByteArray& table, const char* mac)
{
    for (const QByteArray& line : table.split('\n'))
        if (line.contains(mac))
            return QString::fromUtf8(line.mid(line.indexOf("DCP") + 3).trimmed()).section("  ", 0, 0);
    return {};
}

// Interrupts three runs at ever later stages: scanning, sending and reading back. The order
// matters, because each run starts from the names the one before left on the devices.
TEST(CliInterrupt, CtrlCDuringAPlanLeavesEachRowWithTheWordThatMatchesTheDevice)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {kInterruptPlant});
    ASSERT_TRUE(bed.ok()) << bed.error();
    QTemporaryDir dir;
    const QString all = writePlan(dir, "all.csv",
                                  "00-0E-CF-05-03-01,a-new,,,,\n00-0E-CF-05-03-02,b-new,,,,\n"
                                  "00-0E-CF-05-03-03,c-new,,,,\n");

    // During the first scan: nothing is sent.
    const CliRun scanning = applyInterrupted(bed, all, "dcp-identify ", 1);
    EXPECT_EQ(scanning.exitCode, 130) << scanning.err.toStdString();
    // Exactly one notice, however many rows were cut short.
    EXPECT_EQ(scanning.err.count("interrupted"), 1) << scanning.err.toStdString();
    EXPECT_EQ(bedLogCount(bed, 0, "dcp-set-"), 0);

    // While the slow device's answer is awaited: the others, sent side by side with it, are
    // done; this one is unknown (the device took it, its answer had not come).
    const CliRun sending = applyInterrupted(bed, all, "dcp-set-name 00-0E-CF-05-03-02", 1);
    EXPECT_EQ(sending.exitCode, 130) << sending.err.toStdString();
    EXPECT_EQ(rowWord(sending.out, "00-0E-CF-05-03-01"), "done") << sending.out.toStdString();
    EXPECT_EQ(rowWord(sending.out, "00-0E-CF-05-03-02"), "unknown") << sending.out.toStdString();
    EXPECT_EQ(rowWord(sending.out, "00-0E-CF-05-03-03"), "done") << sending.out.toStdString();
    EXPECT_EQ(sending.err.count("interrupted"), 1) << sending.err.toStdString();
    EXPECT_TRUE(bedLogHas(bed, 0, "dcp-set-name 00-0E-CF-05-03-01 a-new"));
    EXPECT_TRUE(bedLogHas(bed, 0, "dcp-set-name 00-0E-CF-05-03-03 c-new"));

    // While the slow device's read-back is awaited: the others have been read back and are ok;
    // its Set was answered, so it is done, not mismatched.
    const QString two = writePlan(dir, "two.csv",
                                  "00-0E-CF-05-03-01,a-three,,,,\n00-0E-CF-05-03-02,b-three,,,,\n"
                                  "00-0E-CF-05-03-03,c-three,,,,\n");
    // The names in this plan are new again; rows with the names already set would count as
    // unchanged and send nothing. The Get for the slow device is logged once its Set has been
    // answered, so the interrupt falls into the two seconds before the read-back arrives.
    const CliRun verifying = applyInterrupted(bed, two, "dcp-get 00-0E-CF-05-03-02 2/2", 1);
    EXPECT_EQ(verifying.exitCode, 130) << verifying.err.toStdString();
    EXPECT_EQ(rowWord(verifying.out, "00-0E-CF-05-03-01"), "ok") << verifying.out.toStdString();
    EXPECT_EQ(rowWord(verifying.out, "00-0E-CF-05-03-02"), "done") << verifying.out.toStdString();
    EXPECT_EQ(rowWord(verifying.out, "00-0E-CF-05-03-03"), "ok") << verifying.out.toStdString();
    EXPECT_EQ(verifying.err.count("interrupted"), 1) << verifying.err.toStdString();

    // The devices hold what the words say.
    const CliRun now = runDravon({"scan", "-p", "dcp", "-t", "3000", "-f", "json"});
    EXPECT_TRUE(now.out.contains("\"a-three\"")) << now.out.toStdString();
    EXPECT_TRUE(now.out.contains("\"b-three\"")) << now.out.toStdString();
    EXPECT_TRUE(now.out.contains("\"c-three\"")) << now.out.toStdString();
}

// The DCP device already has the name the plan will ask for, so its row comes out unchanged and
// the V2 row alone decides the result.
const char* kV2Plant = R"(
[device]
protocols = dcp
mac = 00-0E-CF-05-04-01
ip = 10.1.0.61
station-name = plain
[device]
protocols = v2
mac = 02-00-5E-05-04-02
serial = 5402
ip = 10.1.0.62
name = Vee
)";

TEST(CliPlanV2, AV2RowSaysThatPlansDoNotReachV2AndV2IsRefusedAlikeInApplyAndTemplate)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {kV2Plant});
    ASSERT_TRUE(bed.ok()) << bed.error();
    QTemporaryDir dir;
    const QString plan =
        writePlan(dir, "v2.csv", "00-0E-CF-05-04-01,plain,,,,\n02-00-5E-05-04-02,vee-new,,,,\n");
    const CliRun applied = runDravon({"plan", "apply", plan});
    EXPECT_EQ(applied.exitCode, 2) << applied.out.toStdString() << applied.err.toStdString();
    EXPECT_TRUE(applied.out.contains("plans do not reach VintrelV2 devices")) << applied.out.toStdString();
    // The device is on the network and was recognised, so "not found" would send the user looking
    // for the wrong problem.
    EXPECT_FALSE(applied.out.contains("not found")) << applied.out.toStdString();
    EXPECT_TRUE(applied.err.contains("2 rows: 1 unchanged, 1 failed")) << applied.err.toStdString();

    // Here V2 is named outright with -p, and both commands must turn the option down. For the
    // template this has to happen before the output file is created, which the check after the
    // loop confirms.
    for (const QStringList& args : {QStringList{"plan", "apply", plan, "-p", "dcp,v2"},
                                    QStringList{"plan", "template", dir.path() + "/t.csv", "-p", "dcp,v2"}}) {
        const CliRun refused = runDravon(args);
        EXPECT_EQ(refused.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(refused.err.contains("works over dcp,v1 only")) << refused.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(dir.path() + "/t.csv"));
    for (const std::string& line : bed.simLog(0))
        EXPECT_EQ(line.rfind("identify", 0) == 0 || line.rfind("dcp-identify", 0) == 0, true)
            << "sent: " << line;
}

// Device names that would act on a terminal if printed raw: clearing the screen, setting the
// window title, starting a line that looks like another device, changing colour and reversing the
// text direction. In a raw string literal the compiler leaves \x1b as four characters; turning it
// into a byte is up to the emulator.
const char* kHostilePlant = R"(
[device]
mac = 02-00-5E-05-01-01
serial = 5101
ip = 10.1.0.31
name = \x1b[2J\x1b[Hgone
[device]
mac = 02-00-5E-05-01-02
serial = 5102
ip = 10.1.0.32
name = \x1b]0;pwned\x07t
[device]
protocols = v2
mac = 02-00-5E-05-01-03
serial = 5103
ip = 10.1.0.33
name = ok\x0d\x0a00-00-00-00-00-00  DCP
[device]
protocols = dcp
mac = 00-0E-CF-05-01-04
ip = 10.1.0.34
station-name = x\x1b[31mred
station-type = \xe2\x80\xaetype
)";

TEST(CliOutput, DeviceTextWithEscapeSequencesPutsNoControlByteIntoTheTable)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(2, {kHostilePlant});
    ASSERT_TRUE(bed.ok()) << bed.error();
    const CliRun table = runDravon({"scan", "-t", "3000"});
    ASSERT_EQ(table.exitCode, 0) << table.err.toStdString();
    // The third name contains CR LF followed by a made-up row. Printed raw, it would bring the
    // count to 6.
    EXPECT_EQ(table.out.count('\n'), 5) << "a header and four devices, no line of a device's own";
    // The cast matters where char is signed: a UTF-8 byte such as 0xE2 would be negative there and
    // be taken for a control byte.
    for (const char c : table.out)
        EXPECT_TRUE(c == '\n' || (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F))
            << "control byte " << int(c) << " in " << table.out.toStdString();
    // Needs its own check: the three bytes of U+202E are all above 0x7F and pass the loop.
    EXPECT_FALSE(table.out.contains("\xe2\x80\xae")) << "no right-to-left override";
    // The doubled backslashes stand for visible text. The table must show the escape byte as the
    // four characters \x1b, so the user still sees what the device sent.
    for (const char* shown :
         {"\\x1b[2J\\x1b[Hgone", "\\x1b]0;pwned\\x07t", "ok\\x0d\\x0a00-00", "\\u202etype"})
        EXPECT_TRUE(table.out.contains(shown)) << shown << " in " << table.out.toStdString();

    // JSON stays exact: the writer escapes what it must, and a reader gets the bytes back.
    const CliRun json = runDravon({"scan", "-t", "3000", "-f", "json"});
    ASSERT_EQ(json.exitCode, 0);
    EXPECT_TRUE(json.out.contains("\\u001b[2J\\u001b[Hgone")) << json.out.toStdString();
}

} // namespace
