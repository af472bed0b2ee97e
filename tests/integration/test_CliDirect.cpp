// Commands that go straight to their device: a target is asked for by a Get (a MAC address) or a
// filtered Identify, ARP and the Vintrel identify (an IP address), never by an Identify of all
// devices; a check of who holds a value asks only once no device may still hold back an answer,
// and counts a late answer whichever request it belongs to; a batch of found devices is read
// whole.
#include "CliRun.h"
#include "DcpHelpers.h"
#include "TestBed.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace dravon::test;

namespace
{

// DCP devices whose answers to an Identify of all devices spread over 2.55 s: one that answers
// scans and nothing addressed to it, one that shares its address with a V1 device, and last (after
// about 1.9 s) one that ignores any Identify while that answer is pending.
const char* kPlant = R"(
log-get = yes
[device]
protocols = dcp
mac = 00-0E-CF-0D-00-01
ip = 10.1.0.11
station-name = cell-1
[device]
protocols = dcp
mac = 00-0E-CF-0D-00-03
ip = 10.1.0.13
station-name = deaf
fault = mute
[device]
protocols = dcp
mac = 00-0E-CF-0D-00-04
ip = 10.1.0.44
station-name = twin
[device]
mac = 02-00-5E-0D-00-01
ip = 10.1.0.44
name = Twin Gate
[device]
protocols = dcp
mac = 00-0E-CF-0D-00-02
ip = 10.1.0.12
station-name = keeper
fault = busy-identify
)";

class CliDirect : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(0, std::vector<std::string>{kPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
    }
    int count(const std::string& prefix) { return bedLogCount(*bed, 0, prefix); }
    std::unique_ptr<TestBed> bed;
};

} // namespace

TEST_F(CliDirect, ATargetIsReachedWithoutAnIdentifyOfAllDevices)
{
    const struct {
        const char* row;
        QStringList args;
        const char* sent; // the emulator's line for what reached the device
    } cases[] = {
        {"name by MAC",
         {"set-name", "00-0E-CF-0D-00-01", "cell-one"},
         "dcp-set-name 00-0E-CF-0D-00-01 cell-one"},
        {"address by MAC",
         {"set-ip", "00-0E-CF-0D-00-01", "10.1.0.21", "255.255.255.0"},
         "dcp-set-ip 00-0E-CF-0D-00-01 10.1.0.21 255.255.255.0 0.0.0.0"},
        {"name by IP", {"set-name", "10.1.0.21", "cell-uno"}, "dcp-set-name 00-0E-CF-0D-00-01 cell-uno"},
        {"signal by MAC", {"signal", "00-0E-CF-0D-00-01"}, "dcp-signal 00-0E-CF-0D-00-01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const CliRun r = runDravon(c.args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(bedLogHas(*bed, 0, c.sent));
    }
    // The device told what its row shows by a Get of it, not by a scan.
    EXPECT_TRUE(bedLogHas(*bed, 0, "dcp-get 00-0E-CF-0D-00-01 2/2 1/2 2/1 2/3 2/4 3/61"));
    EXPECT_EQ(count("dcp-identify "), 0) << "no Identify of all devices went out";
    EXPECT_GT(count("dcp-identify-filtered "), 0) << "the checks and the IP target asked the segment";
}

TEST_F(CliDirect, AnAddressHeldByTwoDevicesOfDifferentProtocolsIsTwoDevices)
{
    // The V1 device is asked as well although set-name speaks only DCP.
    const CliRun r = runDravon({"set-name", "10.1.0.44", "twin-2"});
    EXPECT_EQ(r.exitCode, 6) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("00-0E-CF-0D-00-04")) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("02-00-5E-0D-00-01")) << r.err.toStdString();
    EXPECT_EQ(count("dcp-set-"), 0);
    EXPECT_EQ(count("dcp-identify "), 0);
}

TEST_F(CliDirect, ADeviceThatAnswersNoGetIsFoundByAScanThatEndsWhenItAnswers)
{
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    dravon::SettingsStore::machine().setValue(QStringLiteral("Dravon"), QStringLiteral("TracePath"), trace);
    // It ignores the Get and the Set; the scan finds it and stops once it is listed.
    const CliRun r = runDravon({"set-name", "00-0E-CF-0D-00-03", "deaf-2", "-t", "300", "-s", "8000"});
    EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
    EXPECT_EQ(count("dcp-identify "), 1);
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("User request: stop scan."))
        << "the scan ended early, not after its 8 s";
}

TEST_F(CliDirect, TheCheckAsksOnceNoDeviceHoldsBackAnAnswerAndCountsALateAnswer)
{
    // The plan's scan ends before the busy holder of "keeper" answered it, so its list does not
    // show that name; asked meanwhile, the holder would ignore the question.
    QTemporaryDir dir;
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    QFile file(plan);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mac,name\n00-0E-CF-0D-00-01,keeper\n");
    file.close();
    const CliRun r = runDravon({"plan", "apply", plan, "-p", "dcp", "-s", "800"});
    EXPECT_EQ(r.exitCode, 9) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("00-0E-CF-0D-00-02")) << r.out.toStdString();
    EXPECT_EQ(count("dcp-set-name"), 0) << "nothing was sent";
    EXPECT_EQ(count("dcp-identify-ignored"), 0) << "nobody was asked while busy";
}

TEST_F(CliDirect, ADryRunSendsNoQuestions)
{
    QTemporaryDir dir;
    const QString plan = dir.filePath(QStringLiteral("plan.csv"));
    QFile file(plan);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("mac,name,ip,mask\n00-0E-CF-0D-00-01,cell-9,10.1.0.99,255.255.255.0\n");
    file.close();
    const CliRun r = runDravon({"plan", "apply", plan, "--dry-run", "-p", "dcp", "-s", "3000"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(count("dcp-identify-filtered "), 0);
    EXPECT_EQ(count("dcp-set-"), 0);
}

// Fifty answers that come in one batch of the capture: the last of them answers scans only.
TEST(CliBatch, EveryDeviceOfABatchIsReadStreamedAndEndsAScanThatLooksForIt)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(0, {"burst-ms = 0\n[device]\nprotocols = dcp\ncount = 49\nmac = 00-0E-CF-0E-00-01\n"
                    "ip = 10.1.0.100\nstation-name = batch-%d\n"
                    "[device]\nprotocols = dcp\nmac = 00-0E-CF-0E-00-32\nip = 10.1.0.200\n"
                    "station-name = batch-50\nfault = mute\n"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    const CliRun r = runDravon({"scan", "-p", "dcp", "-t", "3000", "-f", "ndjson"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    EXPECT_EQ(lines.size(), 50) << r.out.toStdString();
    for (const QByteArray& line : lines)
        EXPECT_TRUE(QJsonDocument::fromJson(line).isObject()) << line.toStdString();

    // Its Get unanswered, the device is looked for by a scan, which it ends from inside the batch.
    QTemporaryDir dir;
    const QString trace = dir.filePath(QStringLiteral("trace.txt"));
    dravon::SettingsStore::machine().setValue(QStringLiteral("Dravon"), QStringLiteral("TracePath"), trace);
    const CliRun set = runDravon({"set-name", "00-0E-CF-0E-00-32", "batch-x", "-t", "300", "-s", "8000"});
    EXPECT_EQ(set.exitCode, 4) << set.err.toStdString();
    QFile file(trace);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("User request: stop scan."))
        << "the scan ended early, not after its 8 s";
}

// An adapter named with -i is the run's choice: the machine's stored choice never changes,
// not even for a run that is killed while it scans.
TEST(CliAdapterChoice, ARunsAdapterIsNeverStored)
{
    DRAVON_REQUIRE_ROOT();
    const std::string segment = "[device]\nprotocols = dcp\nmac = 00-0E-CF-0F-00-01\nip = 10.1.0.20\n"
                                "station-name = one\n";
    TestBed bed(0, {segment, segment});
    ASSERT_TRUE(bed.ok()) << bed.error();
    const QString second = QString::fromStdString("dv" + bed.id() + "s2");
    ASSERT_EQ(runDravon({"adapters", "deselect", second}).exitCode, 0);
    const QString file = QString::fromLocal8Bit(qgetenv(dravon::SettingsStore::kDirVariable)) +
                         QStringLiteral("/machine/Dravon.ini");
    QFile settings(file);
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << file.toStdString();
    const QByteArray before = settings.readAll();
    settings.close();

    const CliRun r = runDravon({"scan", "-p", "dcp", "-t", "500", "-i", second, "-f", "json"});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("00-0E-CF-0F-00-01")) << "the run used the adapter it named";
    QProcess killed;
    killed.start(QStringLiteral(DRAVON_CLI_PATH), {"scan", "-p", "dcp", "-t", "5000", "-i", second});
    ASSERT_TRUE(killed.waitForStarted());
    QThread::msleep(600);
    killed.kill();
    ASSERT_TRUE(killed.waitForFinished(5000));

    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), before) << "the stored choice is as it was";
}
