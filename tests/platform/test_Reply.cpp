#include "platform/PumpingWait.h"
#include "platform/Reply.h"
#include "tests/support/QtApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace dravon;

namespace
{

class Recorder : public MessageTarget
{
public:
    std::vector<std::pair<uint32_t, uint32_t>> messages;

protected:
    intptr_t handleMessage(Message& m) override
    {
        messages.emplace_back(m.id, static_cast<uint32_t>(m.wParam));
        return 0;
    }
};

class ReplyTest : public ::testing::Test
{
protected:
    void SetUp() override { test::qtApp(); }
};

TEST_F(ReplyTest, FunctionRunsOnTheContextsThreadWithTheResult)
{
    ReplyContext context;
    AutoResetEvent done;
    std::vector<uint32_t> results;
    std::thread::id ranOn;
    const Reply reply = context.reply([&](uint32_t result) {
        results.push_back(result);
        ranOn = std::this_thread::get_id();
        done.set();
    });
    std::thread worker([reply] { reply.post(0x80048001u); });
    EXPECT_EQ(pumpingWait(done, 5000), WaitResult::Signalled);
    worker.join();
    EXPECT_EQ(results, std::vector<uint32_t>{0x80048001u});
    EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(ReplyTest, SendReturnsOnlyAfterTheFunctionRan)
{
    ReplyContext context;
    bool ran = false;
    bool ranBeforeReturn = false;
    AutoResetEvent returned;
    const Reply reply = context.reply([&](uint32_t) { ran = true; });
    std::thread worker([&, reply] {
        reply.send(7);
        ranBeforeReturn = ran;
        returned.set();
    });
    EXPECT_EQ(pumpingWait(returned, 5000), WaitResult::Signalled);
    worker.join();
    EXPECT_TRUE(ranBeforeReturn);
}

TEST_F(ReplyTest, ReplyOfAContextThatIsGoneIsDroppedAndReleasesASender)
{
    int runs = 0;
    Reply posted;
    Reply sent;
    auto context = std::make_unique<ReplyContext>();
    posted = context->reply([&](uint32_t) { ++runs; });
    sent = context->reply([&](uint32_t) { ++runs; });
    posted.post(1); // queued, then the context goes
    std::thread worker([sent] { sent.send(2); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    context.reset();
    worker.join(); // would hang if the pending send were not released
    posted.post(3);
    AutoResetEvent never;
    (void)pumpingWait(never, 50);
    EXPECT_EQ(runs, 0);
}

TEST_F(ReplyTest, WindowReplyArrivesAsItsMessageAndADefaultReplyGoesNowhere)
{
    Recorder window;
    const Reply reply(window.ref(), WM_USER + 4);
    reply.send(5); // same thread: a direct call
    reply.post(6);
    Reply().post(7);
    Reply().send(8);
    AutoResetEvent never;
    (void)pumpingWait(never, 50);
    const std::vector<std::pair<uint32_t, uint32_t>> expected{{WM_USER + 4, 5}, {WM_USER + 4, 6}};
    EXPECT_EQ(window.messages, expected);
    EXPECT_TRUE(Reply().isNull());
}

} // namespace
