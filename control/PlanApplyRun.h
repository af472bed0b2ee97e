#pragma once

#include "control/DeviceBatch.h"
#include "control/PlanRun.h"
#include "control/WireCheck.h"
#include "core/CDeviceListDlg.h"

#include <set>
#include <utility>
#include <vector>

// One run of plan apply (control/PlanRun.h): the rows, what each asks of its device, and what
// came of it. PlanApply.cpp plans and judges, PlanRequests.cpp sends and reads back.
namespace dravon::face::plan
{

// How a request ended, as a row's result.
struct Outcome {
    bool done = false;
    int exitCode = ExitOk;
    QString error;
    std::optional<uint32_t> code;
};

class ApplyRun
{
public:
    ApplyRun(PlanSession& session, const std::vector<PlanRow>& rows, const ApplyOptions& options,
             ApplyResult& result)
        : m_session(session), m_rows(rows), m_options(options), m_result(result), m_results(result.rows),
          m_applied(rows.size(), {false, false})
    {
    }

    void run();

private:
    bool stopped() const { return m_session.stopped(); }
    int stoppedExitCode() const { return m_session.stoppedExitCode(); }
    const DeviceListModel& list() { return m_session.control().listWindow()->model(); }

    // Every row is planned and checked before the first request goes out.
    void planRows();
    // Devices the scan did not list may still hold a planned name or address: the segment is
    // asked for each, all rows at once in one wait, and a row whose value another device holds
    // is refused.
    void askSegment();
    void refuseHeld(size_t i, const WireQuestion& question, const WireCheck& check);
    // The requests, then the read-back of the rows that were done.
    void send();
    Outcome requestOutcome(HRESULT hr, uint32_t result, const QString& mac,
                           std::optional<Protocol> protocol) const;
    // What the device took of one of the row's requests.
    void note(size_t i, const QString& change, ChangeOutcome::Kind kind, std::optional<uint32_t> code);
    // Where a row's requests ended: the outcome of the step that failed, or done. Each request's
    // own outcome says which of them the device took.
    void settle(size_t i, const Outcome& outcome, const QString& failedField);
    void leaveUndone(size_t i, RowResult::Kind kind);
    // DCP rows go out side by side, each device's name before its address.
    void sendSideBySide(uint32_t timeout);
    void settleBatched(size_t i, const std::vector<BatchResult>& done);
    // The other rows one after another through the control.
    void sendInTurn(uint32_t timeout);
    void judge(size_t i, const ListedDevice* now);
    // Reads back what the devices of the rows that were done now hold and judges each row: a DCP
    // device by a unicast Get of its name and IP parameter (all at once, no scan to wait for), a
    // V1 device by one rescan of its protocol that ends once each of them has answered.
    void verify(const std::set<size_t>& done, uint32_t timeoutMs);
    void rescanV1(const std::set<size_t>& done, const std::set<MacAddress>& rescan);
    // A row not found may be a V2 device, which plans do not reach: a V2 scan, ended once every
    // such row has answered, tells it apart from a device that is not there. It comes last, as a
    // scan replaces the list that the requests go by.
    void tellV2Apart();
    // The plant as the run left it: what the read-back showed, else what was answered.
    std::vector<ListedDevice> plantAfter(std::set<QString>& touched) const;
    // The summary, the names and addresses the run left shared, and the run's exit code.
    void close();

    PlanSession& m_session;
    const std::vector<PlanRow>& m_rows;
    const ApplyOptions& m_options;
    ApplyResult& m_result;
    std::vector<RowResult>& m_results;
    std::vector<ListedDevice> m_scanned;
    uint32_t m_notScanned = 0;
    uint32_t m_lost = 0;
    std::vector<const ListedDevice*> m_devices;
    std::vector<RowWork> m_works;
    // What each row's requests changed (name, address), for the values shared at the end.
    std::vector<std::pair<bool, bool>> m_applied;
};

} // namespace dravon::face::plan
