#include "python/PlanRuns.h"

#include "control/FaceText.h"
#include "control/Plan.h"
#include "control/PlanFile.h"

#include <QFile>
#include <QObject>

namespace dravon::python
{

namespace
{

// The exit code a face gives what a stop left undone, as the command line's Ctrl-C.
constexpr int kStoppedExitCode = 130;

std::vector<face::PlanRow> planRows(const std::vector<RowCells>& cells, const QString& name, PlanReply& reply)
{
    face::PlanFile plan;
    for (const RowCells& c : cells) {
        face::PlanRow row;
        row.line = c.line;
        row.temporary = c.temporary;
        // The mac cell first: every row needs one.
        for (const auto& [field, value] :
             {std::pair{"mac", c.mac.value_or(QString())}, std::pair{"name", c.name.value_or(QString())},
              std::pair{"ip",
                        c.remove ? QString::fromUtf16(face::kRemoveAddressWord) : c.ip.value_or(QString())},
              std::pair{"mask", c.mask.value_or(QString())},
              std::pair{"gateway", c.gateway.value_or(QString())}})
            if (!plan.error)
                plan.error = face::setPlanField(row, QLatin1String(field), value);
        if (plan.error)
            break;
        plan.rows.push_back(std::move(row));
    }
    reply.refused = face::planRefusal(name, plan);
    return reply.refused.isEmpty() ? plan.rows : std::vector<face::PlanRow>{};
}

void sayAll(PlanReply& reply, const QStringList& messages)
{
    for (const QString& m : messages)
        reply.end.messages.push_back({face::PlanMessage::Kind::Message, m, false});
}

// The run's end after what was said before it began.
void adopt(PlanReply& reply, const face::PlanRunEnd& end)
{
    std::vector<face::PlanMessage> said = std::move(reply.end.messages);
    reply.end = end;
    reply.end.messages.insert(reply.end.messages.begin(), said.begin(), said.end());
}

// Which protocols the command scans; false after saying why it scans none.
bool choose(PlanReply& reply, const face::PlanProtocols& chosen)
{
    sayAll(reply, chosen.messages);
    if (chosen.exitCode == face::ExitOk)
        return true;
    reply.end.exitCode = chosen.exitCode;
    return false;
}

// The run over the session with the run's adapters, its progress handed on.
void runPlan(DeviceSession& session, PlanReply& reply, const QStringList& adapters, uint32_t scanMs,
             const ProgressSink& progress, const std::function<void(face::PlanSession&)>& run)
{
    if (const std::optional<UnknownAdapter> unknown = session.useAdapters(adapters)) {
        reply.end.exitCode = face::ExitNotFound;
        sayAll(reply, unknownAdapterWords(*unknown));
        return;
    }
    QObject context;
    QObject::connect(&session, &DeviceSession::scanProgress, &context, progress);
    face::DevicePlanSession plan(session, scanMs, kStoppedExitCode);
    run(plan);
    (void)session.useAdapters({});
}

// A saved scan's devices (a file), or those Python gave; nothing after saying why it is none.
std::optional<std::vector<ListedDevice>> readBaseline(const DiffRequest& request, PlanReply& reply)
{
    QString problem;
    std::optional<std::vector<ListedDevice>> devices;
    const QString name = request.path.isEmpty() ? QStringLiteral("baseline") : request.path;
    if (request.path.isEmpty()) {
        devices = face::readScanJson(request.records, &problem);
    } else {
        QFile file(request.path);
        if (!file.open(QIODevice::ReadOnly)) {
            reply.end.exitCode = face::ExitUsage;
            sayAll(reply, {QStringLiteral("%1: %2").arg(request.path, file.errorString())});
            return std::nullopt;
        }
        devices = face::parseScanJson(file.readAll(), &problem);
    }
    if (!devices) {
        reply.end.exitCode = face::ExitUsage;
        sayAll(reply, {QStringLiteral("%1: %2").arg(name, problem)});
    }
    return devices;
}

} // namespace

void runApply(DeviceSession& session, const ApplyRequest& request, const ProgressSink& progress,
              PlanReply& reply)
{
    const std::vector<face::PlanRow> planned = planRows(request.rows, request.name, reply);
    if (!reply.refused.isEmpty())
        return;
    const face::PlanProtocols chosen =
        face::planProtocols(QStringLiteral("plan apply"), request.protocols, request.protocolsGiven,
                            face::kApplyProtocols, request.scanMs);
    if (!choose(reply, chosen))
        return;
    runPlan(session, reply, request.adapters, request.scanMs, progress, [&](face::PlanSession& plan) {
        face::ApplyResult result = face::applyPlan(
            plan, planned, {chosen.protocols, request.protocolsGiven, request.dryRun, request.timeoutMs});
        adopt(reply, result);
        reply.rows = std::move(result.rows);
        reply.readBack = std::move(result.readBack);
    });
}

void runDiff(DeviceSession& session, const DiffRequest& request, const ProgressSink& progress,
             PlanReply& reply)
{
    const std::optional<std::vector<ListedDevice>> baseline = readBaseline(request, reply);
    if (!baseline)
        return;
    const face::PlanProtocols chosen = face::planProtocols(QStringLiteral("plan diff"), request.protocols,
                                                           true, face::kDiffProtocols, request.scanMs);
    if (!choose(reply, chosen))
        return;
    runPlan(session, reply, request.adapters, request.scanMs, progress, [&](face::PlanSession& plan) {
        face::DiffResult result = face::diffPlant(plan, *baseline, chosen.protocols);
        adopt(reply, result);
        reply.diff = std::move(result.diff);
    });
}

QStringList unknownAdapterWords(const UnknownAdapter& unknown)
{
    QStringList words{face::text(face::Msg::NoSuchAdapter).arg(unknown.name),
                      face::text(face::Msg::Adapters)};
    for (const NetworkConnection& port : unknown.adapters)
        words << QStringLiteral("  %1  %2").arg(port.portID, port.description);
    return words;
}

} // namespace dravon::python
