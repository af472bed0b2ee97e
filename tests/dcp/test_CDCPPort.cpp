#include "dcp/CDCPPort.h"
#include "dcp/CEthDCPDevice.h"

#include "platform/Event.h"
#include "tests/support/QtApp.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>

using namespace dravon;
using namespace dravon::DCP;

namespace
{

const MacAddress kDevice{0x02, 0x00, 0x5E, 0x00, 0x00, 0x07};
const MacAddress kOther{0x02, 0x00, 0x5E, 0x00, 0x00, 0x08};
const MacAddress kOwn{0x02, 0x00, 0x5E, 0x00, 0x00, 0x01};
const Xid kXid{0x11, 0x22, 0x33, 0x44};

// A DCP answer header: destination, source, optional VLAN tag, EtherType, FrameID,
// ServiceID, ServiceType, Xid, reserved, DCPDataLength 0.
std::vector<uint8_t> frame(const MacAddress& source, uint8_t serviceId, const Xid& xid, bool vlan,
                           uint16_t etherType = 0x8892, uint16_t frameId = 0xFEFD)
{
    std::vector<uint8_t> f(6, 0x02);
    f.insert(f.end(), source.begin(), source.end());
    if (vlan)
        f.insert(f.end(), {0x81, 0x00, 0xC0, 0x00});
    f.insert(f.end(), {static_cast<uint8_t>(etherType >> 8), static_cast<uint8_t>(etherType),
                       static_cast<uint8_t>(frameId >> 8), static_cast<uint8_t>(frameId), serviceId, 0x01});
    f.insert(f.end(), xid.begin(), xid.end());
    f.insert(f.end(), {0, 0, 0, 0});
    f.resize(std::max<size_t>(f.size(), 60), 0);
    return f;
}

// A port on an adapter that does not exist: requests run, but nothing can be opened.
std::shared_ptr<CDCPPort> deadPort()
{
    return CDCPPort::Create("dravon-none0", "nowhere");
}

bool pumpUntil(const std::function<bool()>& condition, int timeoutMs = 5000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

class Replies : public MessageTarget
{
public:
    std::vector<uint32_t> codes;

protected:
    intptr_t handleMessage(Message& m) override
    {
        codes.push_back(static_cast<uint32_t>(m.wParam));
        return 1;
    }
};

} // namespace

TEST(DcpDispatcher, TheFirstMatchingReceiverGetsTheAnswer)
{
    static const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        int receiver; // -1: nobody
    } cases[] = {
        {"untagged, from the device", frame(kDevice, kServiceSet, kXid, false), 0},
        {"VLAN-tagged, from the device", frame(kDevice, kServiceSet, kXid, true), 0},
        {"another sender goes to the any-sender receiver", frame(kOther, kServiceSet, kXid, false), 1},
        {"from the adapter itself", frame(kOwn, kServiceSet, kXid, false), -1},
        {"another service", frame(kDevice, kServiceGet, kXid, false), -1},
        {"another Xid", frame(kDevice, kServiceSet, Xid{1, 2, 3, 4}, false), -1},
        {"another FrameID", frame(kDevice, kServiceSet, kXid, false, 0x8892, 0xFEFF), -1},
        {"not DCP", frame(kDevice, kServiceSet, kXid, false, 0x0800), -1},
        {"cut inside the Xid",
         [] {
             auto f = frame(kDevice, kServiceSet, kXid, true);
             f.resize(24);
             return f;
         }(),
         -1},
    };
    Dispatcher dispatcher;
    dispatcher.setOwnAddress(kOwn);
    std::vector<int> hits(2, 0);
    auto byDevice = std::make_shared<Dispatcher::Receiver>();
    byDevice->source = kDevice;
    byDevice->serviceId = kServiceSet;
    byDevice->frameId = kFrameIdGetSet;
    byDevice->xid = kXid;
    byDevice->handler = [&](const Answer& a) {
        EXPECT_EQ(a.source, kDevice);
        ++hits[0];
    };
    auto anySender = std::make_shared<Dispatcher::Receiver>(*byDevice);
    anySender->source = {};
    anySender->handler = [&](const Answer&) { ++hits[1]; };
    dispatcher.add(byDevice);
    dispatcher.add(anySender);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hits = {0, 0};
        EXPECT_EQ(dispatcher.dispatch(c.bytes), c.receiver >= 0);
        EXPECT_EQ(hits[0], c.receiver == 0 ? 1 : 0);
        EXPECT_EQ(hits[1], c.receiver == 1 ? 1 : 0);
    }
    dispatcher.remove(byDevice.get());
    hits = {0, 0};
    dispatcher.dispatch(frame(kDevice, kServiceSet, kXid, false));
    EXPECT_EQ(hits[1], 1) << "once the first is gone the next one matches";
}

TEST(CDCPPortRequests, AnUnusableAdapterEndsGetAndSetAsNotSentAndIdentifyAfterItsTime)
{
    auto port = deadPort();
    // The completions run on the port's thread and may still be leaving set() when the
    // test goes on: what they touch is shared.
    struct Outcome {
        AutoResetEvent getDone, setDone, identifyDone;
        std::atomic<RequestOutcome> get{RequestOutcome::Answered}, set{RequestOutcome::Answered};
        std::atomic<bool> getBlocks{true}, identifyAnswered{true};
    };
    auto o = std::make_shared<Outcome>();
    auto get = port->StartGetRequest(
        MakeBlockList(DhcpClientIdQuery()), kDevice,
        [o](RequestOutcome outcome, const BlockList& b) {
            o->get = outcome;
            o->getBlocks = !b.empty();
            o->getDone.set();
        },
        60000);
    auto setRequest = port->StartSetRequest(
        MakeBlockList(CSignalRequest(1)), kDevice,
        [o](RequestOutcome outcome, const BlockList&) {
            o->set = outcome;
            o->setDone.set();
        },
        60000);
    auto identify = port->StartIdentifyRequest(
        MakeBlockList(CIdentifyAllPdu()),
        [o](bool answered, const MacAddress&, const BlockList&) {
            o->identifyAnswered = answered;
            o->identifyDone.set();
        },
        50);
    ASSERT_TRUE(get && setRequest && identify);
    // The 60 s time-outs do not apply: the requests end at once.
    ASSERT_TRUE(o->getDone.wait(10000));
    ASSERT_TRUE(o->setDone.wait(10000));
    ASSERT_TRUE(o->identifyDone.wait(10000));
    const RequestOutcome got = o->get, set = o->set;
    const bool getBlocks = o->getBlocks, identifyAnswered = o->identifyAnswered;
    EXPECT_EQ(got, RequestOutcome::NotSent);
    EXPECT_FALSE(getBlocks);
    EXPECT_EQ(set, RequestOutcome::NotSent);
    EXPECT_FALSE(identifyAnswered);
    EXPECT_TRUE(get->waitFinished(5000));
    EXPECT_TRUE(identify->waitFinished(5000));
    EXPECT_EQ(port->runningRequests(), 0u);
    EXPECT_EQ(port->users(), 0);
    EXPECT_FALSE(port->CancelSet(setRequest)) << "an ended request is no longer on the port";
}

TEST(CDCPPortRequests, ACancelledRequestCallsNothing)
{
    auto port = deadPort();
    int calls = 0;
    auto identify = port->StartIdentifyRequest(
        MakeBlockList(CIdentifyAllPdu()), [&](bool, const MacAddress&, const BlockList&) { ++calls; }, 60000);
    ASSERT_TRUE(identify);
    EXPECT_FALSE(port->CancelSet(identify)) << "a cancel of the wrong kind finds nothing";
    EXPECT_TRUE(port->CancelIdentify(identify));
    EXPECT_FALSE(port->CancelIdentify(identify));
    EXPECT_EQ(identify->state(), CDCPRequest::State::Cancelled);
    EXPECT_TRUE(identify->waitFinished(5000));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(port->runningRequests(), 0u);
}

TEST(CDCPPortRequests, AFrameTooLargeForEthernetIsNotStarted)
{
    auto port = deadPort();
    const std::vector<uint8_t> big(1600, 0x41);
    BlockList blocks;
    blocks.push_back(std::make_unique<CPduData>(kOptionDeviceProperties, kSuboptionNameOfStation, big));
    EXPECT_EQ(port->StartSetRequest(
                  blocks, kDevice, [](RequestOutcome, const BlockList&) {}, 100),
              nullptr);
    EXPECT_EQ(port->runningRequests(), 0u);
}

TEST(CEthDCPDeviceOps, OperationsOnAnUnusableAdapterReportThatNothingWasSent)
{
    test::qtApp();
    Replies window;
    CEthDCPDevice device(deadPort());
    device.macAddress = kDevice;
    EXPECT_EQ(device.protocol, Protocol::Dcp);
    EXPECT_EQ(device.capabilities, 0x0Fu);
    ASSERT_EQ(device.SetIpAddressEx(1, 0xFFFFFF00, 0, Reply(window.ref(), WM_REPLY_ADDRESS), true), S_OK);
    ASSERT_EQ(device.SetName("plc", Reply(window.ref(), WM_REPLY_NAME), true), S_OK);
    ASSERT_EQ(device.SetDhcpOption(2, "id", Reply(window.ref(), WM_REPLY_DHCP), true), S_OK);
    ASSERT_TRUE(pumpUntil([&] { return window.codes.size() == 3; }));
    for (uint32_t code : window.codes)
        EXPECT_EQ(code, static_cast<uint32_t>(DRAVON_E_NOT_SENT));
    EXPECT_EQ(device.SendSignal(Reply()), DRAVON_E_NOT_SENT);
    EXPECT_EQ(device.ResetToFactory(), DRAVON_E_NOT_SENT);
}

TEST(CEthDCPDeviceOps, WithoutAPortNothingStartsAndNothingIsReplied)
{
    test::qtApp();
    Replies window;
    CEthDCPDevice device;
    EXPECT_EQ(device.SetIpAddress(1, 2, Reply(window.ref(), WM_REPLY_ADDRESS), false), E_FAIL);
    EXPECT_EQ(device.SendSignal(Reply()), E_FAIL);
    EXPECT_FALSE(device.CancelPendingSet());
    QCoreApplication::processEvents();
    EXPECT_TRUE(window.codes.empty());
}

TEST(CEthDCPDeviceOps, TheDhcpQueryOutlivesItsDevice)
{
    auto port = deadPort();
    for (int i = 0; i < 50; ++i) {
        auto device = std::make_unique<CEthDCPDevice>(port);
        DhcpInfo known;
        known.dhcpCapable = true;
        known.dhcpMethod = DhcpMethodClientId;
        known.clientId = QStringLiteral("before");
        device->setDhcp(known);
        ASSERT_TRUE(device->StartDhcpQuery());
        // Deleted (as a duplicate would be) while the query may still run.
        device.reset();
    }
    EXPECT_TRUE(pumpUntil([&] { return port->runningRequests() == 0; }));
}

TEST(CEthDCPDeviceOps, AnUnansweredDhcpQueryLeavesTheDeviceNotCapable)
{
    auto device = std::make_unique<CEthDCPDevice>(deadPort());
    DhcpInfo known;
    known.dhcpCapable = true;
    known.dhcpMethod = DhcpMethodName;
    device->setDhcp(known);
    int32_t method = -1;
    QString id;
    EXPECT_TRUE(device->dhcpInfo(method, id));
    ASSERT_TRUE(device->StartDhcpQuery());
    EXPECT_TRUE(pumpUntil([&] { return !device->dhcp().dhcpCapable; }));
    EXPECT_FALSE(device->dhcpInfo(method, id));
}
