#pragma once

#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

namespace dravon
{
class CDravonCtrl;
class CEthernetBaseDevice;
} // namespace dravon

namespace dravon::cli
{

// The command line's session as the plan commands use it: scans that fill the control's list.
class PlanSession
{
public:
    virtual ~PlanSession() = default;
    // One scan over the session's protocols; it ends early once stopWhen holds for a new row.
    // Returns an exit code.
    virtual int scan(const std::function<bool(const CEthernetBaseDevice&)>& stopWhen) = 0;
    virtual CDravonCtrl& control() = 0;
    // The protocols of the last scan that could not run (UsedProtocols bits).
    virtual uint32_t notScanned() const { return 0; }
    // The protocols of the scans that follow.
    virtual void setProtocols(uint32_t protocols) = 0;
};

struct PlanSessionOptions {
    uint32_t protocols = 0;
    uint32_t scanMs = 0;
    QStringList adapters;
};
// Null after saying why there can be no session (an adapter that does not exist).
using OpenPlanSession = std::function<std::unique_ptr<PlanSession>(const PlanSessionOptions&)>;

// dravon plan apply|diff|template: arguments after the word plan.
int commandPlan(const QStringList& args, const OpenPlanSession& open);

} // namespace dravon::cli
