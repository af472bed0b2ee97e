#pragma once

#include "platform/MessageTarget.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace dravon
{

// Where the one result of a device operation goes. Either a function that runs on the thread
// of the ReplyContext that made the reply, or a message to a window (the list window handles
// its replies as messages). Copyable; any thread may deliver it. A reply whose receiver is gone
// is dropped, so a late result never reaches a closed dialog. A default reply goes nowhere.
class Reply
{
public:
    using Done = std::function<void(uint32_t result)>;

    Reply() = default;
    // The message arrives with wParam = the result.
    Reply(TargetRef window, uint32_t message) : m_target(std::move(window)), m_message(message) {}

    bool isNull() const { return m_target.isNull(); }

    // Queued; never blocks.
    void post(uint32_t result) const;
    // Returns once the receiver handled the result (a direct call on its own thread), or once it
    // was destroyed without handling it.
    void send(uint32_t result) const;
    void deliver(uint32_t result, bool synchronous) const { synchronous ? send(result) : post(result); }

private:
    friend class ReplyContext;
    Reply(TargetRef target, std::shared_ptr<const Done> done)
        : m_target(std::move(target)), m_done(std::move(done))
    {
    }
    Message message(uint32_t result) const;

    TargetRef m_target;
    uint32_t m_message = 0;
    std::shared_ptr<const Done> m_done;
};

// The thread and the lifetime of replies: a dialog or a blocking request owns one, and its
// replies' functions run on its thread while it exists.
class ReplyContext : public MessageTarget
{
    Q_OBJECT
public:
    explicit ReplyContext(QObject* parent = nullptr) : MessageTarget(parent) {}

    Reply reply(Reply::Done done) const;

protected:
    intptr_t handleMessage(Message& message) override;
};

} // namespace dravon
