#include "platform/MessageTarget.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>

#include <condition_variable>
#include <mutex>

namespace dravon
{

namespace detail
{

struct TargetState {
    std::mutex mutex;
    MessageTarget* target = nullptr; // null once the target is being destroyed
    QThread* thread = nullptr;
};

// Completion of one blocking send, shared by the sender and the queued event.
struct SendCompletion {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    intptr_t result = 0;

    void finish(intptr_t value)
    {
        {
            std::lock_guard lock(mutex);
            if (finished)
                return;
            finished = true;
            result = value;
        }
        done.notify_all();
    }
};

} // namespace detail

namespace
{

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
// Qt's event queue is not instrumented, so ThreadSanitizer cannot see that everything a worker
// wrote before posting a message happens before the handler reads it. The one hand-over of
// this delivery layer says so itself; every other report stays fatal.
void handOver(void* event)
{
    __tsan_release(event);
}
void takeOver(void* event)
{
    __tsan_acquire(event);
}
// For the same reason it cannot see Qt's own lock around the receiving thread's list of posted
// events: two threads posting at once, each growing that list, would look like a race. Only the
// call into Qt's queue is hidden from it.
void enqueue(QObject* target, QEvent* event)
{
    __tsan_ignore_thread_begin();
    QCoreApplication::postEvent(target, event);
    __tsan_ignore_thread_end();
}
#else
void handOver(void*) {}
void takeOver(void*) {}
void enqueue(QObject* target, QEvent* event)
{
    QCoreApplication::postEvent(target, event);
}
#endif

const QEvent::Type kMessageEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

class MessageEvent : public QEvent
{
public:
    MessageEvent(Message message, std::shared_ptr<detail::SendCompletion> completion)
        : QEvent(kMessageEvent), m_message(std::move(message)), m_completion(std::move(completion))
    {
    }
    // Qt deletes queued events of a destroyed receiver: that must release a waiting sender.
    ~MessageEvent() override
    {
        takeOver(this); // a message never handled goes with its payload on the target's side
        if (m_completion)
            m_completion->finish(0);
    }

    Message m_message;
    std::shared_ptr<detail::SendCompletion> m_completion;
};

} // namespace

bool TargetRef::isAlive() const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    return m_state->target != nullptr;
}

bool TargetRef::post(Message message) const
{
    if (!m_state)
        return false;
    std::lock_guard lock(m_state->mutex);
    if (!m_state->target)
        return false;
    auto* event = new MessageEvent(std::move(message), nullptr);
    handOver(event);
    enqueue(m_state->target, event);
    return true;
}

bool TargetRef::post(uint32_t id, uintptr_t wParam, intptr_t lParam) const
{
    return post(Message{id, wParam, lParam, nullptr});
}

intptr_t TargetRef::send(Message message) const
{
    if (!m_state)
        return 0;
    auto completion = std::make_shared<detail::SendCompletion>();
    {
        std::unique_lock lock(m_state->mutex);
        MessageTarget* target = m_state->target;
        if (!target)
            return 0;
        if (QThread::currentThread() == m_state->thread) {
            lock.unlock();
            return target->dispatch(message);
        }
        auto* event = new MessageEvent(std::move(message), completion);
        handOver(event);
        enqueue(target, event);
    }
    std::unique_lock wait(completion->mutex);
    completion->done.wait(wait, [&] { return completion->finished; });
    return completion->result;
}

intptr_t TargetRef::send(uint32_t id, uintptr_t wParam, intptr_t lParam) const
{
    return send(Message{id, wParam, lParam, nullptr});
}

MessageTarget::MessageTarget(QObject* parent)
    : QObject(parent), m_state(std::make_shared<detail::TargetState>())
{
    m_state->target = this;
    m_state->thread = thread();
}

MessageTarget::~MessageTarget()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->target = nullptr;
    }
    // Pending messages (and their payloads) go now; their senders are released.
    QCoreApplication::removePostedEvents(this, kMessageEvent);
}

TargetRef MessageTarget::ref() const
{
    return TargetRef(m_state);
}

void MessageTarget::setTimer(uint32_t timerId, int intervalMs)
{
    killTimer(timerId);
    const int qtId = startTimer(intervalMs, Qt::PreciseTimer);
    if (qtId != 0)
        m_timers[timerId] = qtId;
}

void MessageTarget::killTimer(uint32_t timerId)
{
    auto it = m_timers.find(timerId);
    if (it == m_timers.end())
        return;
    QObject::killTimer(it->second);
    m_timers.erase(it);
}

bool MessageTarget::event(QEvent* e)
{
    takeOver(e); // before anything of the event is read
    if (e->type() != kMessageEvent)
        return QObject::event(e);
    auto* me = static_cast<MessageEvent*>(e);
    const intptr_t result = handleMessage(me->m_message);
    if (me->m_completion) {
        me->m_completion->finish(result);
        me->m_completion.reset();
    }
    return true;
}

void MessageTarget::timerEvent(QTimerEvent* e)
{
    for (const auto& [ours, qtId] : m_timers) {
        if (qtId == e->timerId()) {
            timerFired(ours);
            return;
        }
    }
    QObject::timerEvent(e);
}

} // namespace dravon
