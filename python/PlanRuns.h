#pragma once

#include "control/DeviceSession.h"
#include "control/PlanRun.h"

#include <QJsonArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The plan commands of a Python session, run on the command thread over the session's control
// (control/PlanRun.h): what they take as Python gave it, and what they leave for Python. Nothing
// here touches a Python object.
namespace dravon::python
{

// A row as Python gave it: each cell's text, none for a cell left empty.
struct RowCells {
    int line = 0;
    std::optional<QString> mac, name, ip, mask, gateway;
    bool temporary = false;
    bool remove = false;
};

// What a plan run leaves for Python.
struct PlanReply {
    face::PlanRunEnd end;
    // The messages that refuse the rows whole before anything is asked; empty when they pass.
    QStringList refused;
    std::vector<face::RowResult> rows;
    std::vector<ListedDevice> readBack;
    std::optional<face::ScanDiff> diff;
};

struct ApplyRequest {
    std::vector<RowCells> rows;
    QString name; // what the messages call the rows
    uint32_t protocols = 0;
    bool protocolsGiven = false;
    bool dryRun = false;
    uint32_t scanMs = face::kApplyScanMs;
    uint32_t timeoutMs = 0;
    QStringList adapters;
};

struct DiffRequest {
    QJsonArray records; // the baseline's devices, when path is empty
    QString path;       // else a saved scan's file
    uint32_t protocols = 0;
    uint32_t scanMs = face::kPlanScanMs;
    QStringList adapters;
};

using ProgressSink = std::function<void(uint percent, int found)>;

// plan apply: the rows, read as a plan file's cells are read and checked as a plan file is (what
// refuses them goes to reply.refused), then set on their devices; nothing is sent in a dry run.
void runApply(DeviceSession& session, const ApplyRequest& request, const ProgressSink& progress,
              PlanReply& reply);
// plan diff: the baseline against a fresh scan of these protocols.
void runDiff(DeviceSession& session, const DiffRequest& request, const ProgressSink& progress,
             PlanReply& reply);

// The words of an adapter named for a run that the machine does not have.
QStringList unknownAdapterWords(const UnknownAdapter& unknown);

} // namespace dravon::python
