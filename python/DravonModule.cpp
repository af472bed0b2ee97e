// _dravon: the control's headless session in the Python interpreter's process. The package
// dravon (dravon/__init__.py) turns its values into Devices, results and exceptions; this part
// runs the work on a thread of its own and keeps the interpreter responsive meanwhile: the GIL is
// released, signals and progress are served every few milliseconds, and Ctrl-C stops the work.
// Python's headers before Qt's: Qt's keyword macros (slots) would break them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "control/ChangeOutcome.h"
#include "control/DeviceCommands.h"
#include "control/ListedDevices.h"
#include "control/Plan.h"
#include "control/PlanFile.h"
#include "control/PlanRun.h"
#include "core/ScanLosses.h"
#include "python/CommandThread.h"
#include "python/PlanRuns.h"
#include "python/PlanValues.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QJsonValue>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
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

// Beside the values' own forms (python/PlanValues.h), which it would hide otherwise.
using python::toPython;
py::list toPython(const Warnings& warnings)
{
    py::list list;
    for (const auto& [kind, text] : warnings)
        list.append(py::make_tuple(kind, toPython(text)));
    return list;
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
                            onDevice(toPython(d));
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
        candidates.append(toPython(face::toJson(c)));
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
        changes.append(toPython(face::toJson(c)));
    d["changes"] = changes;
    return d;
}

class PySession
{
public:
    explicit PySession(const std::string& language)
    {
        const bool german = language.empty() ? face::languageFromEnvironmentIsGerman() : language == "de";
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
            devices.append(toPython(o));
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
        d["device"] = *updated ? py::object(toPython(**updated)) : py::none();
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
        return *updated ? py::object(toPython(**updated)) : py::none();
    }

    // plan apply over the session's control: the rows' results, what the run said, and the
    // devices as read back; refused with the plan's messages for rows a plan file could not
    // hold. Nothing is sent in a dry run.
    py::dict apply(const py::list& rows, const std::string& name, uint32_t protocols, bool protocolsGiven,
                   bool dryRun, uint32_t scanMs, uint32_t timeoutMs, const std::vector<std::string>& adapters,
                   const py::object& progress)
    {
        const ApplyRequest request{rowCells(rows), QString::fromStdString(name),
                                   protocols,      protocolsGiven,
                                   dryRun,         scanMs,
                                   timeoutMs,      qStrings(adapters)};
        return servePlan(progress, [request](DeviceSession& session, const ProgressSink& sink,
                                             PlanReply& reply) { runApply(session, request, sink, reply); });
    }

    // plan diff over the session's control: a baseline (records of devices as the scan's JSON
    // names their fields, or the path of a saved scan) against a fresh scan of these protocols.
    py::dict diff(const py::object& records, const std::string& path, uint32_t protocols, uint32_t scanMs,
                  const std::vector<std::string>& adapters)
    {
        const DiffRequest request{recordsOf(records), QString::fromStdString(path), protocols, scanMs,
                                  qStrings(adapters)};
        return servePlan(py::none(), [request](DeviceSession& session, const ProgressSink& sink,
                                               PlanReply& reply) { runDiff(session, request, sink, reply); });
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

    // One plan run's work on the command thread, whose reply goes to Python once it ended;
    // Ctrl-C stops it, and the KeyboardInterrupt carries what it did by then.
    using PlanWork = std::function<void(DeviceSession&, const ProgressSink&, PlanReply&)>;
    py::dict servePlan(const py::object& progress, PlanWork work)
    {
        auto call = std::make_shared<Call>();
        auto reply = std::make_shared<PlanReply>();
        std::shared_ptr<SessionCore> core = live();
        call->stop = [core] { core->session.stop(); };
        try {
            serve(
                call,
                [core, call, reply, work] {
                    speak(*core);
                    core->session.resetStop();
                    clearScanLosses();
                    work(
                        core->session,
                        [call](uint percent, int found) {
                            std::lock_guard lock(call->mutex);
                            call->progress.emplace_back(percent, found);
                            call->changed.notify_all();
                        },
                        *reply);
                    finish(*call);
                },
                progress, py::none());
        } catch (py::error_already_set& e) {
            if (e.matches(PyExc_KeyboardInterrupt)) {
                try {
                    e.value().attr("dravon_outcome") = replyDict(*reply);
                } catch (py::error_already_set&) {
                    // An exception that takes no attribute goes on as it is.
                }
            }
            throw;
        }
        return replyDict(*reply);
    }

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
            result.messages << unknownAdapterWords(*unknown);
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

// A plan file's rows, or why plan apply would refuse it (the command line's messages).
py::tuple parsePlan(const py::bytes& data, const std::string& fileName)
{
    const std::string bytes = data;
    face::PlanFile plan;
    QStringList refusal;
    {
        py::gil_scoped_release released;
        std::lock_guard one(g_oneCommand);
        plan = face::parsePlan(QByteArray::fromStdString(bytes));
        refusal = face::planRefusal(QString::fromStdString(fileName), plan);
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
    for (const face::PlanRow& r : plan.rows) {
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
    const bool german = language.empty() ? face::languageFromEnvironmentIsGerman() : language == "de";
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
    m.doc() = "The control's headless session, in this process (used by the package dravon).";
    py::class_<PySession>(m, "Session")
        .def(py::init<const std::string&>(), py::arg("language") = "")
        .def("scan", &PySession::scan, py::arg("protocols"), py::arg("timeout_ms"), py::arg("adapters"),
             py::arg("progress") = py::none(), py::arg("on_device") = py::none())
        .def("command", &PySession::command, py::arg("request"), py::arg("device") = py::none())
        .def("refresh", &PySession::refresh, py::arg("mac"), py::arg("protocol"))
        .def("apply", &PySession::apply, py::arg("rows"), py::arg("name"), py::arg("protocols"),
             py::arg("protocols_given"), py::arg("dry_run"), py::arg("scan_ms"), py::arg("timeout_ms"),
             py::arg("adapters"), py::arg("progress") = py::none())
        .def("diff", &PySession::diff, py::arg("records"), py::arg("path"), py::arg("protocols"),
             py::arg("scan_ms"), py::arg("adapters"))
        .def("stop", &PySession::stop)
        .def("stop_scan", &PySession::stopScan)
        .def("close", &PySession::close);
    m.def("parse_plan", &parsePlan, py::arg("data"), py::arg("file_name"),
          "Reads a plan file's bytes: (rows, None), or ([], the messages that refuse it).");
    m.def("set_language", &setLanguage, py::arg("language"));
    m.def("shutdown", &shutdown, "Ends the command thread for good (at the interpreter's exit).");
    m.attr("version") = DRAVON_VERSION_TEXT;
    pthread_atfork(nullptr, nullptr, [] { g_forkedAfterStart = g_started; });
}
