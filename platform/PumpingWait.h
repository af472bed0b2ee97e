#pragma once

#include "platform/Event.h"

namespace dravon
{

enum class WaitResult { Signalled, TimedOut };

// Waits for the event while the calling thread keeps handling its queued messages, blocking
// sends from workers and timers. timeoutMs 0 looks once; negative waits without limit.
WaitResult pumpingWait(AutoResetEvent& event, int timeoutMs);

} // namespace dravon
