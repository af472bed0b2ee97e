#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace dravon
{

// An auto-reset event: set() releases exactly one wait, then the event is clear again.
class AutoResetEvent
{
public:
    void set();
    void reset();
    // Waits up to timeoutMs (0 only tests, negative waits forever); true when it was set.
    bool wait(int timeoutMs);
    bool tryWait() { return wait(0); }
    // Runs on every set() from then on (empty: no more): a thread that waits for the event in
    // its event loop is woken by it.
    void setWaker(std::function<void()> waker);

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_signalled = false;
    std::function<void()> m_waker;
};

// Events that several parts of the process find by name. An event lives as long as
// someone holds it; asking for the same name while it lives gives the same event.
std::shared_ptr<AutoResetEvent> namedEvent(const std::string& name);

} // namespace dravon
