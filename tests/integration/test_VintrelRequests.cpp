/*
 * Runs address and signal requests of CEthVintrelDevice against a segment of emulated devices.
 * Every test begins with a fresh bed and a finished scan, then takes a scanned device or builds
 * one that stays silent and starts a request. The start call only says that the request is under
 * way; its result comes later as a code in m_window, which fills while the test thread pumps
 * events. The tests compare that code with the fields of the device object and with the emulator's
 * log, which shows what reached the other side.
 */
#include "TestBed.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <thread>

using namespace dravon;
using namespace dravon::test;

namespace
{

constexpr uint32_t kScanMs = 1200;
constexpr uint32_t kNewIp = 0x0A010063;   // 10.1.0.99
constexpr uint32_t kNewMask = 0xFFFF0000; // 255.255.0.0

const char* kSegment = R"(
[device]
mac = 02-00-5E-00-00-01
serial = 5001
class = 7
ip = 192.168.77.5
name = Misconfigured
[device]
mac = 02-00-5E-00-00-02
serial = 5002
class = 7
ip = 10.1.0.20
fault = reject-set
[device]
mac = 02-00-5E-00-00-03
serial = 5003
class = 7
ip = 10.1.0.30
[device]
mac = 02-00-5E-00-00-04
serial = 5004
class = 7
ip = 10.1.0.40
fault = no-answer
)";

class VintrelRequests : public testing::Test
{
protected:
    void SetUp() override
    {
        DRAVON_REQUIRE_ROOT();
        m_bed = std::make_unique<TestBed>(2, std::vector<std::string>{kSegment});
        ASSERT_TRUE(m_bed->ok()) << m_bed->error();
        runScan(m_window, kScanMs);
        // Four devices are emulated, but the one ending in 04 has the no-answer fault, so a scan
        // yields three.
        ASSERT_EQ(m_window.devices.size(), 3u);
    }

    // Waits for the one reply of a request.
    uint32_t reply(int timeoutMs = 10000)
    {
        // The reply stays in the list, so a second call in the same test would return the first
        // code again at once.
        EXPECT_TRUE(pumpUntil([&] { return !m_window.replies.empty(); }, timeoutMs));
        // The marker value makes the caller's comparison fail too, where front() on an empty list
        // would be undefined.
        return m_window.replies.empty() ? 0xDEADBEEFu : m_window.replies.front();
    }

    bool logHas(const std::string& line) const
    {
        const auto log = m_bed->simLog(0);
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    // A device object for one that never answers a scan: addressed by what we know of it.
    static std::unique_ptr<CEthVintrelDevice> silentDevice()
    {
        auto d = std::make_unique<CEthVintrelDevice>();
        d->macAddress = {0x02, 0x00, 0x5E, 0x00, 0x00, 0x04};
        d->serialNumber = 5004;
        d->deviceClass = 7;
        d->ipAddress = 0x0A010028;
        return d;
    }

    std::unique_ptr<TestBed> m_bed;
    Collector m_window;
};

} // namespace

TEST_F(VintrelRequests, SetIpWritesTheNewAddressIntoDeviceAndEmulator)
{
    CEthVintrelDevice* device = findDevice(m_window, "02-00-5E-00-00-01");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SetIpAddress(kNewIp, kNewMask, Reply(m_window.ref(), WM_REPLY_ADDRESS), true), S_OK);
    EXPECT_EQ(reply(), 0u);
    EXPECT_EQ(m_window.replyMessages.front(), WM_REPLY_ADDRESS);
    EXPECT_EQ(device->ipAddress, kNewIp);
    EXPECT_EQ(device->subnetMask, kNewMask);
    EXPECT_EQ(device->requestedIpAddress, kNewIp);
    EXPECT_TRUE(logHas("set 02-00-5E-00-00-01 10.1.0.99 255.255.0.0"));

    // The new scan asks the emulator again, so this check does not rest on the object that the
    // request itself updated.
    runScan(m_window, kScanMs);
    const CEthVintrelDevice* again = findDevice(m_window, "02-00-5E-00-00-01");
    ASSERT_TRUE(again);
    EXPECT_EQ(again->ipText(), QStringLiteral("10.1.0.99"));
}

TEST_F(VintrelRequests, SynchronousReplyIsDeliveredWhileTheCallerPumps)
{
    CEthVintrelDevice* device = findDevice(m_window, "02-00-5E-00-00-03");
    ASSERT_TRUE(device);
    device->synchronousReply = true;
    device->operationTimeout = 5000;
    ASSERT_EQ(device->SetIpAddress(kNewIp, kNewMask, Reply(m_window.ref(), WM_REPLY_ADDRESS), false), S_OK);
    EXPECT_EQ(reply(), 0u);
    EXPECT_EQ(device->ipAddress, kNewIp);
}

TEST_F(VintrelRequests, RejectedAddressGivesTheDeviceCodeAndWritesNothing)
{
    CEthVintrelDevice* device = findDevice(m_window, "02-00-5E-00-00-02");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SetIpAddress(kNewIp, kNewMask, Reply(m_window.ref(), WM_REPLY_ADDRESS), false), S_OK);
    EXPECT_EQ(reply(), 0x3C000000u);
    // The object keeps its old address: it takes the new one after a success, not when the request
    // starts.
    EXPECT_EQ(device->ipText(), QStringLiteral("10.1.0.20"));
    EXPECT_TRUE(logHas("reject 02-00-5E-00-00-02 10.1.0.99"));
    EXPECT_FALSE(logHas("set 02-00-5E-00-00-02 10.1.0.99 255.255.0.0"));
}

TEST_F(VintrelRequests, SetWithoutAnswerTimesOut)
{
    auto device = silentDevice();
    // Well below the 10 s that reply() waits, so the timeout code arrives before the test gives
    // up.
    device->operationTimeout = 2000;
    ASSERT_EQ(device->SetIpAddress(kNewIp, kNewMask, Reply(m_window.ref(), WM_REPLY_ADDRESS), false), S_OK);
    EXPECT_EQ(reply(), 0x30000000u);
    EXPECT_EQ(device->ipAddress, 0x0A010028u);
}

TEST_F(VintrelRequests, StopDeliversSuccessWithoutWriting)
{
    auto device = silentDevice();
    ASSERT_EQ(device->SetIpAddress(kNewIp, kNewMask, Reply(m_window.ref(), WM_REPLY_ADDRESS), false), S_OK);
    // The condition is never true, so this just pumps for 300 ms and lets the request get under
    // way before the stop.
    pumpUntil([] { return false; }, 300);
    EXPECT_TRUE(CEthVintrelDevice::StopSetRequest());
    EXPECT_EQ(reply(3000), 0u);
    // A stop replies 0 just as a completed set does; the unchanged address tells the two apart.
    EXPECT_EQ(device->ipAddress, 0x0A010028u);
}

TEST_F(VintrelRequests, StopReturnsWhileTheWorkerSendsItsReply)
{
    // The worker has timed out and blocks in its synchronous reply to this very thread,
    // which is not pumping: the stop must not wait for it.
    auto device = silentDevice();
    device->synchronousReply = true;
    device->operationTimeout = 300;
    ASSERT_EQ(device->SetIpAddress(kNewIp, kNewMask, Reply(m_window.ref(), WM_REPLY_ADDRESS), false), S_OK);
    // A plain sleep, because pumpUntil would deliver the blocked reply. 1500 ms leaves the 300 ms
    // timeout ample time to pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_TRUE(CEthVintrelDevice::StopSetRequest());
    // The timeout came before the stop, so its code is delivered and not the 0 of a stopped
    // request.
    EXPECT_EQ(reply(3000), 0x30000000u);
}

TEST_F(VintrelRequests, DeviceDeletedDuringASetIsNotWritten)
{
    CEthVintrelDevice* device = findDevice(m_window, "02-00-5E-00-00-03");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SetIpAddress(kNewIp, kNewMask, Reply(m_window.ref(), WM_REPLY_ADDRESS), false), S_OK);
    // The list owns the objects, so device dangles from here on and must not be used; only the
    // reply can be checked.
    m_window.devices.clear(); // the list deleted its rows meanwhile
    EXPECT_EQ(reply(), 0u);
}

TEST_F(VintrelRequests, SignalReachesOnlyTheAddressedDevice)
{
    CEthVintrelDevice* device = findDevice(m_window, "02-00-5E-00-00-03");
    ASSERT_TRUE(device);
    ASSERT_EQ(device->SendSignal(Reply(m_window.ref(), WM_REPLY_SIGNAL)), S_OK);
    EXPECT_EQ(reply(), 0u);
    EXPECT_EQ(m_window.replyMessages.front(), WM_REPLY_SIGNAL);
    std::vector<std::string> signalLines;
    // rfind with position 0 matches at the start of the line only, so it works as a prefix test.
    // Comparing the whole list afterwards also catches a signal to another device or a second one
    // to the same device.
    for (const auto& line : m_bed->simLog(0))
        if (line.rfind("signal ", 0) == 0)
            signalLines.push_back(line);
    EXPECT_EQ(signalLines, std::vector<std::string>{"signal 02-00-5E-00-00-03"});
}

TEST_F(VintrelRequests, SignalWithoutAnswerTimesOut)
{
    auto device = silentDevice();
    device->operationTimeout = 1000;
    ASSERT_EQ(device->SendSignal(Reply(m_window.ref(), WM_REPLY_SIGNAL)), S_OK);
    EXPECT_EQ(reply(), 0x31000000u);
}

TEST_F(VintrelRequests, SecondOperationWhileTheFirstHoldsThePortFails)
{
    // Sockets are bound without address reuse: a second request cannot open them.
    auto silent = silentDevice();
    silent->operationTimeout = 1500;
    ASSERT_EQ(silent->SetIpAddress(kNewIp, kNewMask, Reply(m_window.ref(), WM_REPLY_ADDRESS), false), S_OK);
    // Gives the first request time to bind its sockets; it then holds them until its 1500 ms are
    // over.
    pumpUntil([] { return false; }, 200);
    CEthVintrelDevice* device = findDevice(m_window, "02-00-5E-00-00-03");
    ASSERT_EQ(device->SendSignal(Reply(m_window.ref(), WM_REPLY_SIGNAL)), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return m_window.replies.size() == 2; }, 10000));
    // The later request replies first: it fails on opening with the errno value as its code, while
    // the earlier one is still waiting for an answer.
    EXPECT_EQ(m_window.replies[0], static_cast<uint32_t>(EADDRINUSE));
    EXPECT_EQ(m_window.replies[1], 0x30000000u);
}
