#include "control/PlanRun.h"

#include "control/DeviceBatch.h"
#include "control/PlanSteps.h"
#include "control/WireCheck.h"
#include "core/CDeviceListDlg.h"
#include "core/RequestRules.h"
#include "names/NameOfStation.h"
#include "strings/Language.h"

#include <algorithm>
#include <map>
#include <set>

namespace dravon::face
{

namespace
{

using namespace plan;

// How a request ended, as a row's result.
struct Outcome {
    bool done = false;
    int exitCode = ExitOk;
    QString error;
    std::optional<uint32_t> code;
};

QString summary(const std::vector<RowResult>& results)
{
    std::map<QString, int> counts;
    for (const RowResult& r : results)
        ++counts[resultWord(r.kind)];
    QStringList parts;
    for (const auto& kind :
         {RowResult::Kind::Ok, RowResult::Kind::Change, RowResult::Kind::Unchanged, RowResult::Kind::Failed,
          RowResult::Kind::NotFound, RowResult::Kind::NotSeen, RowResult::Kind::Mismatch,
          RowResult::Kind::Done, RowResult::Kind::Unknown, RowResult::Kind::NotAttempted})
        if (const int n = counts[resultWord(kind)])
            parts << QStringLiteral("%1 %2").arg(n).arg(resultWord(kind));
    return said(u"%1 rows: %2", u"%1 Zeilen: %2").arg(results.size()).arg(parts.join(QStringLiteral(", ")));
}

// One run of plan apply: the rows, what each asks of its device, and what came of it.
class ApplyRun
{
public:
    ApplyRun(PlanSession& session, const std::vector<PlanRow>& rows, const ApplyOptions& options,
             ApplyResult& result)
        : m_session(session), m_rows(rows), m_options(options), m_result(result), m_results(result.rows),
          m_applied(rows.size(), {false, false})
    {
    }

    void run()
    {
        ScanOutcome outcome;
        if (const int scanned = scanStep(m_session, m_options.protocols, {}, m_result, outcome);
            scanned != ExitOk) {
            endWithoutReport(m_session, scanned, m_result);
            return;
        }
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

private:
    bool stopped() const { return m_session.stopped(); }
    int stoppedExitCode() const { return m_session.stoppedExitCode(); }
    const DeviceListModel& list() { return m_session.control().listWindow()->model(); }

    // Every row is planned and checked before the first request goes out.
    void planRows()
    {
        for (const PlanRow& row : m_rows) {
            m_devices.push_back(findDevice(m_scanned, row.mac));
            m_works.push_back(m_devices.back() ? planRow(row, *m_devices.back())
                                               : RowWork{{}, {}, {}, checkRow(row)});
        }
        refuseClashes(m_rows, m_devices, m_scanned, m_works);
        for (size_t i = 0; i < m_rows.size(); ++i) {
            RowResult r;
            r.line = m_rows[i].line;
            r.mac = m_rows[i].macText();
            r.protocol = m_devices[i] ? std::optional{m_devices[i]->protocol} : std::nullopt;
            r.changes = m_works[i].changes;
            r.outcomes = plannedOutcomes(r.changes);
            if (!m_works[i].refusal.isEmpty()) {
                r.kind = RowResult::Kind::Failed;
                r.error = m_works[i].refusal;
                r.exitCode = ExitUsage;
            } else if (!m_devices[i]) {
                r.kind = m_notScanned || m_lost ? RowResult::Kind::NotSeen : RowResult::Kind::NotFound;
                r.exitCode = m_notScanned ? ExitUnavailable : m_lost ? ExitIncomplete : ExitNotFound;
                if (m_notScanned)
                    r.error = said(u"%1 could not scan", u"%1 konnte nicht suchen")
                                  .arg(protocolNames(m_notScanned));
                else if (m_lost)
                    r.error = said(u"%1 lost answers", u"%1 verlor Antworten").arg(protocolNames(m_lost));
            } else if (m_works[i].setName || m_works[i].setAddress) {
                r.kind = RowResult::Kind::Change;
            }
            m_results.push_back(r);
        }
    }

    // Devices the scan did not list may still hold a planned name or address: the segment is
    // asked for each, all rows at once in one wait, and a row whose value another device holds
    // is refused.
    void askSegment()
    {
        std::vector<size_t> asking;
        std::vector<WireQuestion> questions;
        for (size_t i = 0; i < m_results.size(); ++i) {
            if (m_results[i].kind != RowResult::Kind::Change)
                continue;
            WireQuestion q{m_rows[i].mac, std::nullopt, std::nullopt};
            std::string ace;
            if (m_works[i].setName &&
                CheckNameOfStation(*m_works[i].setName, ace) == NameOfStationCode::Accepted)
                q.name = std::pair{*m_works[i].setName, ace};
            // An address taken away (0.0.0.0) is held by nobody.
            if (const auto& a = m_works[i].setAddress;
                a && a->ip != 0 && (a->ip != m_devices[i]->ipAddress || !m_devices[i]->ipKnown()))
                q.address = std::array{a->ip, a->mask, a->gateway};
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
        for (size_t k = 0; k < asking.size(); ++k)
            refuseHeld(asking[k], questions[k], checks[k]);
    }

    void refuseHeld(size_t i, const WireQuestion& question, const WireCheck& check)
    {
        std::vector<ValueHolder> holders = check.holders;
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
            const QString value = nameHeld || !question.address ? escaped(question.name->first)
                                                                : ipText((*question.address)[0]);
            // The holder lines say who holds it: this machine, a device, or a host that answered ARP.
            r.error = said(u"%1 is already held: %2", u"%1 ist schon vergeben: %2")
                          .arg(value, holderLines(holders).join(QStringLiteral(";")).simplified());
        } else {
            return;
        }
        r.kind = RowResult::Kind::Failed;
        r.exitCode = ExitConflict;
        m_works[i].setName.reset();
        m_works[i].setAddress.reset();
    }

    void send()
    {
        const uint32_t timeout = m_options.timeoutMs;
        sendSideBySide(timeout);
        sendInTurn(timeout);
        std::set<size_t> pending;
        for (size_t i = 0; i < m_results.size(); ++i)
            if (m_results[i].kind == RowResult::Kind::Done)
                pending.insert(i);
        if (!pending.empty() && !stopped())
            verify(pending, timeout);
    }

    Outcome requestOutcome(HRESULT hr, uint32_t result, const QString& mac,
                           std::optional<Protocol> protocol) const
    {
        if (hr == S_OK)
            return {true, ExitOk, {}, {}};
        if (stopped() && result == static_cast<uint32_t>(E_ABORT))
            return {false, stoppedExitCode(), text(Msg::Interrupted), {}};
        if (hr == S_FALSE && result == 60) // a temporary address the device already has
            return {true, ExitOk, {}, {}};
        if (hr == S_NO_SUCH_DEVICE)
            return {false, ExitNotFound, text(Msg::NoDevice).arg(mac), {}};
        if (hr == S_FALSE) {
            const bool timedOut = result == static_cast<uint32_t>(DRAVON_E_TIMEOUT) ||
                                  result == kVintrelSetTimeout || result == kVintrelSignalTimeout;
            return {false, timedOut ? ExitTimeout : ExitDeviceError, deviceResultText(result, protocol),
                    result};
        }
        if (hr == E_INVALIDARG) {
            const int id = NameOfStationMessageId(static_cast<int>(result));
            return {false, ExitUsage, id ? LoadText(static_cast<uint32_t>(id)) : resultText(result), {}};
        }
        return {false, ExitDeviceError, resultText(static_cast<uint32_t>(hr)), static_cast<uint32_t>(hr)};
    }

    // What the device took of one of the row's requests.
    void note(size_t i, const QString& change, ChangeOutcome::Kind kind, std::optional<uint32_t> code)
    {
        for (ChangeOutcome& request : m_results[i].outcomes)
            if (request.change == change) {
                request.kind = kind;
                request.code = kind == ChangeOutcome::Kind::Refused ? code : std::nullopt;
            }
    }

    // Where a row's requests ended: the outcome of the step that failed, or done. Each request's
    // own outcome says which of them the device took.
    void settle(size_t i, const Outcome& outcome, const QString& failedField)
    {
        RowResult& r = m_results[i];
        if (outcome.done) {
            // Sent and answered; what the device shows the read-back tells.
            r.kind = RowResult::Kind::Done;
            return;
        }
        if (stopped() && outcome.exitCode == stoppedExitCode()) {
            // Given up while its answer was awaited: the device may have taken it or not.
            r.kind = RowResult::Kind::Unknown;
            r.exitCode = outcome.exitCode;
            return;
        }
        r.kind = RowResult::Kind::Failed;
        r.error = failedField + QStringLiteral(": ") + outcome.error;
        r.code = outcome.code;
        r.exitCode = outcome.exitCode;
    }

    void leaveUndone(size_t i, RowResult::Kind kind)
    {
        m_results[i].kind = kind;
        m_results[i].exitCode = stoppedExitCode();
    }

    // DCP rows go out side by side, each device's name before its address.
    void sendSideBySide(uint32_t timeout)
    {
        std::vector<size_t> batched;
        std::vector<BatchDevice> jobs;
        for (size_t i = 0; i < m_results.size(); ++i) {
            if (m_results[i].kind != RowResult::Kind::Change || m_results[i].protocol != Protocol::Dcp ||
                !batchReaches(list(), m_rows[i].mac))
                continue;
            const bool permanent = !m_rows[i].temporary;
            BatchDevice job{m_rows[i].mac, {}};
            if (m_works[i].setName) {
                std::string ace;
                (void)CheckNameOfStation(*m_works[i].setName, ace); // checked with the row
                job.requests.push_back({BatchRequest::Kind::SetName, ace, 0, 0, 0, permanent});
            }
            if (m_works[i].setAddress) {
                const Address& a = *m_works[i].setAddress;
                job.requests.push_back(
                    {BatchRequest::Kind::SetAddress, {}, a.ip, a.mask, a.gateway, permanent});
            }
            batched.push_back(i);
            jobs.push_back(std::move(job));
        }
        const auto done =
            runBatch(list(), jobs, timeout ? timeout : kDcpSetDefaultMs, [this] { return stopped(); });
        for (size_t k = 0; k < batched.size(); ++k)
            settleBatched(batched[k], done[k]);
    }

    void settleBatched(size_t i, const std::vector<BatchResult>& done)
    {
        if (done.empty()) {
            leaveUndone(i, RowResult::Kind::NotAttempted);
            return;
        }
        RowResult& r = m_results[i];
        Outcome outcome{true, ExitOk, {}, {}};
        QString failedField;
        size_t step = 0;
        bool notBegun = false;
        const auto take = [&](bool wanted, bool& appliedFlag, const QString& change, const QString& field) {
            if (!wanted || !outcome.done || notBegun)
                return;
            if (step >= done.size()) {
                // The batch stopped after the step before: this one was never sent.
                notBegun = true;
                return;
            }
            const HRESULT result = done[step++].result;
            const HRESULT hr = result == S_OK ? S_OK : S_FALSE;
            outcome = requestOutcome(hr, static_cast<uint32_t>(result), r.mac, r.protocol);
            note(i, change, changeOutcomeKind(hr, static_cast<uint32_t>(result)),
                 static_cast<uint32_t>(result));
            failedField = field;
            appliedFlag = outcome.done;
        };
        take(m_works[i].setName.has_value(), m_applied[i].first, QStringLiteral("name"),
             QStringLiteral("name"));
        take(m_works[i].setAddress.has_value(), m_applied[i].second, QStringLiteral("address"),
             QStringLiteral("ip"));
        if (notBegun) {
            // Its name was taken; the address never went out.
            leaveUndone(i, RowResult::Kind::Unknown);
            return;
        }
        settle(i, outcome, failedField);
    }

    // The other rows one after another through the control.
    void sendInTurn(uint32_t timeout)
    {
        auto* control = m_session.control().control();
        for (size_t i = 0; i < m_results.size(); ++i) {
            RowResult& r = m_results[i];
            if (r.kind != RowResult::Kind::Change)
                continue;
            if (stopped()) {
                leaveUndone(i, RowResult::Kind::NotAttempted);
                continue;
            }
            const PlanRow& row = m_rows[i];
            const Kelmar::BSTR mac = r.mac.toStdU16String();
            const Kelmar::VARIANT_BOOL permanent =
                row.temporary ? Kelmar::VARIANT_FALSE : Kelmar::VARIANT_TRUE;
            Outcome outcome{true, ExitOk, {}, {}};
            QString failedField;
            if (m_works[i].setName) {
                uint32_t result = 0;
                const HRESULT hr = control->SetDeviceName2(mac, m_works[i].setName->toStdU16String(),
                                                           permanent, timeout, &result);
                outcome = requestOutcome(hr, result, r.mac, r.protocol);
                note(i, QStringLiteral("name"), changeOutcomeKind(hr, result), result);
                failedField = QStringLiteral("name");
                m_applied[i].first = outcome.done;
            }
            if (outcome.done && m_works[i].setAddress && !stopped()) {
                const Address& a = *m_works[i].setAddress;
                uint32_t result = 0;
                const HRESULT hr = control->SetDeviceAddress(interfaceNumber(*r.protocol), mac, permanent,
                                                             a.ip, a.mask, a.gateway, timeout, &result);
                outcome = requestOutcome(hr, result, r.mac, r.protocol);
                note(i, QStringLiteral("address"), changeOutcomeKind(hr, result), result);
                failedField = QStringLiteral("ip");
                m_applied[i].second = outcome.done;
            } else if (outcome.done && m_works[i].setAddress) {
                // Stopped after the name was taken: the address never went out.
                leaveUndone(i, RowResult::Kind::Unknown);
                continue;
            }
            settle(i, outcome, failedField);
        }
    }

    void judge(size_t i, const ListedDevice* now)
    {
        RowResult& r = m_results[i];
        r.mismatches = verifyRow(m_rows[i], m_works[i], now);
        r.kind = r.mismatches.empty() ? RowResult::Kind::Ok : RowResult::Kind::Mismatch;
        r.exitCode = r.mismatches.empty() ? ExitOk : ExitPlanMismatch;
    }

    // Reads back what the devices of the rows that were done now hold and judges each row: a DCP
    // device by a unicast Get of its name and IP parameter (all at once, no scan to wait for), a
    // V1 device by one rescan of its protocol that ends once each of them has answered.
    void verify(const std::set<size_t>& done, uint32_t timeoutMs)
    {
        std::vector<size_t> asked;
        std::vector<BatchDevice> reads;
        std::set<MacAddress> rescan;
        for (const size_t i : done) {
            if (m_results[i].protocol == Protocol::Dcp && batchReaches(list(), m_rows[i].mac)) {
                asked.push_back(i);
                reads.push_back({m_rows[i].mac, {BatchRequest{}}});
                continue;
            }
            rescan.insert(m_rows[i].mac);
        }
        const auto read = runBatch(list(), reads, timeoutMs ? timeoutMs : kDcpWaitedDefaultMs,
                                   [this] { return stopped(); });
        std::vector<ListedDevice>& after = m_result.readBack;
        for (size_t k = 0; k < asked.size(); ++k) {
            const size_t i = asked[k];
            // A read-back that was given up verifies nothing: the row stays done, unverified.
            if (read[k].empty() || (stopped() && !read[k][0].answered))
                continue;
            if (!read[k][0].answered) {
                judge(i, nullptr);
                continue;
            }
            const DeviceRecord& device = *read[k][0].readBack;
            ListedDevice now = *m_devices[i];
            now.deviceName = device.deviceName;
            now.ipAddress = device.ipAddress;
            now.subnetMask = device.subnetMask;
            now.gateway = device.gateway;
            now.addressKnown = device.addressKnown;
            now.ipFromDhcp = read[k][0].ipFromDhcp;
            after.push_back(now);
            judge(i, &after.back());
        }
        if (!rescan.empty() && !stopped())
            rescanV1(done, rescan);
    }

    void rescanV1(const std::set<size_t>& done, const std::set<MacAddress>& rescan)
    {
        std::map<MacAddress, std::optional<Protocol>> protocolOf;
        for (const size_t i : done)
            if (rescan.contains(m_rows[i].mac))
                protocolOf[m_rows[i].mac] = m_results[i].protocol;
        std::set<MacAddress> unseen = rescan;
        ScanOutcome outcome;
        const int rescanned = scanStep(
            m_session, ProtoVintrel,
            [&](const CEthernetBaseDevice& d) {
                const auto it = protocolOf.find(d.macAddress);
                if (it != protocolOf.end() && it->second == d.protocol)
                    unseen.erase(it->first);
                return unseen.empty();
            },
            m_result, outcome);
        std::vector<ListedDevice> scanned;
        if (rescanned == ExitOk)
            scanned = snapshot(m_session.control());
        const uint32_t rescanLost = noteLosses(m_result);
        for (const size_t i : done) {
            RowResult& r = m_results[i];
            if (!rescan.contains(m_rows[i].mac) || stopped())
                continue;
            const ListedDevice* now = nullptr;
            for (const ListedDevice& d : scanned)
                if (d.macAddress == m_rows[i].mac && d.protocol == r.protocol)
                    now = &d;
            if (!now && r.protocol && (rescanLost & usedBit(*r.protocol))) {
                // Its answer may be one of those lost: sent and answered, not verified.
                r.error = said(u"%1 lost answers of the rescan", u"%1 verlor Antworten der Kontrollsuche")
                              .arg(protocolText(r.protocol));
                r.exitCode = ExitIncomplete;
                continue;
            }
            judge(i, now);
        }
        m_result.readBack.insert(m_result.readBack.end(), scanned.begin(), scanned.end());
    }

    // A row not found may be a V2 device, which plans do not reach: a V2 scan, ended once every
    // such row has answered, tells it apart from a device that is not there. It comes last, as a
    // scan replaces the list that the requests go by.
    void tellV2Apart()
    {
        std::set<MacAddress> unfound;
        for (size_t i = 0; i < m_results.size(); ++i)
            if (m_results[i].kind == RowResult::Kind::NotFound)
                unfound.insert(m_rows[i].mac);
        if (unfound.empty() || m_options.protocolsGiven || stopped())
            return;
        const std::set<MacAddress> v2 = unfound;
        ScanOutcome outcome;
        (void)scanStep(
            m_session, ProtoVintrelV2,
            [&](const CEthernetBaseDevice& d) {
                if (d.protocol == Protocol::VintrelV2)
                    unfound.erase(d.macAddress);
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

    // The plant as the run left it: what the read-back showed, else what was answered.
    std::vector<ListedDevice> plantAfter(std::set<QString>& touched) const
    {
        std::vector<ListedDevice> plant = m_scanned;
        const std::vector<ListedDevice>& after = m_result.readBack;
        for (size_t i = 0; i < m_results.size(); ++i) {
            if (!m_devices[i] || (!m_applied[i].first && !m_applied[i].second))
                continue;
            touched.insert(m_results[i].mac);
            for (ListedDevice& d : plant) {
                if (d.macAddress != m_rows[i].mac || d.protocol != m_results[i].protocol)
                    continue;
                const auto now = std::find_if(after.begin(), after.end(), [&](const ListedDevice& a) {
                    return a.macAddress == d.macAddress && a.protocol == d.protocol;
                });
                if (now != after.end()) {
                    d = *now;
                    continue;
                }
                if (m_applied[i].first && m_works[i].setName)
                    d.deviceName = *m_works[i].setName;
                if (m_applied[i].second && m_works[i].setAddress) {
                    d.ipAddress = m_works[i].setAddress->ip;
                    d.addressKnown |= KnownIp;
                }
            }
        }
        return plant;
    }

    // The summary, the names and addresses the run left shared, and the run's exit code.
    void close()
    {
        m_result.reported = true;
        m_result.stopped = stopped();
        // Said once, here: the run's scans leave it to the plan.
        say(m_result,
            stopped() ? summary(m_results) + QStringLiteral("; ") + text(Msg::Interrupted)
                      : summary(m_results),
            true);
        int sharedCode = ExitOk;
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
        if (stopped()) {
            m_result.exitCode = stoppedExitCode();
            return;
        }
        std::vector<RowResult> graded = m_results;
        graded.push_back(RowResult{});
        graded.back().exitCode = sharedCode;
        m_result.exitCode = worstExitCode(graded);
    }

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

} // namespace

ApplyResult applyPlan(PlanSession& session, const std::vector<PlanRow>& rows, const ApplyOptions& options)
{
    ApplyResult result;
    ApplyRun(session, rows, options, result).run();
    return result;
}

} // namespace dravon::face
