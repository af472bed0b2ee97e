#pragma once

// Python's headers before Qt's: Qt's keyword macros (slots) would break them.
#include <pybind11/pybind11.h>

#include "python/PlanRuns.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The values between Python and the control: texts and records as Python objects, rows as Python
// gives them, and what a plan run (python/PlanRuns.h) leaves, as the package's values take it.
// Everything here runs on a Python thread that holds the GIL.
namespace dravon::python
{

namespace py = pybind11;

py::str toPython(const QString& text);
py::object toPython(const QJsonValue& value);
py::dict toPython(const QJsonObject& object);
// A Python value of a record (text, a number, a truth value or None) as its JSON value.
QJsonValue jsonOf(const py::handle& value);
// Records (dicts with the fields of `dravon scan -f json`) as that output's array; none for None.
QJsonArray recordsOf(const py::object& records);

// Dicts with the fields of dravon.PlanRow (line, mac, name, ip, mask, gateway, temporary, remove).
std::vector<RowCells> rowCells(const py::list& rows);

// exit_code, interrupted, reported, refused (None or the messages), messages (every line the run
// said, as the command line says it: a warning after "warning: "), warnings ((kind, text), kind
// "lost" or "dhcp"), and rows (as formatResultsJson writes them), read_back, or the diff's new,
// missing, changed and shared.
py::dict replyDict(const PlanReply& reply);

} // namespace dravon::python
