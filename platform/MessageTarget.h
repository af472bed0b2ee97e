#pragma once

#include <QObject>

#include <cstdint>
#include <memory>
#include <unordered_map>

namespace dravon
{

// Window message numbers keep their classic values so traces and tests read the same.
constexpr uint32_t WM_USER = 0x0400;

// Ownership that travels with a message, e.g. a found device. When the message is never
// handled (the target is gone) the payload is deleted with it.
class MessagePayload
{
public:
    virtual ~MessagePayload() = default;
};

struct Message {
    uint32_t id = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
    std::unique_ptr<MessagePayload> payload;
};

namespace detail
{
struct TargetState;
}

class MessageTarget;

// What a worker holds instead of a window handle. Copyable and safe to use from any thread;
// delivery to a destroyed target is a no-op (post returns false, send returns 0).
class TargetRef
{
public:
    TargetRef() = default;

    bool isNull() const { return !m_state; }
    bool isAlive() const;

    // Queued; never blocks.
    bool post(Message message) const;
    bool post(uint32_t id, uintptr_t wParam = 0, intptr_t lParam = 0) const;

    // Blocks the calling thread until the target handled the message and returns the handler's
    // result. On the target's own thread it is a direct call. A target destroyed before
    // handling it releases the sender with 0.
    intptr_t send(Message message) const;
    intptr_t send(uint32_t id, uintptr_t wParam = 0, intptr_t lParam = 0) const;

    bool operator==(const TargetRef& other) const { return m_state == other.m_state; }

private:
    friend class MessageTarget;
    explicit TargetRef(std::shared_ptr<detail::TargetState> state) : m_state(std::move(state)) {}
    std::shared_ptr<detail::TargetState> m_state;
};

// The stand-in for a window: a QObject on the user-interface thread that handles
// (message, wParam, lParam) and timers with ids.
class MessageTarget : public QObject
{
    Q_OBJECT
public:
    explicit MessageTarget(QObject* parent = nullptr);
    ~MessageTarget() override;

    TargetRef ref() const;

    // Starts or restarts the timer with this id; timerFired(id) runs every interval.
    void setTimer(uint32_t timerId, int intervalMs);
    void killTimer(uint32_t timerId);
    bool hasTimer(uint32_t timerId) const { return m_timers.count(timerId) != 0; }

    // Runs the handler directly (the target's own thread only).
    intptr_t dispatch(Message& message) { return handleMessage(message); }

protected:
    virtual intptr_t handleMessage(Message& message) = 0;
    virtual void timerFired(uint32_t timerId) { (void)timerId; }

    bool event(QEvent* e) override;
    void timerEvent(QTimerEvent* e) override;

private:
    std::shared_ptr<detail::TargetState> m_state;
    std::unordered_map<uint32_t, int> m_timers; // our id -> Qt timer id
};

} // namespace dravon
