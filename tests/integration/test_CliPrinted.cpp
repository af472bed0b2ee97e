// What the command line prints and writes: whole lines, the fields that say what is known and
// what is not yet, and a file only where one may be made.
#include "CliRun.h"
#include "TestBed.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <map>

using namespace dravon::test;

namespace
{

const char* kPlant = R"(
[device]
protocols = dcp
mac = 00-0E-CF-09-00-01
ip = 10.1.0.21
station-name = leased
ip-by-dhcp = 1
[device]
protocols = dcp
mac = 00-0E-CF-09-00-02
ip = 10.1.0.22
station-name = fixed
[device]
protocols = dcp
mac = 00-0E-CF-09-00-03
ip = 10.1.0.22
station-name = twin
[device]
protocols = v1
mac = 02-00-5E-09-00-01
serial = 9001
ip = 10.1.0.31
name = Gate
)";

class CliPrinted : public testing::Test
{
protected:
    // A failed ASSERT in SetUp makes googletest skip the test body, so the bodies can use the bed
    // without checking it. TearDown still runs then, and reset() copes with a bed that did not
    // come up or was not made.
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
    }
    void TearDown() override { bed.reset(); }
    std::unique_ptr<TestBed> bed;
};

// Indexes the devices by MAC so that the checks do not depend on the order of answers. Two objects
// with the same MAC collapse into one entry, so four objects with a repeated MAC give size 3. A
// size of 4 therefore shows four distinct devices.
std::map<QString, QJsonObject> byMac(const QJsonArray& devices)
{
    std::map<QString, QJsonObject> out;
    for (const auto& v : devices)
        out[v.toObject()["macAddress"].toString()] = v.toObject();
    return out;
}

} // namespace

TEST_F(CliPrinted, JsonSaysWhichAddressCameFromDhcpAndNdjsonLeavesUnknownMarksNull)
{
    const CliRun whole = runDravon({"scan", "-p", "dcp,v1", "-t", "3000", "-f", "json"});
    ASSERT_EQ(whole.exitCode, 0) << whole.err.toStdString();
    const auto devices = byMac(QJsonDocument::fromJson(whole.out).array());
    // Has to be an ASSERT: at() below throws on a missing MAC. Output that is not a JSON array
    // parses to an empty one and stops here, with the text shown.
    ASSERT_EQ(devices.size(), 4u) << whole.out.toStdString();
    EXPECT_EQ(devices.at("00-0E-CF-09-00-01")["ipFromDhcp"], QJsonValue(true));
    EXPECT_EQ(devices.at("00-0E-CF-09-00-02")["ipFromDhcp"], QJsonValue(false));
    // The key must be there with the value null. A missing key reads as Undefined, for which
    // isNull() is false.
    EXPECT_TRUE(devices.at("02-00-5E-09-00-01")["ipFromDhcp"].isNull()) << "a V1 device does not say";
    EXPECT_EQ(devices.at("00-0E-CF-09-00-02")["duplicateIp"], QJsonValue(true));

    const CliRun streamed = runDravon({"scan", "-p", "dcp,v1", "-t", "3000", "-f", "ndjson"});
    ASSERT_EQ(streamed.exitCode, 0) << streamed.err.toStdString();
    QJsonArray objects;
    // Each line is parsed as a document of its own. Without trimmed(), the final line end would
    // make split() yield an empty last piece, which parses to an empty object and adds a fifth
    // entry under an empty MAC.
    for (const QByteArray& line : streamed.out.trimmed().split('\n'))
        objects.append(QJsonDocument::fromJson(line).object());
    const auto stream = byMac(objects);
    ASSERT_EQ(stream.size(), 4u) << streamed.out.toStdString();
    // The V1 device is printed as it answers, long before the scan has heard the others.
    const QJsonObject gate = stream.at("02-00-5E-09-00-01");
    ASSERT_TRUE(gate.contains("duplicateIp") && gate.contains("duplicateName"));
    EXPECT_TRUE(gate["duplicateIp"].isNull()) << "not known yet is not false";
    EXPECT_TRUE(gate["duplicateName"].isNull());
    EXPECT_EQ(stream.at("00-0E-CF-09-00-01")["ipFromDhcp"], QJsonValue(true));
    // A streamed mark may be unknown but may not contradict the full scan. For 00-0E-CF-09-00-02,
    // duplicateIp may be null if its twin had not answered yet, or true; false fails, because the
    // full scan says true.
    for (const auto& [mac, d] : stream)
        for (const char* mark : {"duplicateIp", "duplicateName"})
            EXPECT_TRUE(d[mark].isNull() || d[mark] == devices.at(mac)[mark])
                << mac.toStdString() << " " << mark;
}

TEST_F(CliPrinted, EveryXmlOutputEndsItsLastLine)
{
    const CliRun scan = runDravon({"scan", "-p", "dcp", "-t", "3000", "-f", "xml"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    // The closing tag alone is not enough: the CR LF after it must be there, or a shell prompt
    // would land on the same line.
    EXPECT_TRUE(scan.out.endsWith("</DeviceList>\r\n")) << scan.out.right(40).toStdString();
    const CliRun adapters = runDravon({"adapters", "-f", "xml"});
    ASSERT_EQ(adapters.exitCode, 0) << adapters.err.toStdString();
    EXPECT_TRUE(adapters.out.endsWith("</NetworkConnectionsList>\r\n"))
        << adapters.out.right(40).toStdString();
    const CliRun csv = runDravon({"scan", "-p", "dcp", "-t", "3000", "-f", "csv"});
    // Text ending in a blank line would pass the first condition, so the second one rules it out.
    EXPECT_TRUE(csv.out.endsWith("\r\n") && !csv.out.endsWith("\r\n\r\n")) << "one line end, not two";
}

TEST_F(CliPrinted, PropertiesOfADcpDeviceSayThatDcpHasNone)
{
    // The device exists and answers, but over a protocol without properties. The message has to
    // give that reason; the second check keeps out the misleading one that nothing matched.
    const CliRun run = runDravon({"properties", "00-0E-CF-09-00-02"});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains("is a DCP device; DCP does not offer properties")) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains("no VintrelV2 device matches")) << run.err.toStdString();
}

// Tries two kinds of link, since following each does a different harm: through the dangling one
// export would create a file elsewhere, through the other it would overwrite an existing one.
TEST_F(CliPrinted, ExportNeverFollowsASymbolicLink)
{
    QTemporaryDir dir;
    const QString nowhere = dir.path() + "/made-by-export.csv";
    const QString dangling = dir.path() + "/dangling.csv";
    // The first argument is the target, the second the link. The target does not exist, and a
    // symbolic link can still be made to it.
    ASSERT_TRUE(QFile::link(nowhere, dangling));
    const QString kept = dir.path() + "/kept.csv";
    {
        // The inner scope closes the file, which flushes "mine" to disk before another process or
        // the later read looks at it.
        QFile f(kept);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("mine");
    }
    const QString toFile = dir.path() + "/to-file.csv";
    ASSERT_TRUE(QFile::link(kept, toFile));
    for (const QString& link : {dangling, toFile}) {
        SCOPED_TRACE(link.toStdString());
        const CliRun run = runDravon({"export", link, "-p", "dcp", "-t", "3000"});
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("is a symbolic link; export does not follow one"))
            << run.err.toStdString();
    }
    EXPECT_FALSE(QFile::exists(nowhere)) << "the link's target was made";
    QFile f(kept);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), "mine");
    // A new file is written.
    const CliRun fresh = runDravon({"export", dir.path() + "/Export.csv", "-p", "dcp", "-t", "3000"});
    EXPECT_EQ(fresh.exitCode, 0) << fresh.err.toStdString();
}

// Needs neither root nor a bed, since help is printed without any device. simplified() turns each
// run of spaces and line breaks into one space, so the phrases match wherever the help text wraps.
TEST(CliHelp, TheHelpSaysWhatAZeroTimeAndATemporaryValueMean)
{
    const CliRun scan = runDravon({"--lang", "en", "scan", "--help"});
    EXPECT_TRUE(QString::fromUtf8(scan.out).simplified().contains(
        "0: each protocol's own, 5000 for DCP and V2, 7000"))
        << scan.out.toStdString();
    for (const char* command : {"set-ip", "set-name", "dhcp"}) {
        SCOPED_TRACE(command);
        const CliRun help = runDravon({"--lang", "en", command, "--help"});
        EXPECT_TRUE(QString::fromUtf8(help.out).simplified().contains(
            "The device clears the value it stored permanently before: after a restart it has none, not the "
            "earlier one."))
            << help.out.toStdString();
        EXPECT_TRUE(QString::fromUtf8(help.out).simplified().contains("0: each protocol's own"));
        // Checks that the translation carries the same warning, that nothing is left after a
        // restart.
        const CliRun german = runDravon({"--lang", "de", command, "--help"});
        EXPECT_TRUE(QString::fromUtf8(german.out).simplified().contains("nach einem Neustart hat es keinen"))
            << german.out.toStdString();
    }
}
