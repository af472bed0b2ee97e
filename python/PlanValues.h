#pragma once

// Python's headers before Qt's: Qt's keyword macros (slots) would break them.
#include <pybind11/pybind11.h>

#include "control/DeviceSession.h"
#include "control/PlanRun.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

// The plan commands' values between Python and the control's plan run (control/PlanRun.h):
// rows and baselines as Python gives them, and what a run leaves, as the package's values take
// it. What touches a Python object runs on a Python thread that holds the GIL; the rest on the
// command thread.
namespace dravon::python
{

namespace py = pybind11;

py::str toPython(const QString& text);
py::object toPython(const QJsonValue& value);
py::dict toPython(const QJsonObject& object);
// A Python value of a record (text, a number, a truth value or None) as its JSON value.
QJsonValue jsonOf(const py::handle& value);

// A row as Python gave it: each cell's text, none for a cell left empty.
struct RowCells {
    int line = 0;
    std::optional<QString> mac, name, ip, mask, gateway;
    bool temporary = false;
    bool remove = false;
};
// Dicts with the fields of dravon.PlanRow (line, mac, name, ip, mask, gateway, temporary, remove).
std::vector<RowCells> rowCells(const py::list& rows);

// What a plan run leaves for Python.
struct PlanReply {
    face::PlanRunEnd end;
    // The messages that refuse the rows whole before anything is asked; empty when they pass.
    QStringList refused;
    std::vector<face::RowResult> rows;
    std::vector<ListedDevice> readBack;
    std::optional<face::ScanDiff> diff;
};

// On the command thread: the rows, read as a plan file's cells are read and checked as a plan
// file is; what refuses them goes to reply.refused.
std::vector<face::PlanRow> planRows(const std::vector<RowCells>& cells, const QString& name,
                                    PlanReply& reply);
// The words of an adapter named for a run that the machine does not have.
QStringList unknownAdapterWords(const UnknownAdapter& unknown);

// On a Python thread: exit_code, interrupted, reported, refused (None or the messages), messages
// (every line the run said, as the command line says it: a warning after "warning: "), warnings
// ((kind, text), kind "lost" or "dhcp"), and
// rows (as formatResultsJson writes them), read_back, or the diff's new, missing, changed and shared.
py::dict replyDict(const PlanReply& reply);

} // namespace dravon::python
