/*
 * Turns the rows of a plan into requests for the devices a scan found, has them sent, and grades
 * what came of it into one exit code. Planning fills three vectors that run parallel to the rows,
 * so index i means the same row in the devices, works and results throughout. Each later step
 * narrows or regrades those results: a question to the segment can turn a change into a failure,
 * the sending settles the changes that are left, and a last scan explains rows that were not
 * found. The closing step judges the plant as a whole, beyond the single rows.
 */
#include "control/PlanApplyRun.h"

#include "control/PlanSteps.h"
#include "names/NameOfStation.h"

#include <algorithm>
#include <map>

namespace dravon::face
{

namespace plan
{

namespace
{

// The counts are keyed by the displayed word, so two kinds sharing one word would be added
// together and listed twice.
QString summary(const std::vector<RowResult>& results)
{
    std::map<QString, int> counts;
    for (const RowResult& r : results)
        ++counts[resultWord(r.kind)];
    QStringList parts;
    // This list fixes the order of the parts. A kind left out of it would still count in the total
    // but be missing from the breakdown.
    for (const auto& kind :
         {RowResult::Kind::Ok, RowResult::Kind::Change, RowResult::Kind::Unchanged, RowResult::Kind::Failed,
          RowResult::Kind::NotFound, RowResult::Kind::NotSeen, RowResult::Kind::Mismatch,
          RowResult::Kind::Done, RowResult::Kind::Unknown, RowResult::Kind::NotAttempted})
        if (const int n = counts[resultWord(kind)])
            parts << QStringLiteral("%1 %2").arg(n).arg(resultWord(kind));
    return said(u"%1 rows: %2", u"%1 Zeilen: %2").arg(results.size()).arg(parts.join(QStringLiteral(", ")));
}

} // namespace

void ApplyRun::run()
{
    ScanOutcome outcome;
    // Without a usable scan no row can be judged, so the run ends here with the scan's own code
    // and no row results.
    if (const int scanned = scanStep(m_session, m_options.protocols, {}, m_result, outcome);
        scanned != ExitOk) {
        endWithoutReport(m_session, scanned, m_result);
        return;
    }
    // The run keeps its own copy of the list, because planning stores pointers into it and later
    // scans replace the control's list.
    m_scanned = snapshot(m_session.control());
    // A device of a protocol that could not scan was not seen: not the same as not there.
    m_notScanned = outcome.notScanned;
    // Nor is a device whose answer may have been one of those lost.
    m_lost = noteLosses(m_result);
    planRows();
    askSegment();
    if (!m_options.dryRun)
        send();
    tellV2Apart();
    close();
}

void ApplyRun::planRows()
{
    for (const PlanRow& row : m_rows) {
        // The pointer goes into m_scanned, which must not be reassigned or resized from here on.
        m_devices.push_back(findDevice(m_scanned, row.mac));
        // A row without a device is still held to the rules that need none; it carries no
        // requests, only a possible refusal.
        m_works.push_back(m_devices.back() ? planRow(row, *m_devices.back())
                                           : RowWork{{}, {}, {}, checkRow(row)});
    }
    // Clashes depend on what the other devices will have after the plan, so this has to wait until
    // each row has its work.
    refuseClashes(m_rows, m_devices, m_scanned, m_works);
    for (size_t i = 0; i < m_rows.size(); ++i) {
        RowResult r;
        r.line = m_rows[i].line;
        r.mac = m_rows[i].macText();
        r.protocol = m_devices[i] ? std::optional{m_devices[i]->protocol} : std::nullopt;
        r.changes = m_works[i].changes;
        r.outcomes = plannedOutcomes(r.changes);
        // A refusal is tested before a missing device: a row that breaks a rule and names an
        // absent device is reported as failed, not as not found. A row that passes every branch
        // keeps the default kind, Unchanged.
        if (!m_works[i].refusal.isEmpty()) {
            r.kind = RowResult::Kind::Failed;
            r.error = m_works[i].refusal;
            r.exitCode = ExitUsage;
        } else if (!m_devices[i]) {
            r.kind = m_notScanned || m_lost ? RowResult::Kind::NotSeen : RowResult::Kind::NotFound;
            // A protocol that could not scan outweighs lost answers, here and in the message
            // below; only when neither happened is the device reported as not there.
            r.exitCode = m_notScanned ? ExitUnavailable : m_lost ? ExitIncomplete : ExitNotFound;
            if (m_notScanned)
                r.error =
                    said(u"%1 could not scan", u"%1 konnte nicht suchen").arg(protocolNames(m_notScanned));
            else if (m_lost)
                r.error = said(u"%1 lost answers", u"%1 verlor Antworten").arg(protocolNames(m_lost));
        } else if (m_works[i].setName || m_works[i].setAddress) {
            r.kind = RowResult::Kind::Change;
        }
        m_results.push_back(r);
    }
}

void ApplyRun::askSegment()
{
    std::vector<size_t> asking;
    std::vector<WireQuestion> questions;
    for (size_t i = 0; i < m_results.size(); ++i) {
        // Only rows that still have something to send are asked about; refused, unchanged and
        // unfound rows drop out.
        if (m_results[i].kind != RowResult::Kind::Change)
            continue;
        WireQuestion q{m_rows[i].mac, std::nullopt, std::nullopt};
        std::string ace;
        if (m_works[i].setName && CheckNameOfStation(*m_works[i].setName, ace) == NameOfStationCode::Accepted)
            q.name = std::pair{*m_works[i].setName, ace};
        // An address taken away (0.0.0.0) is held by nobody.
        if (const auto& a = m_works[i].setAddress;
            a && a->ip != 0 && (a->ip != m_devices[i]->ipAddress || !m_devices[i]->ipKnown()))
            q.address = std::array{a->ip, a->mask, a->gateway};
        // asking[k] keeps the row index of questions[k], as rows without a question leave gaps: if
        // rows 0 and 3 ask, asking is {0, 3} and checks[1] belongs to row 3.
        if (q.name || q.address) {
            asking.push_back(i);
            questions.push_back(q);
        }
    }
    // A dry run sends nothing: it judges by the scan's list alone.
    const std::vector<WireCheck> checks =
        questions.empty() || stopped() || m_options.dryRun
            ? std::vector<WireCheck>(questions.size())
            : askAll(list(), questions, kWireCheckMs, ProtoVintrel | ProtoVintrelV2);
    // Checks that were not made are default ones, one for each question, so the indexes still
    // match and no row is refused on their account.
    for (size_t k = 0; k < asking.size(); ++k)
        refuseHeld(asking[k], questions[k], checks[k]);
}

void ApplyRun::refuseHeld(size_t i, const WireQuestion& question, const WireCheck& check)
{
    std::vector<ValueHolder> holders = check.holders;
    // Devices the scan listed were already judged by refuseClashes, which goes by what they will
    // have after the plan. If one row moves a device from .5 to .6 and another row takes .5, the
    // first device still answers for .5 now, and must not block the second row.
    std::erase_if(holders, [&](const ValueHolder& h) {
        return std::any_of(m_scanned.begin(), m_scanned.end(),
                           [&](const ListedDevice& d) { return d.macAddress == h.mac; });
    });
    RowResult& r = m_results[i];
    if (holders.empty() && !check.notSent.isEmpty()) {
        // A question that never went out found nobody: that is not "nobody holds it".
        r.error = text(Msg::CheckNotSent)
                      .arg(question.name ? escaped(question.name->first) : ipText((*question.address)[0]),
                           check.notSent.join(QStringLiteral(", ")));
    } else if (!holders.empty()) {
        // Which value is held: the name when a holder has it, else the address.
        const bool nameHeld =
            question.name && std::any_of(holders.begin(), holders.end(), [&](const ValueHolder& h) {
                return h.protocol && h.name == question.name->first;
            });
        // Without an address in the question the name must be there, since a question is made only
        // for at least one of the two.
        const QString value =
            nameHeld || !question.address ? escaped(question.name->first) : ipText((*question.address)[0]);
        // The holder lines say who holds it: this machine, a device, or a host that answered ARP.
        r.error = said(u"%1 is already held: %2", u"%1 ist schon vergeben: %2")
                      .arg(value, holderLines(holders).join(QStringLiteral(";")).simplified());
    } else {
        return;
    }
    r.kind = RowResult::Kind::Failed;
    r.exitCode = ExitConflict;
    // With its requests taken away the row has nothing left to send; its planned changes stay in
    // the result for the report.
    m_works[i].setName.reset();
    m_works[i].setAddress.reset();
}

void ApplyRun::tellV2Apart()
{
    std::set<MacAddress> unfound;
    for (size_t i = 0; i < m_results.size(); ++i)
        if (m_results[i].kind == RowResult::Kind::NotFound)
            unfound.insert(m_rows[i].mac);
    if (unfound.empty() || m_options.protocolsGiven || stopped())
        return;
    // The full set is kept beside the one that shrinks: a MAC in v2 but no longer in unfound is
    // one that answered as a V2 device.
    const std::set<MacAddress> v2 = unfound;
    ScanOutcome outcome;
    (void)scanStep(
        m_session, ProtoVintrelV2,
        [&](const CEthernetBaseDevice& d) {
            if (d.protocol == Protocol::VintrelV2)
                unfound.erase(d.macAddress);
            // Returning true ends the scan early, once no MAC is left to wait for.
            return unfound.empty();
        },
        m_result, outcome);
    for (size_t i = 0; i < m_results.size(); ++i) {
        RowResult& r = m_results[i];
        if (r.kind != RowResult::Kind::NotFound || !v2.contains(m_rows[i].mac) ||
            unfound.contains(m_rows[i].mac))
            continue;
        r.kind = RowResult::Kind::Failed;
        r.protocol = Protocol::VintrelV2;
        r.error = said(u"plans do not reach %1 devices", u"Pläne erreichen keine %1-Geräte")
                      .arg(protocolText(Protocol::VintrelV2));
        r.exitCode = ExitUsage;
    }
}

std::vector<ListedDevice> ApplyRun::plantAfter(std::set<QString>& touched) const
{
    std::vector<ListedDevice> plant = m_scanned;
    const std::vector<ListedDevice>& after = m_result.readBack;
    for (size_t i = 0; i < m_results.size(); ++i) {
        // Rows of which the device took nothing leave the plant as scanned and do not count as
        // touched.
        if (!m_devices[i] || (!m_applied[i].first && !m_applied[i].second))
            continue;
        touched.insert(m_results[i].mac);
        for (ListedDevice& d : plant) {
            // A device found over two protocols has two entries; only the one the requests went to
            // is updated.
            if (d.macAddress != m_rows[i].mac || d.protocol != m_results[i].protocol)
                continue;
            const auto now = std::find_if(after.begin(), after.end(), [&](const ListedDevice& a) {
                return a.macAddress == d.macAddress && a.protocol == d.protocol;
            });
            // What was read back replaces the whole entry; the planned values below stand in only
            // where there is no read-back.
            if (now != after.end()) {
                d = *now;
                continue;
            }
            // Name and address are applied separately, as a device may have taken the one and not
            // the other.
            if (m_applied[i].first && m_works[i].setName)
                d.deviceName = *m_works[i].setName;
            if (m_applied[i].second && m_works[i].setAddress) {
                d.ipAddress = m_works[i].setAddress->ip;
                // The address counts as known from now on, even if the scan had not learnt it.
                d.addressKnown |= KnownIp;
            }
        }
    }
    return plant;
}

void ApplyRun::close()
{
    m_result.reported = true;
    m_result.stopped = stopped();
    // Said once, here: the run's scans leave it to the plan.
    say(m_result,
        stopped() ? summary(m_results) + QStringLiteral("; ") + text(Msg::Interrupted) : summary(m_results),
        true);
    int sharedCode = ExitOk;
    // A dry run changed nothing, so it can have left nothing newly shared.
    if (!m_options.dryRun) {
        std::set<QString> touched;
        for (const ScanDiff::Shared& s : findShared(plantAfter(touched))) {
            if (std::none_of(s.macs.begin(), s.macs.end(),
                             [&](const QString& m) { return touched.contains(m); }))
                continue; // shared before, and the plan did not touch it
            say(m_result,
                text(Msg::PlanShared)
                    .arg(s.field == QLatin1String("deviceName") ? QStringLiteral("name")
                                                                : QStringLiteral("ip"),
                         escaped(s.value), s.macs.join(QStringLiteral(", "))),
                true);
            sharedCode = ExitConflict;
        }
    }
    // An interruption decides the exit code alone, whatever the rows or shared values say.
    if (stopped()) {
        m_result.exitCode = stoppedExitCode();
        return;
    }
    // The shared values are graded as one more row, on a copy so that the report does not show it.
    // If all rows ended with 0 and a touched name is shared, the run returns ExitConflict; with
    // nothing shared the extra row carries ExitOk.
    std::vector<RowResult> graded = m_results;
    graded.push_back(RowResult{});
    graded.back().exitCode = sharedCode;
    m_result.exitCode = worstExitCode(graded);
}

} // namespace plan

ApplyResult applyPlan(PlanSession& session, const std::vector<PlanRow>& rows, const ApplyOptions& options)
{
    ApplyResult result;
    // The run holds references to all four arguments and writes straight into result, so it must
    // not outlive this call.
    plan::ApplyRun(session, rows, options, result).run();
    return result;
}

} // namespace dravon::face
