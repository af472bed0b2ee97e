/*
 * Runs the diff and template commands over a session and holds the steps they are built from.
 * planProtocols settles which protocols to scan before a run starts. Each run then calls scanStep,
 * which scans into the control's list and adds what went wrong to the run's messages; a code other
 * than ExitOk ends the run through endWithoutReport, with reported left false. Otherwise the
 * listed devices are compared with a baseline or turned into plan rows, and reported is set.
 * noteLosses speaks of the last scan, so it has to follow the scan it is meant for.
 */
#include "control/PlanRun.h"

#include "control/DeviceCommands.h"
#include "control/ListedDevices.h"
#include "control/PlanSteps.h"
#include "core/CDeviceListDlg.h"
#include "core/ScanLosses.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <set>

namespace dravon::face
{

namespace plan
{

int scanStep(PlanSession& session, uint32_t protocols,
             const std::function<bool(const CEthernetBaseDevice&)>& stopWhen, PlanRunEnd& end,
             ScanOutcome& outcome)
{
    outcome = session.scan(protocols, stopWhen);
    // A stop that came as the scan ended stops the run all the same.
    outcome.stopped = outcome.stopped || session.stopped();
    QStringList words;
    const int exitCode = scanOutcomeWords(outcome, words);
    for (const QString& w : words)
        say(end, w);
    // A scan's own failure code goes before the stop code, so a run that was stopped as well still
    // ends with the reason its scan gave.
    if (exitCode != ExitOk)
        return exitCode;
    return outcome.stopped ? session.stoppedExitCode() : ExitOk;
}

void endWithoutReport(PlanSession& session, int exitCode, PlanRunEnd& end)
{
    end.exitCode = exitCode;
    end.stopped = session.stopped();
    // The line is added only when the stop is what set the exit code; a run ending with another
    // code has had its reason said by scanStep.
    if (end.stopped && exitCode == session.stoppedExitCode() && exitCode != 0)
        say(end, text(Msg::Interrupted));
}

// Two adapters that lost answers of one protocol give two warnings but a single bit in the result.
// Unanswered DHCP queries add a warning and no bit, so they do not make a diff incomplete.
uint32_t noteLosses(PlanRunEnd& end)
{
    uint32_t lost = 0;
    for (const ScanLoss& loss : scanLosses()) {
        lost |= usedBit(loss.protocol);
        end.messages.push_back({PlanMessage::Kind::AnswersLost, scanLossText(loss), false});
    }
    // Their DHCP mode shows as unknown; the list itself is complete.
    for (const ScanLoss& unanswered : unansweredDhcpQueries())
        end.messages.push_back(
            {PlanMessage::Kind::DhcpUnanswered,
             LoadText(TextId::DhcpQueriesUnanswered).arg(unanswered.lost).arg(unanswered.adapter), false});
    return lost;
}

void say(PlanRunEnd& end, const QString& text, bool afterReport)
{
    end.messages.push_back({PlanMessage::Kind::Message, text, afterReport});
}

// Each device is handed its row number as index, so a row without a device is skipped and leaves a
// gap in the numbers.
std::vector<ListedDevice> snapshot(CDravonCtrl& control)
{
    std::vector<ListedDevice> devices;
    const DeviceListModel& rows = control.listWindow()->model();
    for (int r = 0; r < rows.size(); ++r)
        if (const CEthernetBaseDevice* d = rows.device(r))
            devices.push_back(d->listed(static_cast<uint32_t>(r)));
    return devices;
}

QString said(const char16_t* english, const char16_t* german)
{
    return QString::fromUtf16(isGerman() ? german : english);
}

} // namespace plan

ScanOutcome DevicePlanSession::scan(uint32_t protocols,
                                    const std::function<bool(const CEthernetBaseDevice&)>& stopWhen)
{
    return m_session.scan({protocols, m_scanMs, {}}, {}, stopWhen);
}

// protocols is filled in even when the request is refused, so a caller has to look at exitCode
// first. Asking for DCP and V2 where only DCP and V1 are reached leaves DCP in protocols, but the
// V2 bit is outside reached and the result is ExitUsage.
PlanProtocols planProtocols(const QString& command, uint32_t asked, bool given, uint32_t reached,
                            uint32_t scanMs)
{
    PlanProtocols p;
    p.protocols = given ? asked & reached : reached;
    if (p.protocols == 0 || (given && (asked & ~reached))) {
        p.exitCode = ExitUsage;
        p.messages << text(Msg::ProtocolNotForCommand)
                          .arg(command, reached & ProtoVintrelV2 ? QStringLiteral("dcp,v1,v2")
                                                                 : QStringLiteral("dcp,v1"));
        return p;
    }
    // Only a note: the exit code stays ExitOk and the scan may go ahead. A scanMs of 0 brings no
    // note.
    if ((p.protocols & ProtoDcp) && scanMs != 0 && scanMs < kDcpAnswerWindowMs)
        p.messages << text(Msg::ShortScan).arg(kDcpAnswerWindowMs);
    return p;
}

DiffResult diffPlant(PlanSession& session, const std::vector<ListedDevice>& baseline, uint32_t protocols)
{
    using namespace plan;
    DiffResult result;
    ScanOutcome outcome;
    if (const int scanned = scanStep(session, protocols, {}, result, outcome); scanned != ExitOk) {
        endWithoutReport(session, scanned, result);
        return result;
    }
    // ~protocols sets the bit of each protocol that was not asked for, and notScanned adds those
    // that were asked for but could not run. With only DCP asked for, V1 and V2 devices of the
    // baseline count as unseen.
    const uint32_t unseen = outcome.notScanned | ~protocols;
    const uint32_t lost = noteLosses(result);
    std::vector<ListedDevice> compared;
    int notCompared = 0;
    for (const ListedDevice& d : baseline) {
        // These devices are taken out before diffScans, which would otherwise list each of them as
        // missing.
        if (usedBit(d.protocol) & unseen)
            ++notCompared;
        else
            compared.push_back(d);
    }
    result.diff = diffScans(compared, readDevices(session.control()));
    // After lost answers, silence proves nothing, so such devices leave the missing list; those
    // that did answer are still compared. This has to come before the summary and the exit code,
    // which both go by the diff.
    const auto notSeen = std::erase_if(
        result.diff.missing, [&](const ListedDevice& d) { return (usedBit(d.protocol) & lost) != 0; });
    result.reported = true;
    say(result, diffSummary(result.diff), true);
    if (notCompared + notSeen > 0)
        say(result,
            said(u"%1 devices of the baseline were not seen and not compared: their protocol did not scan "
                 u"now or lost answers",
                 u"%1 Geräte der Basis wurden nicht gesehen und nicht verglichen: ihr Protokoll hat jetzt "
                 u"nicht gesucht oder Antworten verloren")
                .arg(notCompared + static_cast<int>(notSeen)),
            true);
    // The first reason that holds wins: lost answers, then a protocol that did not scan, then
    // differences. A diff with two changes and lost answers ends with ExitIncomplete, not
    // ExitDeviceError.
    result.exitCode = lost                  ? ExitIncomplete
                      : outcome.notScanned  ? ExitUnavailable
                      : result.diff.empty() ? ExitOk
                                            : ExitDeviceError;
    return result;
}

TemplateResult planTemplate(PlanSession& session, uint32_t protocols)
{
    using namespace plan;
    TemplateResult result;
    ScanOutcome outcome;
    if (const int scanned = scanStep(session, protocols, {}, result, outcome); scanned != ExitOk) {
        endWithoutReport(session, scanned, result);
        return result;
    }
    const std::vector<ListedDevice> devices = snapshot(session.control());
    std::set<QString> written;
    for (const ListedDevice& seen : devices) {
        // One row per device, by the protocol that can set the most.
        const ListedDevice& d = *findDevice(devices, seen.macAddress);
        // A device listed over DCP and V1 comes up twice, and both rounds pick the same d; the
        // second insert fails and the row is skipped. Rows therefore keep the order in which each
        // MAC first appears.
        if (!written.insert(d.macText()).second)
            continue;
        PlanRow row;
        row.mac = d.macAddress;
        const bool dcp = d.protocol == Protocol::Dcp;
        if (dcp && !d.deviceName.isEmpty())
            row.name = d.deviceName;
        // A device that has its address from DHCP keeps it: a cell would make it static. A V1
        // device that tells no mask gets no mask cell. A value the device's answer did not carry
        // gets an empty cell, never 0.0.0.0: applied, it leaves that value as it is.
        if (!d.ipFromDhcp) {
            if (d.ipKnown())
                row.ip = d.ipAddress;
            // A mask of 0 is kept for a DCP device, whose answer carried it, while from a V1
            // device it means that no mask was told.
            if (d.maskKnown() && (dcp || d.subnetMask != 0))
                row.mask = d.subnetMask;
            if (dcp && d.gatewayKnown())
                row.gateway = d.gateway;
        }
        result.rows.push_back(row);
    }
    result.reported = true;
    return result;
}

} // namespace dravon::face
