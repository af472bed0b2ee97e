#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class QCoreApplication;

namespace dravon::python
{

// How a job may share the command thread with the jobs that wait in an event loop there.
enum class JobKind {
    // A scan, a lookup, anything that fills or empties a list: alone on the thread.
    Exclusive,
    // A request to a device a session lists: beside other jobs, inside a running scan too
    // (which only adds to the list). Nothing exclusive starts inside it: a list emptied
    // meanwhile would take the device from under it.
    Shared,
    // Short and never waiting (a stop, a session's end): at once, wherever it lands.
    Control,
};

// The control's objects live on the thread that runs the event loop; every job runs there,
// whichever Python thread asked for it. A job that waits runs an event loop in which the
// thread takes the next job its kind allows, so jobs nest; the queue keeps an exclusive job
// from starting inside another job.
class CommandThread
{
public:
    static CommandThread& instance();

    // An interpreter that ends without the module's exit handler (a fatal error) must not
    // end in std::terminate as well.
    ~CommandThread();

    // Queues job; returns at once. False once the thread was stopped (job is dropped then).
    // A shared job whose shares() is false when its turn comes runs as an exclusive one.
    bool post(std::function<void()> job, JobKind kind = JobKind::Exclusive,
              std::function<bool()> shares = {});

    // For good: the control's process-wide objects are made for one application object.
    // Waits for the jobs queued before it.
    void stop();

private:
    struct Queued {
        JobKind kind = JobKind::Exclusive;
        std::function<bool()> shares;
        std::function<void()> run;
    };

    CommandThread() = default;
    bool startLocked(std::unique_lock<std::mutex>& lock);
    // On the command thread: runs every job whose turn it is, nested ones included.
    void runDue();
    bool takeDue(Queued& job);

    std::mutex m_mutex;
    std::condition_variable m_started;
    std::thread m_thread;
    QCoreApplication* m_app = nullptr;
    bool m_stopped = false;
    std::deque<Queued> m_queue;
    // Only on the command thread: the jobs running now, outermost first.
    int m_running = 0;
};

} // namespace dravon::python
