// Names and addresses that another device already holds, asked of the segment before a
// command sends, and device text that tries to take over the terminal.
#include "CliRun.h"
#include "DcpHelpers.h"
#include "TestBed.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

using namespace dravon::test;

namespace
{

// Runs the command-line tool against emulated devices and checks that a set is refused with exit
// code 9 when the wanted name or address already has a holder. The plant text describes the
// devices, the fixture starts a new bed with it for each test, and the checks compare the tool's
// exit code and output with what the emulator logged. That log grows through a test, so a check
// that nothing was sent has to stand before the command that sends under the same prefix.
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
mac = 02-00-5E-05-00-01
serial = 5001
ip = 10.1.0.16
name = Gate
)";

class CliConflicts : public testing::Test
{
protected:
    bool addHostAddress(const char* address)
    {
        // The device segment's own kernel holds the address: it speaks ARP and nothing else here.
        QProcess ip;
        ip.start("ip", {"-n", QString::fromStdString("dravon-" + bed->id() + "-dev1"), "addr", "add", address,
                        "dev", QString::fromStdString("dv" + bed->id() + "d1")});
        // A timeout of 10 s or a failed start makes waitForFinished false, so the exit code is
        // read only once the process has ended.
        return ip.waitForFinished(10000) && ip.exitCode() == 0;
    }
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        bed = std::make_unique<TestBed>(2, std::vector<std::string>{kPlant});
        ASSERT_TRUE(bed->ok()) << bed->error();
    }
    // Runs even when SetUp stopped early; reset on an empty pointer does nothing.
    void TearDown() override { bed.reset(); }
    // Looks at the whole log of the bed, not just the last command, so one match keeps this true
    // for the rest of the test.
    bool sent(const std::string& prefix) { return bedLogCount(*bed, 0, prefix) > 0; }
    std::unique_ptr<TestBed> bed;
};

TEST_F(CliConflicts, AHeldNameOrAddressIsRefusedForMacAndIpTargetsAndForceSends)
{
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
        // The longer scan time leaves the spread-out DCP answers time to arrive; a holder that
        // answers after the scan would go unnoticed and the set would be sent.
        const CliRun r = runDravon(c.args + QStringList{"-s", "3000"});
        EXPECT_EQ(r.exitCode, 9) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.holder)) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains("--force sends anyway")) << r.err.toStdString();
        EXPECT_FALSE(sent("dcp-set-")) << "nothing sent";
    }
    EXPECT_TRUE(sent("dcp-identify-filtered ")) << "the segment was asked";

    // The same target and name as the first case, so the flag alone turns the refusal into a send.
    const CliRun forced = runDravon({"set-name", "00-0E-CF-05-00-01", "echo", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << forced.err.toStdString();
    EXPECT_TRUE(bedLogHas(*bed, 0, "dcp-set-name 00-0E-CF-05-00-01 echo"));
    const CliRun free = runDravon({"set-ip", "00-0E-CF-05-00-02", "10.1.0.50", "255.255.255.0"});
    EXPECT_EQ(free.exitCode, 0) << free.err.toStdString();
    EXPECT_TRUE(sent("dcp-set-ip 00-0E-CF-05-00-02 10.1.0.50"));
}

TEST_F(CliConflicts, AHostWithoutDcpThatHoldsTheAddressIsFoundByTheArpProbe)
{
    ASSERT_TRUE(addHostAddress("10.1.0.200/24"));

    const CliRun held = runDravon({"set-ip", "00-0E-CF-05-00-01", "10.1.0.200", "255.255.255.0"});
    EXPECT_EQ(held.exitCode, 9) << held.err.toStdString();
    EXPECT_TRUE(held.err.contains(QByteArray("answered ARP on dv") + bed->id().c_str() + "s1"))
        << held.err.toStdString();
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
    // Closing flushes the buffered rows to disk before the tool opens the file.
    file.close();
    // Device 03 accepts the name stubborn, device 04 refuses to give it up for echo, so both end
    // up as stubborn. The address row is refused on its own and does not stop the name rows.
    const CliRun r = runDravon({"plan", "apply", plan, "-p", "dcp"});
    EXPECT_EQ(r.exitCode, 9) << r.out.toStdString() << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("10.1.0.200 is already held by")) << r.out.toStdString();
    EXPECT_FALSE(sent("dcp-set-ip"));
    EXPECT_TRUE(bedLogHas(*bed, 0, "dcp-set-name 00-0E-CF-05-00-03 stubborn"));
    EXPECT_TRUE(r.err.contains("shared after the plan: name stubborn is held by 00-0E-CF-05-00-03, "
                               "00-0E-CF-05-00-04"))
        << r.err.toStdString();
}

} // namespace
