#pragma once

#include "platform/MessageTarget.h"

namespace dravon
{

// The window that a request's reply goes to when its owner cannot be a MessageTarget itself
// (a dialog is a QObject of its own, a blocking request wants its own reply and no other).
// Each message arrives as the replied signal on the receiver's thread. Destroying the
// receiver drops a reply still on its way, so a late reply never reaches a closed owner.
class ReplyReceiver : public MessageTarget
{
    Q_OBJECT
public:
    explicit ReplyReceiver(QObject* parent = nullptr) : MessageTarget(parent) {}

signals:
    void replied(uint32_t message, uint32_t result);

protected:
    intptr_t handleMessage(Message& message) override
    {
        emit replied(message.id, static_cast<uint32_t>(message.wParam));
        return 0;
    }
};

} // namespace dravon
