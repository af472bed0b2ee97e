#include "platform/PumpingWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

namespace dravon
{

WaitResult pumpingWait(AutoResetEvent& event, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs < 0 ? QDeadlineTimer::Forever : QDeadlineTimer(timeoutMs));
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
