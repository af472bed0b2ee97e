#pragma once

// The plan's texts and table helpers, shared by its rules, its reports and the scan
// comparison, which each live in a file of their own.
#include <QList>
#include <QString>
#include <QStringList>

namespace dravon::face::detail
{

enum class PlanMsg {
    ConflictMac,
    ConflictName,
    ConflictIp,
    Clash,
    NotSeen,
    Shows,
    Line,
    Mac,
    Protocol,
    Result,
    Details,
    Field,
    Current,
    Planned,
    NotScanJson,
    NoDifferences,
    Differences,
    Refused,
    RemoveAlone,
    ValueUnknown,
};

// The message in the language of the session.
QString said(PlanMsg message);
// A name as a key of what goes on the wire: "förderband" and its ASCII form are one name, the
// raw bytes of another form another. A text that stands for no bytes keys as itself, apart.
QString wireName(const QString& name);
// Aligned columns; the last cell of a line is not padded.
QString aligned(const QList<QStringList>& rows);
// A value as a table shows it: "-" for none, a device's own text escaped.
QString shown(const QString& value);

} // namespace dravon::face::detail
