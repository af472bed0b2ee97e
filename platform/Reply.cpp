#include "platform/Reply.h"

namespace dravon
{

namespace
{

// The function of a reply travels as the message's payload.
struct ReplyCall : MessagePayload {
    explicit ReplyCall(std::shared_ptr<const Reply::Done> function) : done(std::move(function)) {}
    std::shared_ptr<const Reply::Done> done;
};

} // namespace

Message Reply::message(uint32_t result) const
{
    Message m{m_message, result, 0, nullptr};
    if (m_done)
        m.payload = std::make_unique<ReplyCall>(m_done);
    return m;
}

void Reply::post(uint32_t result) const
{
    (void)m_target.post(message(result));
}

void Reply::send(uint32_t result) const
{
    (void)m_target.send(message(result));
}

Reply ReplyContext::reply(Reply::Done done) const
{
    return Reply(ref(), std::make_shared<const Reply::Done>(std::move(done)));
}

intptr_t ReplyContext::handleMessage(Message& message)
{
    if (const auto* call = dynamic_cast<const ReplyCall*>(message.payload.get()); call && *call->done)
        (*call->done)(static_cast<uint32_t>(message.wParam));
    return 0;
}

} // namespace dravon
