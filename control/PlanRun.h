#pragma once

#include "control/DeviceSession.h"
#include "control/Plan.h"
#include "control/PlanFile.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

// A plan run over a session, as every face runs it: apply (one scan, the checks, the requests
// side by side, the read-back), diff (a baseline against a fresh scan) and template (a plan of
// what a scan found). Nothing here prints or reads the program's signals: what happened comes
// back as values and words in the current language, and each face shows them its own way.
namespace dravon::face
{

// The protocols each plan command reaches.
constexpr uint32_t kApplyProtocols = ProtoDcp | ProtoVintrel;
constexpr uint32_t kTemplateProtocols = ProtoDcp | ProtoVintrel;
constexpr uint32_t kDiffProtocols = ProtoDcp | ProtoVintrel | ProtoVintrelV2;
// Every DCP device answers within its window and a V1 device at once: a plan's devices are all
// seen by then, and every Set after it costs time of its own.
constexpr uint32_t kApplyScanMs = 3000;
// The scan of diff and template.
constexpr uint32_t kPlanScanMs = 5000;

// The session a plan runs over: scans that fill the control's list, which the requests go by.
class PlanSession
{
public:
    virtual ~PlanSession() = default;
    // One scan over these protocols, for the session's scan time on its adapters; it ends early
    // once stopWhen holds for a new row.
    virtual ScanOutcome scan(uint32_t protocols,
                             const std::function<bool(const CEthernetBaseDevice&)>& stopWhen) = 0;
    virtual CDravonCtrl& control() = 0;
    // Whether the run was given up (Ctrl-C, a program's stop): it ends as soon as it can, and
    // what it left undone ends with the face's code for that.
    virtual bool stopped() const = 0;
    virtual int stoppedExitCode() const = 0;
};

// The plan commands' session over the control's headless session: the adapters of the run are
// the session's (useAdapters), a stop is its stop().
class DevicePlanSession final : public PlanSession
{
public:
    DevicePlanSession(DeviceSession& session, uint32_t scanMs, int stoppedExitCode)
        : m_session(session), m_scanMs(scanMs), m_stoppedExitCode(stoppedExitCode)
    {
    }
    ScanOutcome scan(uint32_t protocols,
                     const std::function<bool(const CEthernetBaseDevice&)>& stopWhen) override;
    CDravonCtrl& control() override { return m_session.control(); }
    bool stopped() const override { return m_session.stopRequested(); }
    int stoppedExitCode() const override { return m_stoppedExitCode; }

private:
    DeviceSession& m_session;
    uint32_t m_scanMs = 0;
    int m_stoppedExitCode = 0;
};

// A line a run says beside its report, in the order it says it.
struct PlanMessage {
    enum class Kind {
        Message,        // an error or a note
        AnswersLost,    // a warning: a scan lost answers on an adapter, or its link went down
        DhcpUnanswered, // a warning: devices whose DHCP mode a scan could not read
    };
    Kind kind = Kind::Message;
    QString text;
    bool afterReport = false; // the summary and what follows it belong after the report
    bool warning() const { return kind != Kind::Message; }
};

// What every plan command's run ends with.
struct PlanRunEnd {
    int exitCode = ExitOk;
    bool stopped = false;
    // False when the run ended before it had anything to report (its scan could not run, or
    // it was stopped during it).
    bool reported = false;
    std::vector<PlanMessage> messages;
};

// Which protocols a plan command scans: those asked for, or every one it reaches when none
// were. A protocol it cannot reach is refused (ExitUsage, with its message), not dropped; a
// scan too short for DCP's answers is noted.
struct PlanProtocols {
    int exitCode = ExitOk;
    uint32_t protocols = 0;
    QStringList messages;
};
PlanProtocols planProtocols(const QString& command, uint32_t asked, bool given, uint32_t reached,
                            uint32_t scanMs);

struct ApplyOptions {
    uint32_t protocols = kApplyProtocols; // those of the first scan
    bool protocolsGiven = false;          // else a row not found is looked for among V2 devices too
    bool dryRun = false;
    uint32_t timeoutMs = 0; // each request's; 0: its own default
};
struct ApplyResult : PlanRunEnd {
    std::vector<RowResult> rows; // one per row, in the plan's order
    // The devices as the read-back showed them (a DCP device's answer, a V1 device's rescan).
    std::vector<ListedDevice> readBack;
};
// Sets every device of the rows (which planRefusal lets pass) to what they plan: one scan, the
// rules, the segment asked who else holds a planned value, the requests (DCP side by side), the
// read-back that verifies; then the names and addresses that ended up shared.
ApplyResult applyPlan(PlanSession& session, const std::vector<PlanRow>& rows, const ApplyOptions& options);

struct DiffResult : PlanRunEnd {
    ScanDiff diff;
};
// A baseline against a fresh scan of these protocols (of kDiffProtocols). Only what both sides
// scanned is compared: a device of a protocol that could not scan now, or that lost answers,
// was not seen.
DiffResult diffPlant(PlanSession& session, const std::vector<ListedDevice>& baseline, uint32_t protocols);

struct TemplateResult : PlanRunEnd {
    std::vector<PlanRow> rows;
};
// A plan of every device a scan of these protocols finds, as it is now: one row per device.
TemplateResult planTemplate(PlanSession& session, uint32_t protocols);

} // namespace dravon::face
