// _dravon: the command line's commands in the Python interpreter's process. The package
// dravon (dravon/__init__.py) builds their arguments and turns their outcomes into values and
// exceptions; this part runs them on a thread of their own and keeps the interpreter
// responsive meanwhile: the GIL is released, signals and progress are served every few
// milliseconds, and Ctrl-C ends a command the way it ends the program's.
// Python's headers before Qt's: Qt's keyword macros (slots) would break them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "cli/CommandValues.h"
#include "cli/Commands.h"
#include "cli/Console.h"
#include "cli/DeviceOutput.h"
#include "cli/Interrupt.h"
#include "cli/Plan.h"
#include "cli/PlanFile.h"
#include "cli/Session.h"
#include "control/ChangeOutcome.h"
#include "control/DeviceCommands.h"
#include "control/ListedDevices.h"
#include "core/ScanLosses.h"
#include "python/CommandThread.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QTimer>
#include <map>

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>

namespace py = pybind11;

namespace dravon::python
{

namespace
{

// One scan at a time in the process: the protocols to scan, the scans' workers and the command
// line's state are the process's. A request to a device a session lists needs none of it.
std::mutex g_oneCommand;

// A child forked after a command ran has the command thread's objects but not the thread.
bool g_forkedAfterStart = false;
bool g_started = false;

// What a command leaves for the Python thread that waits for it.
struct Job {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    int exitCode = 0;
    QByteArray results;
    QStringList messages;
    std::deque<std::pair<uint, int>> progress;
    cli::CommandValues outcome;
};

py::str toPython(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    return {utf8.constData(), static_cast<size_t>(utf8.size())};
}

py::object toPython(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return py::bool_(value.toBool());
    case QJsonValue::Double:
        return py::int_(value.toInteger());
    case QJsonValue::String:
        return toPython(value.toString());
    default:
        return py::none();
    }
}

// A device as the scan's JSON names its fields.
py::dict deviceDict(const ListedDevice& device)
{
    py::dict d;
    const QJsonObject object = face::toJson(device);
    for (auto it = object.begin(); it != object.end(); ++it)
        d[toPython(it.key())] = toPython(it.value());
    return d;
}

py::dict holderDict(const ValueHolder& holder)
{
    py::dict d;
    d["macAddress"] = toPython(macText(holder.mac));
    d["protocolText"] = holder.protocol ? py::object(toPython(protocolText(*holder.protocol))) : py::none();
    d["deviceName"] = toPython(holder.name);
    d["ipAddress"] = holder.protocol ? py::object(toPython(ipText(holder.ip))) : py::none();
    d["arpInterface"] = toPython(holder.arpInterface);
    d["thisMachine"] = holder.thisMachine;
    return d;
}

py::dict outcomeDict(const Job& job)
{
    const cli::CommandValues& o = job.outcome;
    py::dict d;
    d["exit_code"] = job.exitCode;
    d["output"] = py::str(job.results.constData(), static_cast<size_t>(job.results.size()));
    py::list messages;
    for (const QString& m : job.messages)
        messages.append(toPython(m));
    d["messages"] = messages;
    d["device_result"] = o.deviceResult ? py::object(py::int_(*o.deviceResult)) : py::none();
    py::list candidates;
    for (const ListedDevice& c : o.candidates)
        candidates.append(deviceDict(c));
    d["candidates"] = candidates;
    py::list holders;
    for (const ValueHolder& h : o.holders)
        holders.append(holderDict(h));
    d["holders"] = holders;
    py::list notSeen;
    for (const ProtocolTraits& p : kProtocols)
        if (o.notSeen & p.usedBit)
            notSeen.append(toPython(protocolText(p.protocol)));
    d["not_seen"] = notSeen;
    d["document"] = o.document ? py::object(toPython(*o.document)) : py::none();
    py::list changes;
    for (const face::ChangeOutcome& c : o.changes) {
        py::dict change;
        const QJsonObject json = face::toJson(c);
        for (auto it = json.begin(); it != json.end(); ++it)
            change[toPython(it.key())] = toPython(it.value());
        changes.append(change);
    }
    d["changes"] = changes;
    return d;
}

// How often a waiting call looks at the interpreter's signals and the scan's progress.
constexpr auto kServeEvery = std::chrono::milliseconds(50);

// ---- the live session: the control's headless session, not the command line ----

// One call's exchange with the command thread: what the work leaves for the waiting Python
// thread (progress, devices as they come, the end) and how Ctrl-C stops it.
struct Call {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool ran = false; // false when the thread stopped before the work's turn came
    std::deque<std::pair<uint, int>> progress;
    std::deque<QJsonObject> devices;
    std::function<void()> stop; // on the command thread, while the work runs
};

void finish(Call& call)
{
    std::lock_guard lock(call.mutex);
    call.done = true;
    call.changed.notify_all();
}

// A Python Session's objects, living on the command thread.
struct SessionCore {
    DeviceSession session;
    uint32_t language = LCID_ENGLISH;
};

void speak(const SessionCore& core)
{
    (void)SetLanguage(core.language);
}

// What the scans of one call lost, read on the command thread as the call ends: a kind
// ("lost", "dhcp") and its text.
using Warnings = std::vector<std::pair<const char*, QString>>;

Warnings warningsOfScans()
{
    Warnings warnings;
    for (const ScanLoss& loss : scanLosses())
        warnings.emplace_back("lost", scanLossText(loss));
    for (const ScanLoss& unanswered : unansweredDhcpQueries())
        warnings.emplace_back(
            "dhcp", LoadText(TextId::DhcpQueriesUnanswered).arg(unanswered.lost).arg(unanswered.adapter));
    return warnings;
}

py::list toPython(const Warnings& warnings)
{
    py::list list;
    for (const auto& [kind, text] : warnings)
        list.append(py::make_tuple(kind, toPython(text)));
    return list;
}

py::dict deviceDict(const QJsonObject& object)
{
    py::dict d;
    for (auto it = object.begin(); it != object.end(); ++it)
        d[toPython(it.key())] = toPython(it.value());
    return d;
}

// Waits for call, done by work on the command thread, while the interpreter stays responsive:
// progress and streamed devices are handed to their functions on this thread, and Ctrl-C (or
// a function that raised) stops the work, whose end is waited for before the exception goes on.
// A shared job takes no turn of its own in the process: it runs beside others of its kind.
void serve(const std::shared_ptr<Call>& call, std::function<void()> work, const py::object& progress,
           const py::object& onDevice, JobKind kind = JobKind::Exclusive, std::function<bool()> shares = {})
{
    if (g_forkedAfterStart)
        throw std::runtime_error("dravon cannot run in a process forked after it ran a command; "
                                 "start such a process with multiprocessing's 'spawn' or 'forkserver'");
    g_started = true;
    std::optional<py::error_already_set> raised;
    bool posted = false;
    {
        py::gil_scoped_release released;
        std::unique_lock one(g_oneCommand, std::defer_lock);
        if (kind != JobKind::Shared)
            one.lock();
        // The job's end, run or dropped unrun, is the call's end.
        const std::shared_ptr<void> ending(nullptr, [call](void*) { finish(*call); });
        posted = CommandThread::instance().post(
            [call, ending, work = std::move(work)] {
                {
                    std::lock_guard lock(call->mutex);
                    call->ran = true;
                }
                work();
            },
            kind, std::move(shares));
        bool stopped = false;
        std::unique_lock lock(call->mutex);
        while (posted && !call->done) {
            call->changed.wait_for(lock, kServeEvery);
            std::deque<std::pair<uint, int>> steps;
            steps.swap(call->progress);
            std::deque<QJsonObject> devices;
            devices.swap(call->devices);
            lock.unlock();
            if (!stopped) {
                py::gil_scoped_acquire held;
                try {
                    if (!progress.is_none())
                        for (const auto& [percent, found] : steps)
                            progress(percent, found);
                    if (!onDevice.is_none())
                        for (const QJsonObject& d : devices)
                            onDevice(deviceDict(d));
                    if (PyErr_CheckSignals() != 0)
                        throw py::error_already_set();
                } catch (py::error_already_set& e) {
                    raised.emplace(std::move(e));
                    stopped = true;
                    // Not a later call's work: the stop finds this one ended, or ends it.
                    if (call->stop)
                        (void)CommandThread::instance().post(
                            [call] {
                                bool ended = false;
                                {
                                    std::lock_guard reading(call->mutex);
                                    ended = call->done;
                                }
                                if (!ended)
                                    call->stop();
                            },
                            JobKind::Control);
                }
            }
            lock.lock();
        }
    }
    if (!posted || !call->ran)
        throw std::runtime_error("dravon has shut down; no command runs after it");
    if (raised)
        throw std::move(*raised);
}

py::dict outcomeDict(const dravon::CommandOutcome& o)
{
    py::dict d;
    d["exit_code"] = o.exitCode;
    d["interrupted"] = o.interrupted;
    d["result"] = toPython(o.result);
    py::list messages;
    for (const QString& m : o.messages)
        messages.append(toPython(m));
    d["messages"] = messages;
    py::list said;
    for (const QString& w : o.warnings)
        said.append(toPython(w));
    d["warning_messages"] = said;
    d["device_result"] = o.deviceResult ? py::object(py::int_(*o.deviceResult)) : py::none();
    py::list candidates;
    for (const ListedDevice& c : o.candidates)
        candidates.append(deviceDict(face::toJson(c)));
    d["candidates"] = candidates;
    py::list holders;
    for (const ValueHolder& h : o.holders)
        holders.append(holderDict(h));
    d["holders"] = holders;
    py::list notSeen;
    for (const ProtocolTraits& p : kProtocols)
        if (o.notSeen & p.usedBit)
            notSeen.append(toPython(protocolText(p.protocol)));
    d["not_seen"] = notSeen;
    d["document"] = o.document ? py::object(toPython(*o.document)) : py::none();
    py::list changes;
    for (const face::ChangeOutcome& c : o.changes)
        changes.append(deviceDict(face::toJson(c)));
    d["changes"] = changes;
    return d;
}

class PySession
{
public:
    explicit PySession(const std::string& language)
    {
        const bool german = language.empty() ? cli::languageFromEnvironmentIsGerman() : language == "de";
        auto call = std::make_shared<Call>();
        const uint32_t lcid = german ? LCID_GERMAN : LCID_ENGLISH;
        try {
            serve(
                call,
                [this, call, lcid] {
                    m_core = std::make_shared<SessionCore>();
                    m_core->language = lcid;
                    finish(*call);
                },
                py::none(), py::none());
        } catch (...) {
            // Ctrl-C as the session was made: the session goes, on its own thread.
            close();
            throw;
        }
    }
    ~PySession() { close(); }
    PySession(const PySession&) = delete;
    PySession& operator=(const PySession&) = delete;

    // Ends what the session does now (a running scan, a waiting request), from any thread.
    void stop()
    {
        if (std::shared_ptr<SessionCore> core = m_core)
            (void)CommandThread::instance().post([core] { core->session.stop(); }, JobKind::Control);
    }

    // Ends a running scan of the session, not its requests.
    void stopScan()
    {
        if (std::shared_ptr<SessionCore> core = m_core)
            (void)CommandThread::instance().post([core] { core->session.stopScan(); }, JobKind::Control);
    }

    void close()
    {
        if (!m_core)
            return;
        // The control's objects end on their own thread, not inside another session's work.
        std::shared_ptr<SessionCore> core = std::move(m_core);
        (void)CommandThread::instance().post([core]() mutable { core.reset(); });
    }

    // A whole scan: its devices (sorted by MAC address, their shared values marked), in their
    // JSON form, and what kept a protocol from scanning.
    py::dict scan(uint32_t protocols, uint32_t timeoutMs, const std::vector<std::string>& adapters,
                  const py::object& progress, const py::object& onDevice)
    {
        auto call = std::make_shared<Call>();
        auto result = std::make_shared<ScanResult>();
        std::shared_ptr<SessionCore> core = live();
        call->stop = [core] { core->session.stopScan(); };
        const QStringList names = qStrings(adapters);
        const bool stream = !onDevice.is_none();
        serve(
            call,
            [core, call, result, protocols, timeoutMs, names, stream] {
                speak(*core);
                core->session.resetStop();
                clearScanLosses();
                runScan(*core, *call, *result, {protocols, timeoutMs, names}, stream);
                result->warnings = warningsOfScans();
                finish(*call);
            },
            progress, onDevice);
        py::dict d;
        d["exit_code"] = result->exitCode;
        d["interrupted"] = result->interrupted;
        py::list messages;
        for (const QString& m : result->messages)
            messages.append(toPython(m));
        d["messages"] = messages;
        py::list devices;
        for (const QJsonObject& o : result->devices)
            devices.append(deviceDict(o));
        d["devices"] = devices;
        py::list notScanned;
        for (const ProtocolTraits& p : kProtocols)
            if (result->notScanned & p.usedBit)
                notScanned.append(toPython(protocolText(p.protocol)));
        d["not_scanned"] = notScanned;
        d["warnings"] = toPython(result->warnings);
        return d;
    }

    // One command: on the listed device of (mac, protocol) when given (no lookup, no scan),
    // else on the target the request names.
    py::dict command(const py::dict& request, const py::object& device)
    {
        CommandRequest r;
        if (const std::optional<QString> refused = readRequest(request, r)) {
            py::dict d;
            d["exit_code"] = static_cast<int>(face::ExitUsage);
            d["interrupted"] = false;
            d["result"] = py::str("");
            py::list messages;
            messages.append(toPython(*refused));
            d["messages"] = messages;
            return d;
        }
        std::optional<std::pair<MacAddress, Protocol>> key;
        if (!device.is_none()) {
            const auto pair = device.cast<std::pair<std::string, std::string>>();
            const auto mac = face::parseMac(QString::fromStdString(pair.first));
            const auto protocol = protocolOfText(QString::fromStdString(pair.second));
            if (!mac || !protocol)
                throw py::value_error("not a device key");
            key = std::pair{*mac, *protocol};
        }
        auto call = std::make_shared<Call>();
        auto outcome = std::make_shared<dravon::CommandOutcome>();
        auto updated = std::make_shared<std::optional<QJsonObject>>();
        auto warnings = std::make_shared<Warnings>();
        std::shared_ptr<SessionCore> core = live();
        call->stop = [core] { core->session.stop(); };
        // A listed DCP device's request runs beside others; one that looks for its device,
        // asks the segment who holds a value or goes over Vintrel (whose requests share one
        // local port) runs alone.
        const JobKind kind =
            key && key->second == Protocol::Dcp && !r.askSegment ? JobKind::Shared : JobKind::Exclusive;
        std::function<bool()> shares;
        if (key)
            shares = [core, key] { return core->session.listedDevice(key->first, key->second) != nullptr; };
        try {
            serve(
                call,
                [core, call, outcome, updated, warnings, r, key] {
                    speak(*core);
                    core->session.resetStop();
                    *outcome = checkCommand(r);
                    if (outcome->exitCode == face::ExitOk) {
                        CEthernetBaseDevice* listed =
                            key ? core->session.listedDevice(key->first, key->second) : nullptr;
                        if (listed) {
                            *outcome = runOnDevice(core->session, *listed, r);
                            // The device may be gone from the list meanwhile: its row is looked up again.
                            if (CEthernetBaseDevice* now =
                                    core->session.listedDevice(key->first, key->second))
                                *updated = face::toJson(now->listed(
                                    static_cast<uint32_t>(core->session.list().model().rowOf(now))));
                        } else {
                            clearScanLosses();
                            *outcome = runCommand(core->session, r);
                            *warnings = warningsOfScans();
                        }
                    }
                    finish(*call);
                },
                py::none(), py::none(), kind, shares);
        } catch (py::error_already_set& e) {
            // Ctrl-C goes on once the command has ended, with what it had sent by then.
            if (e.matches(PyExc_KeyboardInterrupt)) {
                try {
                    e.value().attr("dravon_outcome") = outcomeDict(*outcome);
                } catch (py::error_already_set&) {
                    // An exception that takes no attribute goes on as it is.
                }
            }
            throw;
        }
        py::dict d = outcomeDict(*outcome);
        d["device"] = *updated ? py::object(deviceDict(**updated)) : py::none();
        d["warnings"] = toPython(*warnings);
        return d;
    }

    // The device's name and address as it answers now; None when it did not answer.
    py::object refresh(const std::string& mac, const std::string& protocol)
    {
        const auto m = face::parseMac(QString::fromStdString(mac));
        const auto p = protocolOfText(QString::fromStdString(protocol));
        if (!m || !p)
            throw py::value_error("not a device key");
        auto call = std::make_shared<Call>();
        auto updated = std::make_shared<std::optional<QJsonObject>>();
        std::shared_ptr<SessionCore> core = live();
        call->stop = [core] { core->session.stop(); };
        const MacAddress key = *m;
        const Protocol protocolKey = *p;
        serve(
            call,
            [core, call, updated, key, protocolKey] {
                speak(*core);
                core->session.resetStop();
                if (CEthernetBaseDevice* d = core->session.listedDevice(key, protocolKey);
                    d && core->session.refresh(*d))
                    *updated =
                        face::toJson(d->listed(static_cast<uint32_t>(core->session.list().model().rowOf(d))));
                finish(*call);
            },
            py::none(), py::none());
        return *updated ? py::object(deviceDict(**updated)) : py::none();
    }

private:
    struct ScanResult {
        int exitCode = 0;
        bool interrupted = false;
        QStringList messages;
        std::vector<QJsonObject> devices;
        uint32_t notScanned = 0;
        Warnings warnings;
    };

    static QStringList qStrings(const std::vector<std::string>& values)
    {
        QStringList list;
        for (const std::string& v : values)
            list << QString::fromStdString(v);
        return list;
    }

    std::shared_ptr<SessionCore> live() const
    {
        if (!m_core)
            throw std::runtime_error("this dravon session is closed");
        return m_core;
    }

    // On the command thread: the scan, streaming each device once it is complete (a DCP device
    // once its DHCP mode is known) when asked to.
    static void runScan(SessionCore& core, Call& call, ScanResult& result, const ScanSpec& spec, bool stream)
    {
        DeviceSession& session = core.session;
        if (const std::optional<UnknownAdapter> unknown = session.useAdapters(spec.adapters)) {
            result.exitCode = face::ExitNotFound;
            result.messages << face::text(face::Msg::NoSuchAdapter).arg(unknown->name)
                            << face::text(face::Msg::Adapters);
            for (const NetworkConnection& port : unknown->adapters)
                result.messages << QStringLiteral("  %1  %2").arg(port.portID, port.description);
            return;
        }
        QObject context;
        QObject::connect(&session, &DeviceSession::scanProgress, &context, [&call](uint percent, int found) {
            std::lock_guard lock(call.mutex);
            call.progress.emplace_back(percent, found);
            call.changed.notify_all();
        });
        uint32_t arrival = 0;
        std::vector<const CEthernetBaseDevice*> waiting;
        const auto emitDevice = [&](const CEthernetBaseDevice& d) {
            std::lock_guard lock(call.mutex);
            call.devices.push_back(face::toJson(d.listed(arrival++), false));
            call.changed.notify_all();
        };
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &context, [&] {
            std::erase_if(waiting, [&](const CEthernetBaseDevice* d) {
                int32_t method = -1;
                QString clientId;
                if (!d->dhcpInfo(method, clientId))
                    return false;
                emitDevice(*d);
                return true;
            });
        });
        std::function<void(const CEthernetBaseDevice&)> onFound;
        if (stream) {
            poll.start(20);
            onFound = [&](const CEthernetBaseDevice& d) {
                if (d.protocol == Protocol::Dcp)
                    waiting.push_back(&d);
                else
                    emitDevice(d);
            };
        }
        const ScanOutcome outcome = session.scan(spec, onFound);
        poll.stop();
        for (const CEthernetBaseDevice* d : waiting)
            emitDevice(*d);
        result.exitCode = scanOutcomeWords(outcome, result.messages);
        // A protocol asked for that could not scan leaves the list short of its devices.
        if (result.exitCode == face::ExitOk && (outcome.notScanned & spec.protocols))
            result.exitCode = face::ExitUnavailable;
        result.interrupted = outcome.stopped;
        result.notScanned = outcome.notScanned;
        for (const ListedDevice& d : face::readDevices(session.control()))
            result.devices.push_back(face::toJson(d));
        (void)session.useAdapters({});
    }

    // The request's values from Python; the text that refuses them, if any.
    static std::optional<QString> readRequest(const py::dict& in, CommandRequest& r)
    {
        static const std::map<std::string, DeviceCommand> commands{
            {"set-ip", DeviceCommand::SetIp}, {"set-name", DeviceCommand::SetName},
            {"dhcp", DeviceCommand::Dhcp},    {"signal", DeviceCommand::Signal},
            {"reset", DeviceCommand::Reset},  {"properties", DeviceCommand::Properties}};
        const std::string name = in["command"].cast<std::string>();
        r.command = commands.at(name);
        r.commandName = QString::fromStdString(name);
        const auto get = [&](const char* key) -> std::optional<QString> {
            if (!in.contains(key) || in[key].is_none())
                return std::nullopt;
            return QString::fromStdString(in[key].cast<std::string>());
        };
        if (const auto target = get("target")) {
            const auto parsed = face::parseTarget(*target);
            if (!parsed)
                return face::text(face::Msg::BadTarget).arg(*target);
            r.targetText = *target;
            r.mac = parsed->mac;
            r.ip = parsed->ip;
        }
        r.protocols = in["protocols"].cast<uint32_t>();
        r.protocolsGiven = in["protocols_given"].cast<bool>();
        r.scanMs = in["scan_ms"].cast<uint32_t>();
        r.timeoutMs = in["timeout_ms"].cast<uint32_t>();
        r.temporary = in["temporary"].cast<bool>();
        r.force = in["force"].cast<bool>();
        r.remove = in["remove"].cast<bool>();
        r.askSegment = in["ask_segment"].cast<bool>();
        const auto address = [&](const char* key, uint32_t& value) -> std::optional<QString> {
            const auto text = get(key);
            if (!text)
                return std::nullopt;
            const auto v = face::parseIpv4(*text);
            if (!v)
                return face::text(face::Msg::BadAddress).arg(*text);
            value = *v;
            return std::nullopt;
        };
        if (const auto bad = address("ip", r.newIp))
            return bad;
        if (const auto bad = address("mask", r.mask))
            return bad;
        if (const auto bad = address("gateway", r.gateway))
            return bad;
        r.gatewayGiven = get("gateway").has_value();
        if (const auto given = get("name"))
            r.name = *given;
        if (const auto mode = get("mode")) {
            static const QStringList modes = {"mac", "name", "client-id"};
            const qsizetype index = modes.indexOf(mode->toLower());
            if (index < 0)
                return face::text(face::Msg::DhcpModeWords).arg(*mode);
            r.dhcpMode = static_cast<uint32_t>(index);
            const auto clientId = get("client_id");
            if ((r.dhcpMode == 2) != clientId.has_value())
                return face::text(face::Msg::ClientIdOnlyForClientId);
            r.clientId = clientId.value_or(QString());
        }
        r.document = get("document");
        return std::nullopt;
    }

    std::shared_ptr<SessionCore> m_core;
};

py::dict runCommand(const std::vector<std::string>& arguments, const py::object& progress)
{
    QStringList args;
    for (const std::string& a : arguments)
        args.append(QString::fromStdString(a));
    if (g_forkedAfterStart)
        throw std::runtime_error("dravon cannot run in a process forked after it ran a command; "
                                 "start such a process with multiprocessing's 'spawn' or 'forkserver'");
    g_started = true;
    auto job = std::make_shared<Job>();
    const bool follow = !progress.is_none();
    std::optional<py::error_already_set> raised;
    bool posted = false;
    {
        py::gil_scoped_release released;
        std::lock_guard one(g_oneCommand);
        posted = CommandThread::instance().post([job, args, follow] {
            cli::Interrupt::reset();
            cli::setConsoleSinks({[job](const QByteArray& utf8) {
                                      std::lock_guard lock(job->mutex);
                                      job->results += utf8;
                                  },
                                  [job](const QString& message) {
                                      std::lock_guard lock(job->mutex);
                                      job->messages.append(message);
                                  }});
            if (follow)
                cli::setScanProgressSink([job](uint percent, int found) {
                    std::lock_guard lock(job->mutex);
                    job->progress.emplace_back(percent, found);
                    job->changed.notify_all();
                });
            const int exitCode = cli::run(args);
            cli::setScanProgressSink({});
            cli::setConsoleSinks({});
            std::lock_guard lock(job->mutex);
            job->exitCode = exitCode;
            job->outcome = std::move(cli::lastOutcome());
            job->done = true;
            job->changed.notify_all();
        });
        bool interrupted = false;
        std::unique_lock lock(job->mutex);
        while (posted && !job->done) {
            job->changed.wait_for(lock, kServeEvery);
            if (interrupted)
                continue; // the command is ending; nothing more to serve
            std::deque<std::pair<uint, int>> steps;
            steps.swap(job->progress);
            lock.unlock();
            {
                py::gil_scoped_acquire held;
                try {
                    for (const auto& [percent, found] : steps)
                        progress(percent, found);
                    if (PyErr_CheckSignals() != 0)
                        throw py::error_already_set();
                } catch (py::error_already_set& e) {
                    // Ctrl-C, or a progress function that raised: the command ends the way
                    // Ctrl-C ends it, and the exception goes on once it has.
                    raised.emplace(std::move(e));
                    interrupted = true;
                    cli::Interrupt::request(SIGINT);
                }
            }
            lock.lock();
        }
    }
    if (!posted)
        throw std::runtime_error("dravon has shut down; no command runs after it");
    if (raised) {
        // Ctrl-C goes on once the command has ended, with what the command had sent by then.
        if (raised->matches(PyExc_KeyboardInterrupt)) {
            try {
                raised->value().attr("dravon_outcome") = outcomeDict(*job);
            } catch (py::error_already_set&) {
                // An exception that takes no attribute goes on as it is.
            }
        }
        throw std::move(*raised);
    }
    return outcomeDict(*job);
}

// A plan file's rows, or why plan apply would refuse it (the command line's messages).
py::tuple parsePlan(const py::bytes& data, const std::string& fileName)
{
    const std::string bytes = data;
    cli::PlanFile plan;
    QStringList refusal;
    {
        py::gil_scoped_release released;
        std::lock_guard one(g_oneCommand);
        plan = cli::parsePlan(QByteArray::fromStdString(bytes));
        refusal = cli::planRefusal(QString::fromStdString(fileName), plan);
    }
    if (!refusal.isEmpty()) {
        py::list messages;
        for (const QString& line : refusal)
            messages.append(toPython(line));
        return py::make_tuple(py::list(), messages);
    }
    py::list rows;
    const auto address = [](const std::optional<uint32_t>& a) {
        return a ? py::object(toPython(ipText(*a))) : py::none();
    };
    for (const cli::PlanRow& r : plan.rows) {
        py::dict row;
        row["line"] = r.line;
        row["mac"] = toPython(r.macText());
        row["name"] = r.name ? py::object(toPython(*r.name)) : py::none();
        row["ip"] = address(r.ip);
        row["mask"] = address(r.mask);
        row["gateway"] = address(r.gateway);
        row["temporary"] = r.temporary;
        row["remove"] = r.removeAddress;
        rows.append(row);
    }
    return py::make_tuple(rows, py::none());
}

// The language of the texts that do not come from a command (a plan file's error): "en",
// "de", or empty for the environment's, as the command line chooses it.
void setLanguage(const std::string& language)
{
    py::gil_scoped_release released;
    std::lock_guard one(g_oneCommand);
    const bool german = language.empty() ? cli::languageFromEnvironmentIsGerman() : language == "de";
    (void)SetLanguage(german ? LCID_GERMAN : LCID_ENGLISH);
}

void shutdown()
{
    py::gil_scoped_release released;
    std::lock_guard one(g_oneCommand);
    CommandThread::instance().stop();
}

} // namespace

} // namespace dravon::python

PYBIND11_MODULE(_dravon, m)
{
    using namespace dravon::python;
    m.doc() = "The command line's commands, run in this process (used by the package dravon).";
    py::class_<PySession>(m, "Session")
        .def(py::init<const std::string&>(), py::arg("language") = "")
        .def("scan", &PySession::scan, py::arg("protocols"), py::arg("timeout_ms"), py::arg("adapters"),
             py::arg("progress") = py::none(), py::arg("on_device") = py::none())
        .def("command", &PySession::command, py::arg("request"), py::arg("device") = py::none())
        .def("refresh", &PySession::refresh, py::arg("mac"), py::arg("protocol"))
        .def("stop", &PySession::stop)
        .def("stop_scan", &PySession::stopScan)
        .def("close", &PySession::close);
    m.def("run", &runCommand, py::arg("arguments"), py::arg("progress") = py::none(),
          "Runs one command line (without the program name); returns its exit code, output, "
          "messages and outcome.");
    m.def("parse_plan", &parsePlan, py::arg("data"), py::arg("file_name"),
          "Reads a plan file's bytes: (rows, None), or ([], the messages that refuse it).");
    m.def("set_language", &setLanguage, py::arg("language"));
    m.def("shutdown", &shutdown, "Ends the command thread for good (at the interpreter's exit).");
    m.attr("version") = DRAVON_VERSION_TEXT;
    pthread_atfork(nullptr, nullptr, [] { g_forkedAfterStart = g_started; });
}
