#pragma once

// One command's run, shared by the finding of its device and the requests it sends, which live
// in files of their own.
#include "control/DeviceCommands.h"
#include "control/FaceText.h"

namespace dravon::detail
{

// One command's run: its request, the device it found, and the outcome it fills.
struct Job {
    DeviceSession& session;
    const CommandRequest& request;
    CommandOutcome& outcome;
    CEthernetBaseDevice* device = nullptr;
    int row = 0;
    QString mac{};
    uint32_t gateway = 0; // the gateway a set-ip sends: given, or the device's own
    uint32_t result = 0;

    void err(const QString& text) { outcome.messages << text; }
    int usage(const QString& text)
    {
        err(text);
        outcome.usageRefusal = true;
        return face::ExitUsage;
    }
    int interrupted()
    {
        err(face::text(face::Msg::Interrupted));
        outcome.interrupted = true;
        return face::ExitUsage; // the face names its own code
    }
    // The list's own requests: unlike the programming interface's, they run beside a scan (a
    // session's devices take their requests while its scan still lists others).
    CDeviceListDlg& list() { return session.list(); }
    bool permanent() const { return !request.temporary; }
    // Runs one of the list's requests and keeps its result.
    template <class Request> HRESULT run(Request&& call)
    {
        int32_t code = 0;
        const HRESULT hr = call(&code);
        result = static_cast<uint32_t>(code);
        return hr;
    }
    QString done() const { return mac + QStringLiteral(": ") + face::text(face::Msg::Done); }
};

// Sends the command's request to the device found, and says what came of it.
int runRequest(Job& job);

} // namespace dravon::detail
