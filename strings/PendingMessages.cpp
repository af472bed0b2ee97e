#include "strings/PendingMessages.h"

namespace dravon
{

PendingMessages::PendingMessages(QObject* owner, Deliver deliver)
    : m_owner(owner), m_deliver(std::move(deliver))
{
}

PendingMessages::~PendingMessages()
{
    // The owner is going: no face is left to take them.
    for (const auto& [text, kind] : m_waiting)
        ShowMessage(text);
}

void PendingMessages::request(const QString& text, MessageKind kind)
{
    m_waiting.emplace_back(text, kind);
    if (m_waiting.size() == 1)
        QMetaObject::invokeMethod(
            m_owner, [this] { flush(); }, Qt::QueuedConnection);
}

void PendingMessages::flush()
{
    // A box shown here may run an event loop that asks for the next one: take them first.
    auto waiting = std::exchange(m_waiting, {});
    for (const auto& [text, kind] : waiting)
        if (!m_deliver || !m_deliver(text, kind))
            ShowMessage(text);
}

} // namespace dravon
