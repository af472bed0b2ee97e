// The request path of a DCP port against emulated devices: frames the kernel refuses are sent
// again or end their request with an error, many requests run side by side each with its own
// result, the capture stays open between requests, and a scan tells which devices never
// answered their DHCP query.
#include "CliRun.h"
#include "DcpHelpers.h"

#include "core/Trace.h"
#include "dcp/DcpDecode.h"
#include "dcp/PacketCapture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <map>
#include <mutex>

using namespace dravon;
using namespace dravon::test;
using namespace dravon::DCP;

namespace
{

// 64 - 16 leaves 48 devices that accept a Set. Both groups must stay within 256, because deviceMac
// puts the position into one byte.
constexpr int kDevices = 64;
constexpr int kRefusing = 16; // the last ones refuse every Set

// Describes the devices in two sections, 48 that accept and 16 that answer each Set with block
// error 3. The start MACs and counts must agree with deviceMac.
std::string plant()
{
    return "[device]\nprotocols = dcp\ncount = " + std::to_string(kDevices - kRefusing) +
           "\nmac = 02-00-5E-09-00-00\nip = 10.1.1.1\nstation-name = path-%d\n"
           "[device]\nprotocols = dcp\ncount = " +
           std::to_string(kRefusing) +
           "\nmac = 02-00-5E-09-01-00\nip = 10.1.2.1\nstation-name = stubborn-%d\nblock-error = 3\n";
}

// Maps a test index to the MAC that plant gave the device: 0 to 47 become 02-00-5E-09-00-00 to
// -00-2F, and 48 to 63 become 02-00-5E-09-01-00 to -01-0F.
MacAddress deviceMac(int i)
{
    return i < kDevices - kRefusing
               ? MacAddress{0x02, 0x00, 0x5E, 0x09, 0x00, static_cast<uint8_t>(i)}
               : MacAddress{0x02, 0x00, 0x5E, 0x09, 0x01, static_cast<uint8_t>(i - (kDevices - kRefusing))};
}

// The results of requests that end on the port's threads.
struct Results {
    // Completions write from the port's threads while the test thread polls, so each access to the
    // map takes this lock.
    std::mutex mutex;
    std::map<int, std::pair<RequestOutcome, HRESULT>> byRequest;

    // The callback keeps a pointer to this object, so a Results must outlive the requests started
    // with it. The blocks are turned into an HRESULT on the spot and not kept. A second completion
    // for the same index would overwrite the first and not raise the count.
    RequestCompletion completion(int index)
    {
        return [this, index](RequestOutcome outcome, const BlockList& blocks) {
            std::lock_guard lock(mutex);
            byRequest[index] = {outcome, ResultFromAnswer(outcome, blocks)};
        };
    }
    // Waits for the total number of finished requests, not for a certain one. A test that sends
    // one after another therefore passes a running total: 1, then 2, then 3.
    bool waitFor(size_t count, int timeoutMs)
    {
        return pumpUntil(
            [&] {
                std::lock_guard lock(mutex);
                return byRequest.size() >= count;
            },
            timeoutMs);
    }
    // Call it after waitFor has succeeded: std::map::at throws for an index that has no result
    // yet.
    std::pair<RequestOutcome, HRESULT> at(int index)
    {
        std::lock_guard lock(mutex);
        return byRequest.at(index);
    }
};

class DcpRequestPath : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        m_bed = std::make_unique<TestBed>(0, std::vector<std::string>{plant()});
        ASSERT_TRUE(m_bed->ok()) << m_bed->error();
        // With exactly one port open, the front entry of the list is sure to be the bed's.
        ASSERT_EQ(bedPorts(*m_bed).size(), 1u);
        m_port = PortList::instance().entries().front().port;
    }
    // The send failure is set for the whole process, and a test may stop while it is set to last,
    // so it is cleared after each test.
    void TearDown() override { FailSendsForTesting(0, 0); }

    // Starts the Set and returns without waiting; the outcome arrives in results under index. The
    // device's number and the index are separate, so one device could be asked several times.
    std::shared_ptr<CDCPRequest> setName(int device, const std::string& name, Results& results, int index,
                                         uint32_t timeoutMs = 3000)
    {
        return m_port->StartSetRequest(MakeBlockList(CSetNameOfStationReq(name, true)), deviceMac(device),
                                       results.completion(index), timeoutMs);
    }

    // Members are destroyed from the bottom up: the port reference goes first, then the bed, and
    // the settings last.
    ScratchSettings m_settings;
    std::unique_ptr<TestBed> m_bed;
    std::shared_ptr<CDCPPort> m_port;
};

} // namespace

TEST_F(DcpRequestPath, SixtyFourSetsAtOnceEachGetTheirOwnResult)
{
    Results results;
    for (int i = 0; i < kDevices; ++i)
        ASSERT_TRUE(setName(i, "line-" + std::to_string(i), results, i));
    // The port keeps no more in flight than it allows; the rest wait for a place.
    size_t mostInFlight = 0;
    ASSERT_TRUE(pumpUntil(
        [&] {
            mostInFlight = std::max(mostInFlight, m_port->requestsInFlight());
            std::lock_guard lock(results.mutex);
            return results.byRequest.size() >= kDevices;
        },
        10000));
    EXPECT_LE(mostInFlight, CDCPPort::kRequestsInFlight);
    for (int i = 0; i < kDevices; ++i) {
        SCOPED_TRACE(i);
        const auto [outcome, result] = results.at(i);
        EXPECT_EQ(outcome, RequestOutcome::Answered);
        if (i < kDevices - kRefusing) {
            EXPECT_EQ(result, S_OK);
            EXPECT_TRUE(bedLogHas(*m_bed, 0,
                                  "dcp-set-name " + macText(deviceMac(i)).toStdString() + " line-" +
                                      std::to_string(i)));
        } else {
            EXPECT_EQ(result, DRAVON_E_DCP_NOT_SET) << "the device's own refusal, not another's";
        }
    }
}

TEST_F(DcpRequestPath, ARefusedFrameIsSentAgainAndOneThatCannotGoEndsItsRequest)
{
    Results results;
    // The kernel's queue is full for a few frames: the Set still reaches the device.
    FailSendsForTesting(ENOBUFS, 5);
    ASSERT_TRUE(setName(0, "after-a-full-queue", results, 0));
    ASSERT_TRUE(results.waitFor(1, 10000));
    EXPECT_EQ(results.at(0), std::make_pair(RequestOutcome::Answered, S_OK));
    EXPECT_TRUE(bedLogHas(*m_bed, 0, "dcp-set-name 02-00-5E-09-00-00 after-a-full-queue"));

    // It stays full: the request ends within its time, saying it never left.
    FailSendsForTesting(ENOBUFS, -1);
    ASSERT_TRUE(setName(1, "never-sent", results, 1, 300));
    ASSERT_TRUE(results.waitFor(2, 10000));
    EXPECT_EQ(results.at(1), std::make_pair(RequestOutcome::NotSent, DRAVON_E_NOT_SENT));

    // An adapter that is gone: ended at once, and the frames after it go again.
    FailSendsForTesting(ENETDOWN, 1);
    ASSERT_TRUE(setName(2, "adapter-down", results, 2, 60000));
    ASSERT_TRUE(results.waitFor(3, 5000)) << "not held until its 60 s are up";
    EXPECT_EQ(results.at(2), std::make_pair(RequestOutcome::NotSent, DRAVON_E_NOT_SENT));
    ASSERT_TRUE(setName(3, "sent-again", results, 3));
    ASSERT_TRUE(results.waitFor(4, 10000));
    EXPECT_EQ(results.at(3), std::make_pair(RequestOutcome::Answered, S_OK));
    // Checked last on purpose: the queue has been free again since then, so a late sending of the
    // given-up frame would be in the log by now.
    EXPECT_FALSE(bedLogHas(*m_bed, 0, "dcp-set-name 02-00-5E-09-00-01 never-sent"));
    EXPECT_TRUE(
        traceText().contains("a request could not be sent on " + QString::fromStdString(m_port->name())));
}

TEST_F(DcpRequestPath, TheCaptureStaysOpenBetweenRequestsAndClosesWhenTheWorkIsDone)
{
    Results results;
    ASSERT_TRUE(setName(0, "first", results, 0));
    ASSERT_TRUE(results.waitFor(1, 10000));
    // The result can arrive before the port has counted the request off, hence the wait before
    // looking at users and captureOpen.
    ASSERT_TRUE(pumpUntil([&] { return m_port->runningRequests() == 0; }, 5000));
    EXPECT_EQ(m_port->users(), 0);
    EXPECT_TRUE(m_port->captureOpen()) << "the next request of a plan finds it open";
    ASSERT_TRUE(setName(1, "second", results, 1));
    ASSERT_TRUE(results.waitFor(2, 10000));
    EXPECT_EQ(results.at(1).second, S_OK);
    // Nothing uses the port any more, so the capture must close by itself once the linger time has
    // passed; 5 s are added for a slow machine.
    EXPECT_TRUE(pumpUntil([&] { return !m_port->captureOpen(); }, CDCPPort::kLingerMs + 5000));
}

TEST(DcpScanDhcp, ADeviceThatNeverAnswersItsDhcpQueryIsNamedAndShowsAnUnknownMode)
{
    DRAVON_REQUIRE_ROOT();
    TestBed bed(0, {R"(
[device]
protocols = dcp
mac = 02-00-5E-0A-00-01
ip = 10.1.0.20
station-name = talks
dhcp = mac
[device]
protocols = dcp
mac = 02-00-5E-0A-00-02
ip = 10.1.0.21
station-name = mute
fault = mute
)"});
    ASSERT_TRUE(bed.ok()) << bed.error();
    // The language is fixed because the warning is compared word for word below.
    const CliRun scan = runDravon({"--lang", "en", "scan", "-p", "dcp", "-t", "3000", "-f", "json"});
    EXPECT_EQ(scan.exitCode, 0) << "the list is whole: " << scan.err.toStdString();
    EXPECT_TRUE(scan.err.contains("warning: DCP: 1 devices on adapter dv" +
                                  QByteArray::fromStdString(bed.id()) +
                                  "s1 did not answer the query for their DHCP mode"))
        << scan.err.toStdString();
    std::map<QString, int> modes;
    // -2 stands for a row without the dhcpMode key, which keeps it apart from the -1 that means an
    // unknown mode.
    for (const QJsonValue& d : QJsonDocument::fromJson(scan.out).array())
        modes[d.toObject()["macAddress"].toString()] = d.toObject()["dhcpMode"].toInt(-2);
    // Comparing the whole map also catches a missing or an extra device. The mute one is listed
    // because it still answers the scan, just not the query.
    EXPECT_EQ(modes,
              (std::map<QString, int>{{"02-00-5E-0A-00-01", DhcpMethodMac}, {"02-00-5E-0A-00-02", -1}}));
}
