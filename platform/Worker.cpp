#include "platform/Worker.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <thread>

namespace dravon
{

void WorkerControl::requestStop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_cond.notify_all();
}

bool WorkerControl::stopRequested() const
{
    std::lock_guard lock(m_mutex);
    return m_stop;
}

bool WorkerControl::waitForStop(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_stop; });
}

void WorkerControl::markDone()
{
    {
        std::lock_guard lock(m_mutex);
        m_done = true;
    }
    m_cond.notify_all();
}

bool WorkerControl::isDone() const
{
    std::lock_guard lock(m_mutex);
    return m_done;
}

bool WorkerControl::waitDone(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (timeoutMs < 0) {
        m_cond.wait(lock, [this] { return m_done; });
        return true;
    }
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_done; });
}

std::shared_ptr<WorkerControl> startWorkerThread(std::function<void(WorkerControl&)> work)
{
    auto control = std::make_shared<WorkerControl>();
    try {
        std::thread([control, work = std::move(work)] {
            work(*control);
            control->markDone();
        }).detach();
    } catch (const std::system_error&) {
        return nullptr;
    }
    return control;
}

void WorkerSlot::set(std::shared_ptr<WorkerControl> control)
{
    std::lock_guard lock(m_mutex);
    // A worker that left before it was set here could not clear itself.
    std::erase_if(m_running, [](const std::shared_ptr<WorkerControl>& c) { return c->isDone(); });
    m_running.push_back(std::move(control));
}

std::shared_ptr<WorkerControl> WorkerSlot::start(std::function<void(WorkerControl&)> work)
{
    auto control = startWorkerThread(std::move(work));
    if (!control)
        return nullptr;
    set(control);
    // A worker that ended before set() already found the slot empty; keep it only while it runs.
    if (control->isDone())
        clearIf(control.get());
    return control;
}

std::shared_ptr<WorkerControl> WorkerSlot::get() const
{
    std::lock_guard lock(m_mutex);
    return m_running.empty() ? nullptr : m_running.back();
}

void WorkerSlot::clearIf(const WorkerControl* control)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_running,
                  [control](const std::shared_ptr<WorkerControl>& c) { return c.get() == control; });
}

bool WorkerSlot::stop(int timeoutMs)
{
    std::vector<std::shared_ptr<WorkerControl>> running;
    {
        std::lock_guard lock(m_mutex);
        running = m_running;
    }
    for (const auto& control : running)
        control->requestStop();
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    bool ended = true;
    for (const auto& control : running) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        ended =
            control->waitDone(static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0))) &&
            ended;
        // Ended or abandoned: either way this slot no longer tracks it.
        clearIf(control.get());
    }
    return ended;
}

} // namespace dravon
