#pragma once

// Python's headers before Qt's: Qt's keyword macros (slots) would break them.
#include <pybind11/pybind11.h>

#include "control/DeviceCommands.h"

#include <QString>

#include <utility>
#include <vector>

// What a command and a scan leave, as the package's values take it (beside the plans' in
// python/PlanValues.h).
namespace dravon::python
{

namespace py = pybind11;

// What the scans of one call lost, read on the command thread as the call ends: a kind
// ("lost", "dhcp") and its text.
using Warnings = std::vector<std::pair<const char*, QString>>;

Warnings warningsOfScans();

py::list toPython(const Warnings& warnings);

// exit_code, interrupted, result, messages, warning_messages, device_result, candidates,
// holders, not_seen, document and changes.
py::dict outcomeDict(const dravon::CommandOutcome& o);

} // namespace dravon::python
