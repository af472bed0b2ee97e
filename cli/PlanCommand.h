#pragma once

#include "control/PlanRun.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace dravon::cli
{

using face::PlanSession;

struct PlanSessionOptions {
    uint32_t scanMs = 0;
    QStringList adapters;
};
// Null after saying why there can be no session (an adapter that does not exist).
using OpenPlanSession = std::function<std::unique_ptr<PlanSession>(const PlanSessionOptions&)>;

// dravon plan apply|diff|template: arguments after the word plan.
int commandPlan(const QStringList& args, const OpenPlanSession& open);

} // namespace dravon::cli
