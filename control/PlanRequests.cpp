#include "control/PlanApplyRun.h"

#include "control/PlanSteps.h"
#include "core/RequestRules.h"
#include "names/NameOfStation.h"
#include "strings/Language.h"

#include <map>

namespace dravon::face::plan
{

void ApplyRun::send()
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

Outcome ApplyRun::requestOutcome(HRESULT hr, uint32_t result, const QString& mac,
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
        return {false, timedOut ? ExitTimeout : ExitDeviceError, deviceResultText(result, protocol), result};
    }
    if (hr == E_INVALIDARG) {
        const int id = NameOfStationMessageId(static_cast<int>(result));
        return {false, ExitUsage, id ? LoadText(static_cast<uint32_t>(id)) : resultText(result), {}};
    }
    return {false, ExitDeviceError, resultText(static_cast<uint32_t>(hr)), static_cast<uint32_t>(hr)};
}

void ApplyRun::note(size_t i, const QString& change, ChangeOutcome::Kind kind, std::optional<uint32_t> code)
{
    for (ChangeOutcome& request : m_results[i].outcomes)
        if (request.change == change) {
            request.kind = kind;
            request.code = kind == ChangeOutcome::Kind::Refused ? code : std::nullopt;
        }
}

void ApplyRun::settle(size_t i, const Outcome& outcome, const QString& failedField)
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

void ApplyRun::leaveUndone(size_t i, RowResult::Kind kind)
{
    m_results[i].kind = kind;
    m_results[i].exitCode = stoppedExitCode();
}

void ApplyRun::sendSideBySide(uint32_t timeout)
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
            job.requests.push_back({BatchRequest::Kind::SetAddress, {}, a.ip, a.mask, a.gateway, permanent});
        }
        batched.push_back(i);
        jobs.push_back(std::move(job));
    }
    const auto done =
        runBatch(list(), jobs, timeout ? timeout : kDcpSetDefaultMs, [this] { return stopped(); });
    for (size_t k = 0; k < batched.size(); ++k)
        settleBatched(batched[k], done[k]);
}

void ApplyRun::settleBatched(size_t i, const std::vector<BatchResult>& done)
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
        note(i, change, changeOutcomeKind(hr, static_cast<uint32_t>(result)), static_cast<uint32_t>(result));
        failedField = field;
        appliedFlag = outcome.done;
    };
    take(m_works[i].setName.has_value(), m_applied[i].first, QStringLiteral("name"), QStringLiteral("name"));
    take(m_works[i].setAddress.has_value(), m_applied[i].second, QStringLiteral("address"),
         QStringLiteral("ip"));
    if (notBegun) {
        // Its name was taken; the address never went out.
        leaveUndone(i, RowResult::Kind::Unknown);
        return;
    }
    settle(i, outcome, failedField);
}

void ApplyRun::sendInTurn(uint32_t timeout)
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
        const Kelmar::VARIANT_BOOL permanent = row.temporary ? Kelmar::VARIANT_FALSE : Kelmar::VARIANT_TRUE;
        Outcome outcome{true, ExitOk, {}, {}};
        QString failedField;
        if (m_works[i].setName) {
            uint32_t result = 0;
            const HRESULT hr = control->SetDeviceName2(mac, m_works[i].setName->toStdU16String(), permanent,
                                                       timeout, &result);
            outcome = requestOutcome(hr, result, r.mac, r.protocol);
            note(i, QStringLiteral("name"), changeOutcomeKind(hr, result), result);
            failedField = QStringLiteral("name");
            m_applied[i].first = outcome.done;
        }
        if (outcome.done && m_works[i].setAddress && !stopped()) {
            const Address& a = *m_works[i].setAddress;
            uint32_t result = 0;
            const HRESULT hr = control->SetDeviceAddress(interfaceNumber(*r.protocol), mac, permanent, a.ip,
                                                         a.mask, a.gateway, timeout, &result);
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

void ApplyRun::judge(size_t i, const ListedDevice* now)
{
    RowResult& r = m_results[i];
    r.mismatches = verifyRow(m_rows[i], m_works[i], now);
    r.kind = r.mismatches.empty() ? RowResult::Kind::Ok : RowResult::Kind::Mismatch;
    r.exitCode = r.mismatches.empty() ? ExitOk : ExitPlanMismatch;
}

void ApplyRun::verify(const std::set<size_t>& done, uint32_t timeoutMs)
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
    const auto read =
        runBatch(list(), reads, timeoutMs ? timeoutMs : kDcpWaitedDefaultMs, [this] { return stopped(); });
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

void ApplyRun::rescanV1(const std::set<size_t>& done, const std::set<MacAddress>& rescan)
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

} // namespace dravon::face::plan
