#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace dravon
{

// The shared control block of one worker thread. Threads are never killed: a stop asks the
// worker to end and waits a bounded time; a worker that does not end in time is abandoned
// and keeps this block (and whatever else it holds by shared ownership) alive until it
// leaves by itself.
class WorkerControl
{
public:
    void requestStop();
    bool stopRequested() const;
    // Sleeps up to timeoutMs or until a stop is requested; true when stopped.
    bool waitForStop(int timeoutMs);

    // Called by the worker once it will touch nothing but shared state any more.
    void markDone();
    bool isDone() const;
    // Waits up to timeoutMs (negative: without limit) for markDone; true when done.
    bool waitDone(int timeoutMs);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_stop = false;
    bool m_done = false;
};

// Runs work on a new detached thread; the control block it gets is the one returned.
// nullptr when no thread can be made.
std::shared_ptr<WorkerControl> startWorkerThread(std::function<void(WorkerControl&)> work);

// One class-wide slot for "the" worker of a kind (the scan, the set request ...): starting
// a new worker does not wait for the old one. Every worker started here stays tracked until it
// leaves, so a stop reaches also the one an earlier start left running (two controls of one
// process share the slot).
class WorkerSlot
{
public:
    void set(std::shared_ptr<WorkerControl> control);
    // Starts work on a new thread and keeps it here while it runs (work clears it with
    // clearIf when it leaves). nullptr when no thread can be made.
    std::shared_ptr<WorkerControl> start(std::function<void(WorkerControl&)> work);
    // The worker started last that is still tracked.
    std::shared_ptr<WorkerControl> get() const;
    // Forgets this control (a worker leaving).
    void clearIf(const WorkerControl* control);
    // Requests every tracked worker to stop and waits up to timeoutMs in all; a worker that
    // does not end in time is abandoned (the slot forgets it). False when one did not end.
    bool stop(int timeoutMs);

private:
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<WorkerControl>> m_running; // in the order they started
};

} // namespace dravon
