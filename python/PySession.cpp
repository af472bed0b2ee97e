// The extension's Session: each call's work as the command thread runs it, and what it hands
// back, apart from the module's definition and from how a Python thread waits for it.
#include "python/PySession.h"

#include "control/DeviceCommands.h"
#include "control/ListedDevices.h"
#include "core/ScanLosses.h"
#include "python/CommandValues.h"
#include "python/PlanValues.h"
#include "python/Serving.h"
#include "strings/Language.h"

#include <QJsonObject>
#include <QTimer>

#include <map>
#include <optional>
#include <stdexcept>

namespace dravon::python
{

// A Python Session's objects, living on the command thread.
struct SessionCore {
    // Jobs hold it through copies of one shared_ptr, so a job still queued keeps it alive after
    // close() has let go of it.
    DeviceSession session;
    // Kept for each session, because sessions with different languages take turns on the one
    // command thread.
    uint32_t language = LCID_ENGLISH;
};

namespace
{

// Comes first in the jobs that produce text: the job that ran before may have belonged to a
// session in another language.
void speak(const SessionCore& core)
{
    (void)SetLanguage(core.language);
}

// What a scan leaves for Python.
struct ScanResult {
    int exitCode = 0;
    bool interrupted = false;
    QStringList messages;
    // Read from the session's control once the scan is over, so it is filled whether or not the
    // devices were streamed before.
    std::vector<QJsonObject> devices;
    // A mask of protocol bits, which PySession::scan turns into names by testing
    // ProtocolTraits::usedBit.
    uint32_t notScanned = 0;
    // Filled by the job in PySession::scan after runScan has returned, and so also when an unknown
    // adapter ended it early.
    Warnings warnings;
};

// On the command thread: the scan, streaming each device once it is complete (a DCP device
// once its DHCP mode is known) when asked to.
void runScan(SessionCore& core, Call& call, ScanResult& result, const ScanSettings& settings, bool stream)
{
    DeviceSession& session = core.session;
    // An adapter name that is not known ends the call before anything is scanned, with an empty
    // device list. Otherwise the choice is meant for this scan alone: the last statement hands
    // over an empty list again.
    if (const std::optional<UnknownAdapter> unknown = session.useAdapters(settings.adapters)) {
        result.exitCode = face::ExitNotFound;
        result.messages << unknownAdapterWords(*unknown);
        return;
    }
    // The receiver of both connections, which end with it when this function returns. The session
    // lives on, and without this object a later scan's progress would reach a lambda whose
    // reference to call is dead.
    QObject context;
    QObject::connect(&session, &DeviceSession::scanProgress, &context, [&call](uint percent, int found) {
        // serve swaps this queue out under the same mutex, and the notification cuts its timed
        // wait short.
        std::lock_guard lock(call.mutex);
        call.progress.emplace_back(percent, found);
        call.changed.notify_all();
    });
    // Counts devices in the order they are handed on, not the order they were found: a DCP device
    // found first but still waiting for its DHCP mode gets 1 if another protocol's device is
    // emitted before it, which gets 0.
    uint32_t arrival = 0;
    // DCP devices found but not yet emitted. These are plain pointers to devices owned elsewhere,
    // so the devices must stay in place until the loop after the scan has run.
    std::vector<const CEthernetBaseDevice*> waiting;
    const auto emitDevice = [&](const CEthernetBaseDevice& d) {
        std::lock_guard lock(call.mutex);
        call.devices.push_back(face::toJson(d.listed(arrival++), false));
        call.changed.notify_all();
    };
    // A QTimer fires through its thread's event loop, so these checks depend on session.scan
    // processing events while it runs.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &context, [&] {
        // Emitting and removing happen in one step, so a device handed on here is not emitted
        // again by the next tick or by the loop after the scan.
        std::erase_if(waiting, [&](const CEthernetBaseDevice* d) {
            int32_t method = -1;
            QString clientId;
            if (!d->dhcpInfo(method, clientId))
                return false;
            emitDevice(*d);
            return true;
        });
    });
    // Stays empty when nothing is streamed; the timer is then not started either, and waiting
    // stays empty.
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
    const ScanOutcome outcome = session.scan(settings, onFound);
    poll.stop();
    // A device whose DHCP mode did not become known during the scan is still handed on, so the
    // stream does not lack a device that was found.
    for (const CEthernetBaseDevice* d : waiting)
        emitDevice(*d);
    // Adds its texts to messages and gives the exit code. Only ExitOk is replaced below, so a scan
    // that already ended with another code keeps it.
    result.exitCode = scanOutcomeWords(outcome, result.messages);
    // A protocol asked for that could not scan leaves the list short of its devices.
    if (result.exitCode == face::ExitOk && (outcome.notScanned & settings.protocols))
        result.exitCode = face::ExitUnavailable;
    result.interrupted = outcome.stopped;
    result.notScanned = outcome.notScanned;
    // The list is read afresh rather than gathered from the stream, whose entries were written
    // while the scan was still running.
    for (const ListedDevice& d : face::readDevices(session.control()))
        result.devices.push_back(face::toJson(d));
    (void)session.useAdapters({});
}

// The request's values from Python; the text that refuses them, if any.
std::optional<QString> readRequest(const py::dict& in, CommandRequest& r)
{
    // The spellings a request may use. A name that is not among them makes at() below throw,
    // instead of returning a text that refuses it.
    static const std::map<std::string, DeviceCommand> commands{
        {"set-ip", DeviceCommand::SetIp}, {"set-name", DeviceCommand::SetName},
        {"dhcp", DeviceCommand::Dhcp},    {"signal", DeviceCommand::Signal},
        {"reset", DeviceCommand::Reset},  {"properties", DeviceCommand::Properties}};
    const std::string name = in["command"].cast<std::string>();
    r.command = commands.at(name);
    r.commandName = QString::fromStdString(name);
    // A missing key and None both count as not given, while an empty string counts as given.
    const auto get = [&](const char* key) -> std::optional<QString> {
        if (!in.contains(key) || in[key].is_none())
            return std::nullopt;
        return QString::fromStdString(in[key].cast<std::string>());
    };
    // The parsed form supplies the MAC and IP address; the text as typed is kept beside them.
    if (const auto target = get("target")) {
        const auto parsed = face::parseTarget(*target);
        if (!parsed)
            return face::text(face::Msg::BadTarget).arg(*target);
        r.targetText = *target;
        r.mac = parsed->mac;
        r.ip = parsed->ip;
    }
    // The keys from here to ask_segment must be present: reading a missing one raises KeyError in
    // Python, unlike the optional ones read through get.
    r.protocols = in["protocols"].cast<uint32_t>();
    r.protocolsGiven = in["protocols_given"].cast<bool>();
    r.scanMs = in["scan_ms"].cast<uint32_t>();
    r.timeoutMs = in["timeout_ms"].cast<uint32_t>();
    r.temporary = in["temporary"].cast<bool>();
    r.force = in["force"].cast<bool>();
    r.remove = in["remove"].cast<bool>();
    r.askSegment = in["ask_segment"].cast<bool>();
    // Returns the text that refuses the address. No text means either that value was set or that
    // the key was not given, in which case value keeps what it had.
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
    // Kept apart from the address itself, so that later code can tell a gateway that was given
    // from one that was left out.
    r.gatewayGiven = get("gateway").has_value();
    if (const auto given = get("name"))
        r.name = *given;
    if (const auto mode = get("mode")) {
        static const QStringList modes = {"mac", "name", "client-id"};
        // The position in the list is the mode's number: mac is 0, name 1, client-id 2. Case does
        // not matter, so "Client-ID" also gives 2.
        const qsizetype index = modes.indexOf(mode->toLower());
        if (index < 0)
            return face::text(face::Msg::DhcpModeWords).arg(*mode);
        r.dhcpMode = static_cast<uint32_t>(index);
        const auto clientId = get("client_id");
        // A client ID must come with mode client-id and with no other mode. Mode name with a
        // client ID compares false with true and is refused, as is client-id without one, true
        // against false.
        if ((r.dhcpMode == 2) != clientId.has_value())
            return face::text(face::Msg::ClientIdOnlyForClientId);
        r.clientId = clientId.value_or(QString());
    }
    r.document = get("document");
    return std::nullopt;
}

using DeviceKey = std::optional<std::pair<MacAddress, Protocol>>;

// The listed device a request names by (mac, protocol); none for None.
DeviceKey deviceKey(const py::object& device)
{
    if (device.is_none())
        return std::nullopt;
    // Anything but a pair of strings fails in this cast; a pair whose texts do not parse raises
    // ValueError below.
    const auto pair = device.cast<std::pair<std::string, std::string>>();
    const auto mac = face::parseMac(QString::fromStdString(pair.first));
    const auto protocol = protocolOfText(QString::fromStdString(pair.second));
    if (!mac || !protocol)
        throw py::value_error("not a device key");
    return std::pair{*mac, *protocol};
}

// On the command thread: the request on the listed device when there is one (and the device's
// row afterwards), else on the target it names, with what that lookup's scans lost.
void runRequest(SessionCore& core, const CommandRequest& r, const DeviceKey& key,
                dravon::CommandOutcome& outcome, std::optional<QJsonObject>& updated, Warnings& warnings)
{
    speak(core);
    // Clears a stop left from an earlier call, which would otherwise end this one as well.
    core.session.resetStop();
    // A request that fails this check ends here with the check's outcome, before a device is
    // looked up; updated and warnings stay empty.
    outcome = checkCommand(r);
    if (outcome.exitCode != face::ExitOk)
        return;
    // Null without a key, and also when the device has left the list since Python learned of it.
    // Both cases go on with the target the request names.
    CEthernetBaseDevice* listed = key ? core.session.listedDevice(key->first, key->second) : nullptr;
    if (listed) {
        outcome = runOnDevice(core.session, *listed, r);
        // The device may be gone from the list meanwhile: its row is looked up again.
        if (CEthernetBaseDevice* now = core.session.listedDevice(key->first, key->second))
            updated =
                face::toJson(now->listed(static_cast<uint32_t>(core.session.list().model().rowOf(now))));
    } else {
        // Cleared right before the lookup, so that warningsOfScans does not report what earlier
        // scans lost. The branch above leaves warnings empty.
        clearScanLosses();
        outcome = runCommand(core.session, r);
        warnings = warningsOfScans();
    }
}

} // namespace

PySession::PySession(const std::string& language)
{
    // An empty language asks the environment. Otherwise "de" gives German and any other text gives
    // English.
    const bool german = language.empty() ? face::languageFromEnvironmentIsGerman() : language == "de";
    auto call = std::make_shared<Call>();
    const uint32_t lcid = german ? LCID_GERMAN : LCID_ENGLISH;
    try {
        // The job may capture this because serve waits for a queued job's end before it returns or
        // throws. If the constructor throws, C++ does not run the destructor, hence the call of
        // close() in the handler.
        serve(
            call,
            [this, call, lcid] {
                // Made inside the job so that the Qt objects in it belong to the command thread,
                // where the later jobs use them.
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

PySession::~PySession()
{
    close();
}

// Queues the stop and returns without waiting for its effect. The job holds its own reference to
// the core, so a close() in the meantime does not pull the session away from under it.
void PySession::stop()
{
    if (std::shared_ptr<SessionCore> core = m_core)
        (void)CommandThread::instance().post([core] { core->session.stop(); }, JobKind::Control);
}

// Takes the same way as stop(), and is also what Ctrl-C does to a running scan.
void PySession::stopScan()
{
    if (std::shared_ptr<SessionCore> core = m_core)
        (void)CommandThread::instance().post([core] { core->session.stopScan(); }, JobKind::Control);
}

// Moving m_core out leaves it null: a second close(), or the destructor after one, returns at
// once, and live() refuses later calls.
void PySession::close()
{
    if (!m_core)
        return;
    // The control's objects end on their own thread, not inside another session's work.
    std::shared_ptr<SessionCore> core = std::move(m_core);
    (void)CommandThread::instance().post([core]() mutable { core.reset(); });
}

py::dict PySession::scan(uint32_t protocols, uint32_t timeoutMs, const std::vector<std::string>& adapters,
                         const py::object& progress, const py::object& onDevice)
{
    auto call = std::make_shared<Call>();
    auto result = std::make_shared<ScanResult>();
    // Throws for a closed session before anything is queued.
    std::shared_ptr<SessionCore> core = live();
    call->stop = [core] { core->session.stopScan(); };
    const QStringList names = qStrings(adapters);
    // Without a device function the scan neither polls nor queues devices, and Python gets them in
    // the returned dict alone.
    const bool stream = !onDevice.is_none();
    serve(
        call,
        [core, call, result, protocols, timeoutMs, names, stream] {
            // The order matters: language, stop flag and losses are set up before the scan, and
            // the warnings are collected before finish, because the Python thread reads result
            // without a lock once the call is done.
            speak(*core);
            core->session.resetStop();
            clearScanLosses();
            runScan(*core, *call, *result, {protocols, timeoutMs, names}, stream);
            result->warnings = warningsOfScans();
            finish(*call);
        },
        progress, onDevice);
    // The job has ended and this thread holds the interpreter lock again, so Python objects can be
    // built from result here.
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
    // Walks the protocol table instead of the bits, so the names come in the table's order and a
    // mask of 0 gives an empty list.
    for (const ProtocolTraits& p : kProtocols)
        if (result->notScanned & p.usedBit)
            notScanned.append(toPython(protocolText(p.protocol)));
    d["not_scanned"] = notScanned;
    d["warnings"] = toPython(result->warnings);
    return d;
}

py::dict PySession::command(const py::dict& request, const py::object& device)
{
    CommandRequest r;
    // Read on the Python thread, since it touches Python objects. A refused request comes back as
    // a usage error without having been queued.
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
    // Raises ValueError for a malformed key, also before anything is queued.
    const DeviceKey key = deviceKey(device);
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
    // Handed to the queue along with the kind: if the device has left the list by the job's turn,
    // runRequest takes the lookup instead, which has to run alone.
    std::function<bool()> shares;
    if (key)
        shares = [core, key] { return core->session.listedDevice(key->first, key->second) != nullptr; };
    try {
        serve(
            call,
            [core, call, outcome, updated, warnings, r, key] {
                runRequest(*core, r, key, *outcome, *updated, *warnings);
                finish(*call);
            },
            py::none(), py::none(), kind, shares);
    } catch (py::error_already_set& e) {
        // Ctrl-C goes on once the command has ended, with what it had sent by then.
        if (e.matches(PyExc_KeyboardInterrupt)) {
            // The job has ended by the time serve throws this, so outcome is complete and can be
            // read without a lock.
            try {
                e.value().attr("dravon_outcome") = outcomeDict(*outcome);
            } catch (py::error_already_set&) {
                // An exception that takes no attribute goes on as it is.
            }
        }
        throw;
    }
    py::dict d = outcomeDict(*outcome);
    // None when the request went to a target that was looked up, or when the device was no longer
    // listed afterwards.
    d["device"] = *updated ? py::object(toPython(**updated)) : py::none();
    d["warnings"] = toPython(*warnings);
    return d;
}

py::object PySession::refresh(const std::string& mac, const std::string& protocol)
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
            // The row is written only if the device is still listed and answered; otherwise
            // updated stays empty and Python gets None.
            if (CEthernetBaseDevice* d = core->session.listedDevice(key, protocolKey);
                d && core->session.refresh(*d))
                *updated =
                    face::toJson(d->listed(static_cast<uint32_t>(core->session.list().model().rowOf(d))));
            finish(*call);
        },
        py::none(), py::none());
    return *updated ? py::object(toPython(**updated)) : py::none();
}

py::dict PySession::apply(const py::list& rows, const std::string& name, uint32_t protocols,
                          bool protocolsGiven, bool dryRun, uint32_t scanMs, uint32_t timeoutMs,
                          const std::vector<std::string>& adapters, const py::object& progress)
{
    // Built here because rowCells reads Python objects, which the command thread must not touch
    // without the interpreter lock. The job works on its own copy.
    const ApplyRequest request{
        rowCells(rows),    QString::fromStdString(name), protocols, protocolsGiven, dryRun, scanMs, timeoutMs,
        qStrings(adapters)};
    return servePlan(progress, [request](DeviceSession& session, const ProgressSink& sink, PlanReply& reply) {
        runApply(session, request, sink, reply);
    });
}

py::dict PySession::diff(const py::object& records, const std::string& path, uint32_t protocols,
                         uint32_t scanMs, const std::vector<std::string>& adapters)
{
    // The records are converted before the job is queued, for the same reason as the rows in
    // apply.
    const DiffRequest request{recordsOf(records), QString::fromStdString(path), protocols, scanMs,
                              qStrings(adapters)};
    return servePlan(py::none(), [request](DeviceSession& session, const ProgressSink& sink,
                                           PlanReply& reply) { runDiff(session, request, sink, reply); });
}

// Carries both plan runs: work fills reply on the command thread, and this thread turns it into a
// dict after the end.
py::dict PySession::servePlan(const py::object& progress, PlanWork work)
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
                        // Called on the command thread while serve empties the same queue on the
                        // Python thread.
                        std::lock_guard lock(call->mutex);
                        call->progress.emplace_back(percent, found);
                        call->changed.notify_all();
                    },
                    *reply);
                finish(*call);
            },
            progress, py::none());
    } catch (py::error_already_set& e) {
        // A progress function's own exception passes unchanged; KeyboardInterrupt gets the reply
        // as far as the run had filled it.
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

QStringList PySession::qStrings(const std::vector<std::string>& values)
{
    QStringList list;
    for (const std::string& v : values)
        list << QString::fromStdString(v);
    return list;
}

// Returns a copy of the pointer, so a call under way keeps its core even if another thread closes
// the session.
std::shared_ptr<SessionCore> PySession::live() const
{
    if (!m_core)
        throw std::runtime_error("this dravon session is closed");
    return m_core;
}

} // namespace dravon::python
