// What came of a plan's rows, as a person reads it and as a program does. Apart from the rules
// because the rules decide and these only tell.
#include "control/Plan.h"

#include "control/FaceText.h"
#include "control/PlanInternal.h"
#include "strings/Language.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace dravon::face
{

namespace
{

int severity(int exitCode)
{
    // Worst first: what the devices show now differs from the plan, a name or address is held
    // twice, a device refused, a device was silent, a device could not be seen, a device was
    // absent, a row broke a rule. Not seen for lost answers ranks with not seen.
    static const int order[] = {ExitPlanMismatch, ExitConflict,    ExitDeviceError, ExitTimeout,
                                ExitIncomplete,   ExitUnavailable, ExitNotFound,    ExitUsage};
    constexpr int n = static_cast<int>(std::size(order));
    for (int i = 0; i < n; ++i)
        if (order[i] == exitCode)
            return n - i;
    return exitCode == 0 ? 0 : n + 1;
}

} // namespace

QString resultName(RowResult::Kind kind)
{
    switch (kind) {
    case RowResult::Kind::Ok:
        return QStringLiteral("ok");
    case RowResult::Kind::Unchanged:
        return QStringLiteral("unchanged");
    case RowResult::Kind::Change:
        return QStringLiteral("change");
    case RowResult::Kind::Failed:
        return QStringLiteral("failed");
    case RowResult::Kind::NotFound:
        return QStringLiteral("not found");
    case RowResult::Kind::NotSeen:
        return QStringLiteral("not seen");
    case RowResult::Kind::Done:
        return QStringLiteral("done");
    case RowResult::Kind::Unknown:
        return QStringLiteral("unknown");
    case RowResult::Kind::NotAttempted:
        return QStringLiteral("not attempted");
    case RowResult::Kind::Mismatch:
        return QStringLiteral("mismatch");
    }
    return {};
}

QString resultWord(RowResult::Kind kind)
{
    if (!isGerman())
        return resultName(kind);
    switch (kind) {
    case RowResult::Kind::Ok:
        return QStringLiteral("ok");
    case RowResult::Kind::Unchanged:
        return QStringLiteral("unverändert");
    case RowResult::Kind::Change:
        return QStringLiteral("Änderung");
    case RowResult::Kind::Failed:
        return QStringLiteral("gescheitert");
    case RowResult::Kind::NotFound:
        return QStringLiteral("nicht gefunden");
    case RowResult::Kind::NotSeen:
        return QStringLiteral("nicht gesehen");
    case RowResult::Kind::Mismatch:
        return QStringLiteral("abweichend");
    case RowResult::Kind::Done:
        return QStringLiteral("erledigt");
    case RowResult::Kind::Unknown:
        return QStringLiteral("unbekannt");
    case RowResult::Kind::NotAttempted:
        return QStringLiteral("nicht versucht");
    }
    return {};
}

int worstExitCode(const std::vector<RowResult>& results)
{
    int worst = ExitOk;
    for (const RowResult& r : results)
        if (severity(r.exitCode) > severity(worst))
            worst = r.exitCode;
    return worst;
}

QString formatResultsTable(const std::vector<RowResult>& results, bool dryRun)
{
    QList<QStringList> rows;
    if (dryRun) {
        rows.append({detail::said(detail::PlanMsg::Line), detail::said(detail::PlanMsg::Mac),
                     detail::said(detail::PlanMsg::Protocol), detail::said(detail::PlanMsg::Result),
                     detail::said(detail::PlanMsg::Field), detail::said(detail::PlanMsg::Current),
                     detail::said(detail::PlanMsg::Planned)});
    } else {
        rows.append({detail::said(detail::PlanMsg::Line), detail::said(detail::PlanMsg::Mac),
                     detail::said(detail::PlanMsg::Protocol), detail::said(detail::PlanMsg::Result),
                     detail::said(detail::PlanMsg::Details)});
    }
    for (const RowResult& r : results) {
        const QStringList head = {QString::number(r.line), r.mac, detail::shown(protocolText(r.protocol)),
                                  resultWord(r.kind)};
        if (dryRun && r.kind == RowResult::Kind::Change) {
            for (const FieldChange& c : r.changes)
                rows.append(head + QStringList{c.field, detail::shown(c.current), detail::shown(c.planned)});
            continue;
        }
        QStringList details;
        const bool sent = std::any_of(r.outcomes.begin(), r.outcomes.end(), [](const ChangeOutcome& o) {
            return o.kind != ChangeOutcome::Kind::NotSent;
        });
        const auto changeText = [](const FieldChange& c) {
            return QStringLiteral("%1 %2 -> %3")
                .arg(c.field, detail::shown(c.current), detail::shown(c.planned));
        };
        if (r.kind == RowResult::Kind::Ok) {
            QStringList parts;
            for (const FieldChange& c : r.changes)
                parts << changeText(c);
            details << parts.join(QStringLiteral(", "));
        } else if (sent || r.kind == RowResult::Kind::Done || r.kind == RowResult::Kind::Unknown) {
            // Each request's changes with what the device took of them.
            QStringList requests;
            for (const ChangeOutcome& o : r.outcomes) {
                QStringList parts;
                for (const FieldChange& c : r.changes)
                    if ((c.field == QLatin1String("name")) == (o.change == QLatin1String("name")))
                        parts << changeText(c);
                requests << parts.join(QStringLiteral(", ")) + QStringLiteral(": ") + changeOutcomeText(o);
            }
            details << requests.join(QStringLiteral("; "));
        }
        if (r.kind == RowResult::Kind::Failed || r.kind == RowResult::Kind::NotSeen ||
            r.kind == RowResult::Kind::Unknown || (r.kind == RowResult::Kind::Done && !r.error.isEmpty()))
            if (!r.error.isEmpty())
                details << r.error;
        if (r.kind == RowResult::Kind::Mismatch) {
            QStringList parts;
            for (const Mismatch& m : r.mismatches)
                parts << (m.field.isEmpty()
                              ? m.actual
                              : detail::said(detail::PlanMsg::Shows)
                                    .arg(m.field, detail::shown(m.planned), detail::shown(m.actual)));
            details << parts.join(QStringLiteral(", "));
        }
        rows.append(head + QStringList{details.join(QStringLiteral("; "))});
    }
    return detail::aligned(rows);
}

QJsonObject toJson(const RowResult& r)
{
    QJsonArray changes, mismatches, outcomes;
    for (const FieldChange& c : r.changes)
        changes.append(QJsonObject{{"field", c.field}, {"current", c.current}, {"planned", c.planned}});
    for (const ChangeOutcome& o : r.outcomes)
        outcomes.append(toJson(o));
    for (const Mismatch& m : r.mismatches)
        mismatches.append(QJsonObject{{"field", m.field}, {"planned", m.planned}, {"actual", m.actual}});
    return QJsonObject{
        {"line", r.line},
        {"macAddress", r.mac},
        {"protocol", protocolText(r.protocol)},
        {"result", resultName(r.kind)},
        {"changes", changes},
        {"mismatches", mismatches},
        {"outcomes", outcomes},
        {"error", r.error},
        {"code", r.code ? QJsonValue(static_cast<qint64>(*r.code)) : QJsonValue()},
        {"exitCode", r.exitCode},
    };
}

QString formatResultsJson(const std::vector<RowResult>& results)
{
    QJsonArray array;
    for (const RowResult& r : results)
        array.append(toJson(r));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}
} // namespace dravon::face
