#include "python/CommandThread.h"

#include "strings/Language.h"

#include <QCoreApplication>

namespace dravon::python
{

CommandThread& CommandThread::instance()
{
    static CommandThread thread;
    return thread;
}

CommandThread::~CommandThread()
{
    if (m_thread.joinable())
        m_thread.detach();
}

bool CommandThread::post(std::function<void()> job, JobKind kind, std::function<bool()> shares)
{
    std::unique_lock lock(m_mutex);
    if (!startLocked(lock))
        return false;
    m_queue.push_back({kind, std::move(shares), std::move(job)});
    // Under the lock: stop() cannot end the application meanwhile.
    QMetaObject::invokeMethod(
        m_app, [this] { runDue(); }, Qt::QueuedConnection);
    return true;
}

void CommandThread::stop()
{
    std::unique_lock lock(m_mutex);
    m_stopped = true;
    if (m_app) {
        // After the jobs queued before: a session's end runs on its own thread.
        m_queue.push_back({JobKind::Exclusive, {}, [] { QCoreApplication::quit(); }});
        QMetaObject::invokeMethod(
            m_app, [this] { runDue(); }, Qt::QueuedConnection);
        lock.unlock();
        m_thread.join();
        lock.lock();
        m_app = nullptr;
    }
    // Dropped outside the lock: a job's end may tell its waiting caller.
    std::deque<Queued> dropped;
    dropped.swap(m_queue);
    lock.unlock();
}

bool CommandThread::startLocked(std::unique_lock<std::mutex>& lock)
{
    if (m_stopped)
        return false;
    if (m_app)
        return true;
    // Another caller's start is under way: its wait let go of the lock.
    if (m_thread.joinable()) {
        m_started.wait(lock, [this] { return m_app != nullptr; });
        return true;
    }
    m_thread = std::thread([this] {
        static int argc = 1;
        static char name[] = "dravon";
        static char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("dravon"));
        QCoreApplication::setApplicationVersion(QStringLiteral(DRAVON_VERSION_TEXT));
        {
            std::lock_guard ready(m_mutex);
            m_app = &app;
        }
        m_started.notify_all();
        QCoreApplication::exec();
    });
    m_started.wait(lock, [this] { return m_app != nullptr; });
    return true;
}

bool CommandThread::takeDue(Queued& job)
{
    // In order of arrival: a waiting exclusive job holds back the shared ones behind it, so
    // a stream of requests cannot keep a scan waiting for ever.
    bool heldBack = false;
    for (auto it = m_queue.begin(); it != m_queue.end(); ++it) {
        bool due = false;
        switch (it->kind) {
        case JobKind::Control:
            due = true;
            break;
        case JobKind::Shared:
            if (!heldBack && (!it->shares || it->shares())) {
                due = true;
                break;
            }
            [[fallthrough]];
        case JobKind::Exclusive:
            due = !heldBack && m_running == 0;
            if (due)
                it->kind = JobKind::Exclusive;
            heldBack = heldBack || !due;
            break;
        }
        if (due) {
            job = std::move(*it);
            m_queue.erase(it);
            return true;
        }
    }
    return false;
}

void CommandThread::runDue()
{
    for (;;) {
        Queued job;
        {
            std::lock_guard lock(m_mutex);
            if (!takeDue(job))
                return;
        }
        if (job.kind == JobKind::Control) {
            job.run();
            continue;
        }
        ++m_running;
        // Each job speaks its session's language; the one it interrupted goes on in its own.
        const uint32_t language = currentLanguage();
        job.run();
        (void)SetLanguage(language);
        --m_running;
        job.run = nullptr; // its end tells the caller, before the next job starts
    }
}

} // namespace dravon::python
