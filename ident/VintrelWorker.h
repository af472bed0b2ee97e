#pragma once

#include "ident/CVintrelProtocol.h"
#include "platform/MessageTarget.h"
#include "platform/Worker.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <optional>

// The one shape of every worker of the identification protocol, V1 and V2, scan and request:
// open the sockets, send, then receive in passes until an answer decides, the time runs out
// or the owner asks the worker to stop.
namespace dravon
{

// The longest receive pass of a scan and of a request: a stop (a targeted command found its
// device) is seen at the end of a pass.
constexpr int kVintrelScanPassMs = 100;
constexpr int kVintrelRequestPassMs = 500;

// How a worker waits once its request is out.
struct VintrelWait {
    uint32_t waitMs = 0;     // the operation's time, its default already applied
    int passMs = 500;        // the longest receive pass
    uint32_t unanswered = 0; // the result when the time runs out
    uint32_t stopped = 0;    // the result when the owner asks the worker to stop
    // A set or configuration request receives once before it looks at the clock; the
    // others may end before their first pass.
    bool passBeforeClock = false;
    // The V1 set request runs every pass to its full length, past its deadline if need be;
    // the others cut their last pass at the deadline.
    bool wholePasses = false;
};

// One receive pass of at most passMs: the result once an answer decides, else nullopt.
using VintrelPass = std::function<std::optional<uint32_t>(int passMs)>;

// Receives in passes until one decides, the time runs out or a stop is requested.
uint32_t waitForVintrelAnswer(const WorkerControl& control, const VintrelWait& wait, const VintrelPass& pass);

// Opens the transport's sockets and sends with send; an error of either is the result and
// nothing is waited for. Then waits as waitForVintrelAnswer. The sockets stay open until
// the caller destroys the transport.
uint32_t runVintrelExchange(CVintrelProtocol& transport, const std::function<int()>& send,
                            const WorkerControl& control, const VintrelWait& wait, const VintrelPass& pass);

// The same for a V2 request: one whose sockets cannot be opened, or that no socket sent, never
// reached a device and ends DRAVON_E_NOT_SENT, the system's reason in the trace (what names
// the request). A V2 device's own codes are small numbers, as errno values are: one in their
// place would be taken for the device's answer.
uint32_t runVintrelV2Request(CVintrelProtocol& transport, const std::function<int()>& send,
                             const WorkerControl& control, const VintrelWait& wait, const VintrelPass& pass,
                             const QString& what);

// Starts a scan worker in slot. scan runs on its own transport and returns the result; the
// transport is gone when it returns, so whatever the window starts on the finished message
// can bind the sockets again. The worker traces startLine, posts finished (result, tag),
// traces exitLine and leaves the slot. False, after posting finished with -1, when no
// thread can be made.
bool startVintrelScan(WorkerSlot& slot, const TargetRef& window, uint32_t finishedMessage, intptr_t tag,
                      const QString& startLine, const QString& exitLine,
                      std::function<uint32_t(WorkerControl&)> scan);

} // namespace dravon
