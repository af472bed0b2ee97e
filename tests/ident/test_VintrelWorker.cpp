#include "ident/VintrelWorker.h"

#include <gtest/gtest.h>

#include <vector>

using namespace dravon;

namespace
{

constexpr uint32_t kUnanswered = 0x30000000u;
constexpr uint32_t kStopped = 0x3C000001u;
constexpr uint32_t kLong = 600000; // never runs out within a test

TEST(VintrelWorker, PassesRunUntilOneDecidesTheTimeRunsOutOrTheOwnerStops)
{
    const struct {
        const char* name;
        uint32_t waitMs;
        bool passBeforeClock;
        bool stopFirst;
        int stopInPass; // 0: never
        int decideInPass;
        uint32_t result;
        int passes;
    } cases[] = {
        {"an answer in the third pass decides", kLong, false, false, 0, 3, 7, 3},
        {"with the time run out no pass is made", 0, false, false, 0, 1, kUnanswered, 0},
        {"a set request receives once even so", 0, true, false, 0, 0, kUnanswered, 1},
        {"its one pass may still decide", 0, true, false, 0, 1, 7, 1},
        {"a stop before the first pass", kLong, false, true, 0, 0, kStopped, 0},
        {"a stop before a set request's first pass", kLong, true, true, 0, 0, kStopped, 0},
        {"a stop during a pass ends the wait after it", kLong, false, false, 2, 0, kStopped, 2},
        {"an answer in the pass of the stop still counts", kLong, false, false, 2, 2, 7, 2},
    };
    for (const auto& c : cases) {
        WorkerControl control;
        if (c.stopFirst)
            control.requestStop();
        const VintrelWait wait{.waitMs = c.waitMs,
                               .passMs = 500,
                               .unanswered = kUnanswered,
                               .stopped = kStopped,
                               .passBeforeClock = c.passBeforeClock};
        int passes = 0;
        const uint32_t result = waitForVintrelAnswer(control, wait, [&](int) -> std::optional<uint32_t> {
            ++passes;
            if (passes == c.stopInPass)
                control.requestStop();
            if (passes == c.decideInPass)
                return 7u;
            return std::nullopt;
        });
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(passes, c.passes) << c.name;
    }
}

TEST(VintrelWorker, OnlyTheV1SetRequestRunsItsPassesPastTheDeadline)
{
    for (const bool whole : {false, true}) {
        WorkerControl control;
        const VintrelWait wait{.waitMs = 100,
                               .passMs = 500,
                               .unanswered = kUnanswered,
                               .stopped = kStopped,
                               .passBeforeClock = true,
                               .wholePasses = whole};
        std::vector<int> asked;
        (void)waitForVintrelAnswer(control, wait, [&](int passMs) -> std::optional<uint32_t> {
            asked.push_back(passMs);
            return 0u;
        });
        ASSERT_EQ(asked.size(), 1u);
        if (whole)
            EXPECT_EQ(asked[0], 500);
        else
            EXPECT_LE(asked[0], 100) << "the pass ends with the time of the request";
    }
}

} // namespace
