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
        std::vector<std::string> fresh(log.begin() + static_cast<std::ptrdiff_t>(std::min(seen, log.size())),
                                       log.end());
        seen = log.size();
        return fresh;
    }
    static bool has(const std::vector<std::string>& lines, const std::string& start)
    {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.rfind(start, 0) == 0; });
    }

    std::unique_ptr<TestBed> bed;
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
        const std::vector<std::string> lines = received();
        EXPECT_TRUE(has(lines, "dcp-not-supported 00-0E-CF-07-00-01 4")) << "the Set reached the device";
        EXPECT_FALSE(has(lines, "dcp-set-") || has(lines, "dcp-signal") || has(lines, "dcp-reset"));
    }
    // The same request to a device that supports it is taken.
    const CliRun taken = runDravon(QStringList{"set-name", "00-0E-CF-07-00-02", "new-name"} + kDcp);
    EXPECT_EQ(taken.exitCode, 0) << taken.err.toStdString();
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
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "dcp-not-supported 00-0E-CF-07-00-01 3"), 1)
        << "a refusal is not asked again";
}
