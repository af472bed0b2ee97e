#include "platform/MessageTarget.h"
#include "platform/PumpingWait.h"
#include "tests/support/QtApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace dravon;

namespace
{

class Recorder : public MessageTarget
{
public:
    std::vector<uint32_t> ids;
    std::vector<uint32_t> timerTicks;
    std::function<void()> onMessage;

protected:
    intptr_t handleMessage(Message& m) override
    {
        ids.push_back(m.id);
        if (onMessage)
            onMessage();
        return static_cast<intptr_t>(m.wParam * 2);
    }
    void timerFired(uint32_t id) override { timerTicks.push_back(id); }
};

struct CountedPayload : MessagePayload {
    explicit CountedPayload(std::atomic<int>& alive) : m_alive(alive) { ++m_alive; }
    ~CountedPayload() override { --m_alive; }
    std::atomic<int>& m_alive;
};

class MessageTargetTest : public ::testing::Test
{
protected:
    void SetUp() override { test::qtApp(); }
};

TEST_F(MessageTargetTest, SendFromWorkerIsHandledDuringPumpingWait)
{
    Recorder target;
    AutoResetEvent done;
    intptr_t reply = 0;
    std::thread worker([&] {
        reply = target.ref().send(WM_USER + 3, 21, 0);
        done.set();
    });
    EXPECT_EQ(pumpingWait(done, 5000), WaitResult::Signalled);
    worker.join();
    EXPECT_EQ(reply, 42);
    EXPECT_EQ(target.ids, std::vector<uint32_t>{WM_USER + 3});
}

TEST_F(MessageTargetTest, PostedMessagesArriveInOrder)
{
    Recorder target;
    AutoResetEvent done;
    std::thread worker([&] {
        for (uint32_t i = 0; i < 100; ++i)
            EXPECT_TRUE(target.ref().post(WM_USER + i));
        target.ref().post(WM_USER + 1000);
    });
    target.onMessage = [&] {
        if (target.ids.back() == WM_USER + 1000)
            done.set();
    };
    EXPECT_EQ(pumpingWait(done, 5000), WaitResult::Signalled);
    worker.join();
    ASSERT_EQ(target.ids.size(), 101u);
    for (uint32_t i = 0; i < 100; ++i)
        EXPECT_EQ(target.ids[i], WM_USER + i);
}

TEST_F(MessageTargetTest, SendOnOwnThreadIsADirectCall)
{
    Recorder target;
    EXPECT_EQ(target.ref().send(7, 5, 0), 10);
    EXPECT_EQ(target.ids, std::vector<uint32_t>{7});
}

TEST_F(MessageTargetTest, SendToATargetDestroyedBeforeHandlingReleasesTheSender)
{
    auto target = std::make_unique<Recorder>();
    TargetRef ref = target->ref();
    std::atomic<bool> sent{false};
    std::thread worker([&] {
        EXPECT_EQ(ref.send(WM_USER, 1, 0), 0);
        sent = true;
    });
    // The send is queued while this thread handles nothing; destroying the target must
    // release it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    target.reset();
    worker.join();
    EXPECT_TRUE(sent);
    EXPECT_FALSE(ref.isAlive());
    EXPECT_FALSE(ref.post(WM_USER));
}

TEST_F(MessageTargetTest, PayloadOfAnUnhandledMessageIsDeleted)
{
    std::atomic<int> alive{0};
    auto target = std::make_unique<Recorder>();
    TargetRef ref = target->ref();
    EXPECT_TRUE(ref.post(Message{WM_USER + 1, 0, 0, std::make_unique<CountedPayload>(alive)}));
    EXPECT_EQ(alive, 1);
    target.reset();
    EXPECT_EQ(alive, 0);
    // Posting to the destroyed target hands the payload straight back for deletion.
    EXPECT_FALSE(ref.post(Message{WM_USER + 1, 0, 0, std::make_unique<CountedPayload>(alive)}));
    EXPECT_EQ(alive, 0);
}

TEST_F(MessageTargetTest, TimersWithIdsFireDuringPumpingWaitAndStopWhenKilled)
{
    Recorder target;
    target.setTimer(1, 10);
    target.setTimer(2, 15);
    AutoResetEvent never;
    EXPECT_EQ(pumpingWait(never, 200), WaitResult::TimedOut);
    EXPECT_NE(std::count(target.timerTicks.begin(), target.timerTicks.end(), 1u), 0);
    EXPECT_NE(std::count(target.timerTicks.begin(), target.timerTicks.end(), 2u), 0);
    target.killTimer(1);
    target.killTimer(2);
    target.timerTicks.clear();
    EXPECT_EQ(pumpingWait(never, 60), WaitResult::TimedOut);
    EXPECT_TRUE(target.timerTicks.empty());
}

TEST_F(MessageTargetTest, ZeroTimeoutLooksOnce)
{
    AutoResetEvent event;
    EXPECT_EQ(pumpingWait(event, 0), WaitResult::TimedOut);
    event.set();
    EXPECT_EQ(pumpingWait(event, 0), WaitResult::Signalled);
    // Auto-reset: the one set was consumed.
    EXPECT_EQ(pumpingWait(event, 0), WaitResult::TimedOut);
}

} // namespace

TEST_F(MessageTargetTest, ThreadsPostingAtOnceToTargetsOfOneThreadLoseNothing)
{
    // Two workers, each with a target of its own on this thread, post a burst at the same
    // moment: both grow the one queue of this thread, and everything arrives, in each worker's
    // order.
    constexpr uint32_t kBurst = 3000;
    Recorder first;
    Recorder second;
    std::atomic_bool go{false};
    const auto burst = [&](Recorder& target) {
        while (!go)
            std::this_thread::yield();
        for (uint32_t i = 0; i < kBurst; ++i)
            EXPECT_TRUE(target.ref().post(WM_USER + i, 0, 0));
    };
    std::thread a(burst, std::ref(first));
    std::thread b(burst, std::ref(second));
    go = true;
    a.join();
    b.join();
    QCoreApplication::processEvents();
    ASSERT_EQ(first.ids.size(), kBurst);
    ASSERT_EQ(second.ids.size(), kBurst);
    for (uint32_t i = 0; i < kBurst; ++i) {
        EXPECT_EQ(first.ids[i], WM_USER + i);
        EXPECT_EQ(second.ids[i], WM_USER + i);
    }
}
