// The wait of a Python thread for its work on the command thread, apart from what the work is:
// the session's calls and the module's functions wait the same way.
#include "python/Serving.h"

#include "python/PlanValues.h"

#include <chrono>
#include <optional>
#include <pthread.h>
#include <stdexcept>

namespace dravon::python
{

namespace
{

// A child forked after a command ran has the command thread's objects but not the thread.
bool g_forkedAfterStart = false;
bool g_started = false;

// How often a waiting call looks at the interpreter's signals and the scan's progress.
constexpr auto kServeEvery = std::chrono::milliseconds(50);

} // namespace

void finish(Call& call)
{
    std::lock_guard lock(call.mutex);
    call.done = true;
    call.changed.notify_all();
}

void serve(const std::shared_ptr<Call>& call, std::function<void()> work, const py::object& progress,
           const py::object& onDevice, JobKind kind, std::function<bool()> shares)
{
    if (g_forkedAfterStart)
        throw std::runtime_error("dravon cannot run in a process forked after it ran a command; "
                                 "start such a process with multiprocessing's 'spawn' or 'forkserver'");
    g_started = true;
    std::optional<py::error_already_set> raised;
    bool posted = false;
    {
        py::gil_scoped_release released;
        // The job's end, run or dropped unrun, is the call's end.
        const std::shared_ptr<void> ending(nullptr, [call](void*) { finish(*call); });
        posted = CommandThread::instance().post(
            [call, ending, work = std::move(work)] {
                {
                    std::lock_guard lock(call->mutex);
                    call->ran = true;
                }
                work();
            },
            kind, std::move(shares));
        bool stopped = false;
        std::unique_lock lock(call->mutex);
        while (posted && !call->done) {
            call->changed.wait_for(lock, kServeEvery);
            std::deque<std::pair<uint, int>> steps;
            steps.swap(call->progress);
            std::deque<QJsonObject> devices;
            devices.swap(call->devices);
            lock.unlock();
            if (!stopped) {
                py::gil_scoped_acquire held;
                try {
                    if (!progress.is_none())
                        for (const auto& [percent, found] : steps)
                            progress(percent, found);
                    if (!onDevice.is_none())
                        for (const QJsonObject& d : devices)
                            onDevice(toPython(d));
                    if (PyErr_CheckSignals() != 0)
                        throw py::error_already_set();
                } catch (py::error_already_set& e) {
                    raised.emplace(std::move(e));
                    stopped = true;
                    // Not a later call's work: the stop finds this one ended, or ends it.
                    if (call->stop)
                        (void)CommandThread::instance().post(
                            [call] {
                                bool ended = false;
                                {
                                    std::lock_guard reading(call->mutex);
                                    ended = call->done;
                                }
                                if (!ended)
                                    call->stop();
                            },
                            JobKind::Control);
                }
            }
            lock.lock();
        }
    }
    if (!posted || !call->ran)
        throw std::runtime_error("dravon has shut down; no command runs after it");
    if (raised)
        throw std::move(*raised);
}

void watchForks()
{
    pthread_atfork(nullptr, nullptr, [] { g_forkedAfterStart = g_started; });
}

} // namespace dravon::python
