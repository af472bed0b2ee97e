#include "ident/VintrelWorker.h"

#include "core/CEthernetBaseDevice.h"
#include "core/Trace.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace dravon
{

namespace
{

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

} // namespace

uint32_t waitForVintrelAnswer(const WorkerControl& control, const VintrelWait& wait, const VintrelPass& pass)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(wait.waitMs);
    for (bool first = true;; first = false) {
        if ((!first || !wait.passBeforeClock) && Clock::now() >= deadline)
            return wait.unanswered;
        if (control.stopRequested())
            return wait.stopped;
        if (const auto decided =
                pass(wait.wholePasses ? wait.passMs : std::min(wait.passMs, msLeft(deadline))))
            return *decided;
    }
}

uint32_t runVintrelExchange(CVintrelProtocol& transport, const std::function<int()>& send,
                            const WorkerControl& control, const VintrelWait& wait, const VintrelPass& pass)
{
    int error = transport.OpenSockets();
    if (error == 0)
        error = send();
    if (error != 0)
        return static_cast<uint32_t>(error);
    return waitForVintrelAnswer(control, wait, pass);
}

uint32_t runVintrelV2Request(CVintrelProtocol& transport, const std::function<int()>& send,
                             const WorkerControl& control, const VintrelWait& wait, const VintrelPass& pass,
                             const QString& what)
{
    int error = transport.OpenSockets();
    if (error == 0)
        error = send();
    // A short send (-1) left a socket: it counts as sent.
    if (error > 0) {
        AppendTrace(QStringLiteral("VintrelV2: the %1 could not be sent: %2\n")
                        .arg(what, QString::fromLocal8Bit(std::strerror(error))));
        return static_cast<uint32_t>(DRAVON_E_NOT_SENT);
    }
    if (error != 0)
        return static_cast<uint32_t>(error);
    return waitForVintrelAnswer(control, wait, pass);
}

bool startVintrelScan(WorkerSlot& slot, const TargetRef& window, uint32_t finishedMessage, intptr_t tag,
                      const QString& startLine, const QString& exitLine,
                      std::function<uint32_t(WorkerControl&)> scan)
{
    auto work = [&slot, window, finishedMessage, tag, startLine, exitLine,
                 scan = std::move(scan)](WorkerControl& control) {
        AppendTrace(startLine);
        const uint32_t result = scan(control);
        window.post(finishedMessage, result, tag);
        AppendTrace(exitLine);
        slot.clearIf(&control);
    };
    if (!slot.start(std::move(work))) {
        window.post(finishedMessage, kReplyThreadFailed, 0);
        return false;
    }
    return true;
}

} // namespace dravon
