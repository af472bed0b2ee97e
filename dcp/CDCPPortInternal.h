#pragma once

// The port's timing, shared by its request thread and the answer side: both decide when the
// thread must wake.
#include <chrono>

namespace dravon::DCP::detail
{

// A frame the kernel refused is tried again after this pause, doubled up to the longest
// while it keeps refusing: the link's backlog drains in about a millisecond.
constexpr auto kShortestSendPause = std::chrono::microseconds(50);
constexpr auto kLongestSendPause = std::chrono::milliseconds(5);
// Answered requests wait this long to be tidied up together.
constexpr auto kTidyInterval = std::chrono::milliseconds(20);

} // namespace dravon::DCP::detail
