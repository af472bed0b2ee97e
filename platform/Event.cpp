/*
 * Implements an event whose flag and waker share one mutex, and a process-wide registry that finds
 * such events by name.
 */
#include "platform/Event.h"

#include <unordered_map>

namespace dravon
{

// Sets that come before a wait merge into one release. The waker runs with m_mutex held, so it
// must not call back into this event.
void AutoResetEvent::set()
{
    std::lock_guard lock(m_mutex);
    m_signalled = true;
    m_cond.notify_one();
    // Under the lock: the waiter takes its waker back before its event loop may end.
    if (m_waker)
        m_waker();
}

void AutoResetEvent::setWaker(std::function<void()> waker)
{
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}

void AutoResetEvent::reset()
{
    std::lock_guard lock(m_mutex);
    m_signalled = false;
}

bool AutoResetEvent::wait(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    const auto ready = [this] { return m_signalled; };
    if (timeoutMs < 0)
        m_cond.wait(lock, ready);
    else if (!m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    m_signalled = false;
    return true;
}

std::shared_ptr<AutoResetEvent> namedEvent(const std::string& name)
{
    static std::mutex registryMutex;
    static std::unordered_map<std::string, std::weak_ptr<AutoResetEvent>> registry;
    std::lock_guard lock(registryMutex);
    auto& slot = registry[name];
    if (auto existing = slot.lock())
        return existing;
    auto created = std::make_shared<AutoResetEvent>();
    // Only a weak reference: the callers own the event, and an expired slot is filled anew on the
    // next request.
    slot = created;
    return created;
}

} // namespace dravon
