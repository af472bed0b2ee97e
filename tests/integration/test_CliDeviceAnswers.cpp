// What the command line makes of a device's answers: a refusal is the device's, said at once in
// the device's own words, and a document that would change what the device does not let change
// is refused before anything is sent.
#include "CliRun.h"
#include "TestBed.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace dravon::test;

namespace
{

// Both devices are on one segment and differ in the fault: the first refuses, the second takes the
// same request and so serves as the control.
const char* kPlant = R"(
[device]
protocols = dcp
mac = 00-0E-CF-07-00-01
ip = 10.1.0.21
station-name = refuser
fault = not-supported
[device]
protocols = dcp
mac = 00-0E-CF-07-00-02
ip = 10.1.0.22
station-name = taker
)";

// The tests compare two views of one run: what the command printed and what the emulated devices
// logged. Calling received() before a run drops the older lines, so the lines read after it belong
// to that run alone.
class CliDeviceAnswers : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
    }
    void TearDown() override { bed.reset(); }

    // What the emulated devices logged since the last call.
    std::vector<std::string> received()
    {
        const std::vector<std::string> log = bed->simLog(0);
        // With 5 lines seen and 8 in the log, the last 3 are returned. The minimum keeps the start
        // inside the log should it ever be shorter than seen; the result is then empty.
        std::vector<std::string> fresh(log.begin() + static_cast<std::ptrdiff_t>(std::min(seen, log.size())),
                                       log.end());
        seen = log.size();
        return fresh;
    }
    // Matches only at the start of a line, so a prefix such as "dcp-set-" covers every kind of set
    // line.
    static bool has(const std::vector<std::string>& lines, const std::string& start)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    std::unique_ptr<TestBed> bed;
    // Number of log lines already handed out by received(); it starts at 0, so the first call
    // returns the log from its beginning.
    std::size_t seen = 0;
};

const QStringList kDcp = {"-p", "dcp", "-s", "3000"};

} // namespace

TEST_F(CliDeviceAnswers, ADcpAnswerThatSaysNotSupportedIsTheDevicesRefusalNotATimeOut)
{
    const struct {
        const char* name;
        QStringList args;
    } cases[] = {
        {"SetIp", {"set-ip", "00-0E-CF-07-00-01", "10.1.0.31", "255.255.255.0", "10.1.0.1"}},
        {"SetName", {"set-name", "00-0E-CF-07-00-01", "new-name"}},
        {"Dhcp", {"dhcp", "00-0E-CF-07-00-01", "mac"}},
        {"Signal", {"signal", "00-0E-CF-07-00-01"}},
        {"Reset", {"reset", "00-0E-CF-07-00-01"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)received();
        // A time-out this long would end the run with exit 4 and "Operation timed out".
        const CliRun run = runDravon(c.args + kDcp + QStringList{"-t", "8000"});
        EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("The device does not support this request (DCP error). Nothing was "
                                     "changed. (0x8004800F)"))
            << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("timed out")) << run.err.toStdString();
        // Kept in a variable because a second call to received() would no longer return these
        // lines.
        const std::vector<std::string> lines = received();
        // The number at the end tells the requests apart: 4 for the Set here, 3 for the query in
        // the next test.
        EXPECT_TRUE(has(lines, "dcp-not-supported 00-0E-CF-07-00-01 4")) << "the Set reached the device";
        EXPECT_FALSE(has(lines, "dcp-set-") || has(lines, "dcp-signal") || has(lines, "dcp-reset"));
    }
    // The same request to a device that supports it is taken.
    const CliRun taken = runDravon(QStringList{"set-name", "00-0E-CF-07-00-02", "new-name"} + kDcp);
    EXPECT_EQ(taken.exitCode, 0) << taken.err.toStdString();
    // This also proves that a request which is taken does leave such a line, without which its
    // absence above would mean little.
    EXPECT_TRUE(has(received(), "dcp-set-name 00-0E-CF-07-00-02 new-name"));
}

TEST_F(CliDeviceAnswers, ADeviceThatDoesNotSupportTheDhcpQueryIsListedWithAnUnknownMode)
{
    const CliRun scan = runDravon({"scan", "-p", "dcp", "-t", "3000", "-f", "json"});
    ASSERT_EQ(scan.exitCode, 0) << scan.err.toStdString();
    EXPECT_TRUE(scan.out.contains("\"deviceName\": \"refuser\"")) << scan.out.toStdString();
    // Its refusal is an answer: no warning that the query went unanswered.
    EXPECT_FALSE(scan.err.contains("did not answer the query")) << scan.err.toStdString();
    const std::vector<std::string> lines = received();
    // Compares whole lines, not prefixes. A count of 0 would mean the query never reached the
    // device, 2 that it was repeated after the refusal.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "dcp-not-supported 00-0E-CF-07-00-01 3"), 1)
        << "a refusal is not asked again";
}

namespace
{

const char* kV2Plant = R"(
[device]
protocols = v2
mac = 02-00-5E-07-01-01
serial = 6001
class = 0x1234
ip = 10.1.0.41
name = pump-1
[device]
protocols = v2
mac = 02-00-5E-07-01-02
serial = 6002
class = 0x1234
ip = 10.1.0.42
name = pump-2
[device]
protocols = v2
mac = 02-00-5E-07-01-03
serial = 6003
ip = 10.1.0.43
name = locked
read-only = name
)";

// Takes over the log helpers and TearDown, but its SetUp replaces the inherited one without
// calling it, as that would start a bed with the DCP devices.
class CliProperties : public CliDeviceAnswers
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kV2Plant});
        ASSERT_TRUE(bed->ok()) << bed->error();
    }

    // The device's own property document, as `properties TARGET` prints it.
    QByteArray document(const QString& mac)
    {
        const CliRun read = runDravon(QStringList{"properties", mac} + kV2);
        // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
        // function that has to return one.
        EXPECT_EQ(read.exitCode, 0) << read.err.toStdString();
        return read.out;
    }
    CliRun apply(const QString& mac, const QByteArray& text)
    {
        QFile f(dir.path() + "/props.xml");
        // Truncating matters as the same file serves each call within a test: the rest of a longer
        // earlier document would otherwise stay behind the new one.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
        // Closed before the command starts, so that buffered text is on disk when the other
        // process reads it.
        f.close();
        return runDravon(QStringList{"properties", mac, "--set", f.fileName()} + kV2);
    }

    static inline const QStringList kV2 = {"-p", "v2", "-s", "1500"};
    QTemporaryDir dir;
};

} // namespace

TEST_F(CliProperties, ADocumentThatChangesWhatTheDeviceKeepsIsRefusedBeforeAnythingIsSent)
{
    const QByteArray own = document("02-00-5E-07-01-01");
    const QByteArray other = document("02-00-5E-07-01-02");
    const QByteArray locked = document("02-00-5E-07-01-03");
    // The last case below replaces "locked" in this very text. Were it not there, replace() would
    // change nothing and the case would send the device's own document, so the test stops here
    // instead.
    ASSERT_TRUE(
        locked.contains("propertyName=\"Device Name\" propertyType=\"editCtrl\" propertyValue=\"locked\" "
                        "propertyFlag=\"0\""))
        << locked.toStdString();
    // Each document is edited in a copy, since replace() works in place and the originals are
    // needed again. The serial 6001 of the plant stands in the document as 00006001, so that
    // padded form is what has to be replaced. The third case edits nothing: the second pump's
    // document is simply given to the first.
    const struct {
        const char* name;
        const char* mac;
        QByteArray document;
        const char* message;
    } cases[] = {
        {"SerialNumber", "02-00-5E-07-01-01", QByteArray(own).replace("00006001", "00009999"),
         "Serial Number is read-only: the device has 00006001, the document says 00009999; nothing was sent"},
        {"DeviceClass", "02-00-5E-07-01-01", QByteArray(own).replace("0x1234", "0x4321"),
         "Device Class is read-only: the device has 0x1234, the document says 0x4321"},
        {"AnotherDevicesDocument", "02-00-5E-07-01-01", other,
         "the document belongs to the device 02-00-5E-07-01-02, not to 02-00-5E-07-01-01"},
        {"ANameTheDeviceFlagsReadOnly", "02-00-5E-07-01-03",
         QByteArray(locked).replace("\"locked\"", "\"open\""),
         "Device Name is read-only: the device has locked, the document says open"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (void)received();
        const CliRun run = apply(c.mac, c.document);
        EXPECT_EQ(run.exitCode, 2) << run.err.toStdString();
        // Looks for a part of the output, so a message in the table may leave off the end of the
        // full text.
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
        EXPECT_FALSE(run.out.contains("successfully")) << run.out.toStdString();
        const std::vector<std::string> lines = received();
        // Either line would show that a request had got as far as a device, whether it was taken
        // or turned down.
        EXPECT_FALSE(has(lines, "configure ") || has(lines, "reject-v2 ")) << "nothing was sent";
    }
    // A device's own document, unchanged read-only values and all, is applied.
    (void)received();
    const CliRun same = apply("02-00-5E-07-01-01", QByteArray(own).replace("10.1.0.41", "10.1.0.51"));
    EXPECT_EQ(same.exitCode, 0) << same.err.toStdString();
    EXPECT_TRUE(has(received(), "configure 02-00-5E-07-01-01 10.1.0.51 "));
    // Its read-only name is left out: the device takes the rest.
    const CliRun keeps = apply("02-00-5E-07-01-03", QByteArray(locked).replace("10.1.0.43", "10.1.0.53"));
    EXPECT_EQ(keeps.exitCode, 0) << keeps.err.toStdString();
    // The new address together with the old name shows that the rest was applied while the name
    // stayed as it was.
    EXPECT_TRUE(has(received(), "configure 02-00-5E-07-01-03 10.1.0.53 255.255.255.0 0.0.0.0 mode=0 server=0 "
                                "name=locked"));
}
