#pragma once

#include "cli/CommandTable.h"

// The handlers the command table names.
namespace dravon::cli
{

// ListCommands.cpp
int runScan(const Invocation& invocation);
int runAdapters(const Invocation& invocation);
int runExport(const Invocation& invocation);
int runPlan(const Invocation& invocation);

// TargetCommands.cpp: scan, find the one device, then the command's request.
int runOnTarget(const Invocation& invocation);
int checkSetIp(TargetJob& job);
int checkSetName(TargetJob& job);
int checkDhcp(TargetJob& job);
int requestSetIp(TargetJob& job);
int requestSetName(TargetJob& job);
int requestDhcp(TargetJob& job);
int requestSignal(TargetJob& job);
int requestReset(TargetJob& job);
int requestProperties(TargetJob& job);

} // namespace dravon::cli
