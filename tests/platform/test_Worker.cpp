#include "platform/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

using namespace dravon;

TEST(Worker, StopEndsACooperativeWorker)
{
    WorkerSlot slot;
    std::atomic_bool sawStop{false};
    auto control = startWorkerThread([&](WorkerControl& self) { sawStop = self.waitForStop(60000); });
    ASSERT_TRUE(control);
    slot.set(control);
    EXPECT_TRUE(slot.stop(10000));
    EXPECT_TRUE(sawStop);
    EXPECT_TRUE(control->isDone());
    EXPECT_FALSE(slot.get());
}

TEST(Worker, WorkerThatDoesNotEndInTimeIsAbandonedAndKeepsItsState)
{
    WorkerSlot slot;
    auto release = std::make_shared<WorkerControl>(); // lets the test end the worker later
    auto shared = std::make_shared<int>(0);
    auto control = startWorkerThread([release, shared](WorkerControl&) {
        release->waitForStop(60000);
        *shared = 42; // still valid: the worker holds it
    });
    ASSERT_TRUE(control);
    slot.set(control);
    EXPECT_FALSE(slot.stop(50));
    EXPECT_FALSE(slot.get()) << "an abandoned worker is no longer tracked";
    EXPECT_FALSE(control->isDone());

    std::weak_ptr<int> watch = shared;
    shared.reset();
    release->requestStop();
    EXPECT_TRUE(control->waitDone(10000));
    // The worker's copy goes with its closure.
    for (int i = 0; i < 5000 && !watch.expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(watch.expired());
}

TEST(Worker, LeavingWorkerClearsOnlyItsOwnSlotEntry)
{
    WorkerSlot slot;
    auto first = std::make_shared<WorkerControl>();
    auto second = std::make_shared<WorkerControl>();
    slot.set(first);
    slot.set(second); // a new start does not wait for the old one
    slot.clearIf(first.get());
    EXPECT_EQ(slot.get(), second);
    slot.clearIf(second.get());
    EXPECT_FALSE(slot.get());
    EXPECT_TRUE(slot.stop(0)) << "nothing to stop";
}

TEST(Worker, AStopReachesEveryWorkerOfTheSlotAlsoOneAnEarlierStartLeftRunning)
{
    // Two controls of one process start "the" scan one after the other; either one's stop
    // must end both workers, not only the one started last.
    WorkerSlot slot;
    std::atomic_int stopped{0};
    const auto work = [&](WorkerControl& self) {
        if (self.waitForStop(60000))
            ++stopped;
        slot.clearIf(&self);
    };
    auto first = slot.start(work);
    auto second = slot.start(work);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(slot.get(), second);
    EXPECT_TRUE(slot.stop(10000));
    EXPECT_EQ(stopped, 2);
    EXPECT_TRUE(first->isDone() && second->isDone());
    EXPECT_FALSE(slot.get());
}
