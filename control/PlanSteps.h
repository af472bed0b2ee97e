#pragma once

#include "control/PlanRun.h"

#include <vector>

// The steps every plan run takes (control/PlanRun.h): a scan whose end is said, the losses it
// warns of, the devices it listed.
namespace dravon::face::plan
{

// One scan; what kept a protocol from it is said. ExitOk when it ran, else the code the run
// ends with (the face's stop code once stopped).
int scanStep(PlanSession& session, uint32_t protocols,
             const std::function<bool(const CEthernetBaseDevice&)>& stopWhen, PlanRunEnd& end,
             ScanOutcome& outcome);
// Ends a run whose scan did not run: a stop says so, once.
void endWithoutReport(PlanSession& session, int exitCode, PlanRunEnd& end);
// Warns of the answers the last scan lost and of its unanswered DHCP queries; the protocols
// that lost any (UsedProtocols bits).
uint32_t noteLosses(PlanRunEnd& end);
void say(PlanRunEnd& end, const QString& text, bool afterReport = false);
// The rows of the control's list, in its order.
std::vector<ListedDevice> snapshot(CDravonCtrl& control);
// A text of the plan commands in the current language.
QString said(const char16_t* english, const char16_t* german);

} // namespace dravon::face::plan
