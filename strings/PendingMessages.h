#pragma once

#include "strings/Language.h"

#include <QObject>
#include <QString>

#include <functional>
#include <utility>
#include <vector>

namespace dravon
{

// Message boxes asked for inside a message handler, shown later from the event loop: a box
// opened inside the handler would run a nested event loop in the middle of message delivery.
// deliver hands a text to the face and says whether one took it; otherwise it goes to
// ShowMessage. Texts still waiting when the owner goes are shown then: none is lost.
class PendingMessages
{
public:
    using Deliver = std::function<bool(const QString& text, MessageKind kind)>;

    PendingMessages(QObject* owner, Deliver deliver);
    ~PendingMessages();
    PendingMessages(const PendingMessages&) = delete;
    PendingMessages& operator=(const PendingMessages&) = delete;

    void request(const QString& text, MessageKind kind = MessageKind::Warning);
    // Shows everything waiting now, in order.
    void flush();

private:
    QObject* m_owner;
    Deliver m_deliver;
    std::vector<std::pair<QString, MessageKind>> m_waiting;
};

} // namespace dravon
