#include "platform/PumpingWait.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

namespace dravon
{

WaitResult pumpingWait(AutoResetEvent& event, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        // Asleep in the thread's event loop: a message, a timer or the event's set() wakes it,
        // so a reply that comes as a message is handled the moment it arrives.
        event.setWaker([dispatcher] { dispatcher->wakeUp(); });
        struct Unset {
            AutoResetEvent& event;
            ~Unset() { event.setWaker({}); }
        } unset{event};
        // Wakes the loop at the deadline; a timer may fire a little early, so it is started
        // again for what is left.
        QTimer end;
        end.setSingleShot(true);
        end.setTimerType(Qt::PreciseTimer);
        for (;;) {
            if (event.tryWait())
                return WaitResult::Signalled;
            if (deadline.hasExpired())
                return WaitResult::TimedOut;
            if (timeoutMs >= 0 && !end.isActive())
                end.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        if (event.tryWait())
            return WaitResult::Signalled;
        if (deadline.hasExpired())
            return WaitResult::TimedOut;
        // A short sleep on the event itself: it wakes at once when the event is set, and
        // otherwise returns soon enough to handle the next message or timer.
        const qint64 left = deadline.remainingTime();
        const int slice = left < 0 ? 2 : static_cast<int>(std::min<qint64>(left, 2));
        if (event.wait(slice))
            return WaitResult::Signalled;
    }
}

} // namespace dravon
