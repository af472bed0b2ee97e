// The requests a command sends once its device is found, and what their results mean. Apart
// from the finding because each protocol refuses and answers in its own way.
#include "control/DeviceCommandJob.h"

#include "core/AddressRules.h"
#include "core/RequestRules.h"
#include "ident/CEthVintrelV2Device.h"
#include "names/NameOfStation.h"
#include "platform/PumpingWait.h"
#include "platform/Reply.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <algorithm>
#include <limits>

namespace dravon
{

using namespace face;

namespace detail
{

namespace
{

// Which property of a document was refused, and why.
// Names, values and choices come from a document that may be the device's own: escaped.
QString refusalText(const V2PropertyRefusal& refusal)
{
    using Reason = V2PropertyRefusal::Reason;
    const QString name = escaped(refusal.propertyName);
    const QString value = escaped(refusal.value);
    switch (refusal.reason) {
    case Reason::None:
    case Reason::NotADocument:
        return text(Msg::NotADocument);
    case Reason::NoValue:
        return text(Msg::PropertyNoValue).arg(name);
    case Reason::NotAnAddress:
        return text(Msg::PropertyNotAnAddress).arg(name, value);
    case Reason::NameRule:
        return QStringLiteral("%1: %2").arg(name, nameRuleText(refusal.nameRuleCode, refusal.value));
    case Reason::UnknownMode:
        return text(Msg::PropertyUnknownMode)
            .arg(name, value,
                 escaped(refusal.validValues.split(QLatin1Char(';')).join(QStringLiteral(", "))));
    case Reason::TooLong:
        return text(Msg::PropertyTooLong).arg(name);
    case Reason::ReadOnly:
        return refusal.deviceValue.isNull()
                   ? text(Msg::PropertyNotOnDevice).arg(name, value)
                   : text(Msg::PropertyReadOnly).arg(name, escaped(refusal.deviceValue), value);
    case Reason::OtherDevice:
        return text(Msg::DocumentOfOtherDevice).arg(escaped(refusal.value), refusal.deviceValue);
    }
    return {};
}

// The outcome of the command's one change (set-ip: address, set-name: name), not sent until
// its request says otherwise.
ChangeOutcome& changeOutcome(detail::Job& job, const QString& change)
{
    std::vector<ChangeOutcome>& changes = job.outcome.changes;
    if (changes.empty())
        changes.push_back({change, ChangeOutcome::Kind::NotSent, {}});
    return changes.back();
}

// Records what the device took of the command's change from the request's two results.
void noteChange(detail::Job& job, const QString& change, HRESULT hr, uint32_t result)
{
    ChangeOutcome& o = changeOutcome(job, change);
    o.kind = changeOutcomeKind(hr, result);
    o.code = o.kind == ChangeOutcome::Kind::Refused ? std::optional<uint32_t>(result) : std::nullopt;
}

// What a request's two results mean; success is what it shows when the device took it.
int requestOutcome(detail::Job& job, HRESULT hr, uint32_t result, const QString& success,
                   bool addressRequest = true)
{
    const std::optional<Protocol> protocol = job.device->protocol;
    if (job.session.stopRequested() && result == static_cast<uint32_t>(E_ABORT)) {
        // Given up while the answer was awaited: the request went out.
        if (!job.outcome.changes.empty())
            job.err(text(Msg::SentNoAnswer).arg(job.mac, job.outcome.changes.back().change));
        return job.interrupted();
    }
    if (hr == S_OK) {
        job.outcome.result = success;
        return ExitOk;
    }
    if (hr == S_NO_SUCH_DEVICE)
        return ExitNotFound;
    if (hr == S_FALSE) {
        if (result != 60)
            job.outcome.deviceResult = result;
        if (result == 60) {
            // Only a temporary request for what the device already has is skipped.
            job.outcome.result = job.mac + QStringLiteral(": ") + text(Msg::Unchanged);
            return ExitOk;
        }
        // A V2 device that never gave a fitting answer replies -1: its request timed out.
        if (protocol == Protocol::VintrelV2 && result == kReplyThreadFailed) {
            job.err(text(Msg::Timeout));
            return ExitTimeout;
        }
        job.err(deviceResultText(result, protocol, addressRequest));
        if (protocol == Protocol::Dcp && result == static_cast<uint32_t>(DRAVON_E_DCP_UNKNOWN))
            // Also what an answer cut short inside its blocks gives: the device may have
            // applied the change before it answered.
            job.err(text(Msg::MaybeApplied));
        const bool timedOut = result == static_cast<uint32_t>(DRAVON_E_TIMEOUT) ||
                              result == kVintrelSetTimeout || result == kVintrelSignalTimeout;
        return timedOut ? ExitTimeout : ExitDeviceError;
    }
    job.outcome.deviceResult = static_cast<uint32_t>(hr);
    job.err(resultText(static_cast<uint32_t>(hr)));
    return ExitDeviceError;
}

// Refuses a request whose value another device already holds, naming every holder; ExitOk
// when none does or the request was forced.
int refuseHeld(detail::Job& job, const WireCheck& check, const QString& heldText, const QString& value)
{
    if (!check.notAsked.isEmpty() && job.request.mac) {
        // A MAC address's device was asked for alone: the list knows few of the other devices.
        job.err(text(Msg::CheckNotAsked).arg(value, check.notAsked.join(QStringLiteral(", "))));
        job.outcome.warnings << job.outcome.messages.back();
    }
    if (job.request.force)
        return ExitOk;
    if (check.holders.empty() && !check.notSent.isEmpty()) {
        // Not asked is not "nobody holds it".
        job.err(text(Msg::CheckNotSent).arg(value, check.notSent.join(QStringLiteral(", "))));
        job.err(text(Msg::ForceSends));
        return ExitConflict;
    }
    if (check.holders.empty())
        return ExitOk;
    job.outcome.holders = check.holders;
    job.err(heldText.arg(value));
    for (const QString& line : holderLines(check.holders))
        job.err(line);
    job.err(text(Msg::ForceSends));
    return ExitConflict;
}

int notOffered(detail::Job& job)
{
    job.err(text(Msg::NotOffered).arg(protocolText(job.device->protocol)));
    return ExitDeviceError;
}

int requestSetIp(detail::Job& job)
{
    const CommandRequest& r = job.request;
    const QString change = QStringLiteral("address");
    (void)changeOutcome(job, change);
    const Protocol protocol = job.device->protocol;
    if (protocol == Protocol::VintrelV2)
        return notOffered(job);
    if (protocol == Protocol::Vintrel && r.remove)
        return job.usage(text(Msg::V1NoRemove));
    if (protocol == Protocol::Vintrel && r.gatewayGiven)
        return job.usage(text(Msg::V1NoGateway));
    if (protocol == Protocol::Vintrel && r.temporary)
        return job.usage(text(Msg::V1NoTemporary));
    job.gateway = r.gateway;
    if (protocol == Protocol::Dcp && !r.gatewayGiven && !r.remove) {
        // A gateway the answer did not carry is not sent on the device's behalf.
        if (!job.device->gatewayKnown())
            return job.usage(text(Msg::GatewayUnknown));
        job.gateway = job.device->gateway;
        if (checkGateway(r.newIp, r.mask, job.gateway) != AddressProblem::None)
            return job.usage(text(Msg::KeptGatewayOutsideSubnet).arg(ipText(job.gateway)));
    }
    // An address taken away is held by nobody.
    if (!r.force && !r.remove)
        if (const int held = refuseHeld(
                job,
                findIpHolders(job.session.list().model(), r.newIp, r.mask, job.gateway,
                              job.device->macAddress, kWireCheckMs,
                              (ProtoVintrel | ProtoVintrelV2) & ~job.session.vintrelHeard(), r.askSegment),
                text(Msg::IpHeld), ipText(r.newIp));
            held != ExitOk)
            return held;
    // Stopped while the holders were asked: nothing goes out.
    if (job.session.stopRequested())
        return job.interrupted();
    const uint32_t timeout =
        r.timeoutMs ? r.timeoutMs : (protocol == Protocol::Vintrel ? kVintrelSetDefaultMs : kDcpSetDefaultMs);
    const HRESULT hr = job.run([&](int32_t* code) {
        return job.list().RequestSetAddress(interfaceNumber(protocol), job.mac, job.permanent(), r.newIp,
                                            r.mask, job.gateway, timeout, code);
    });
    noteChange(job, change, hr, job.result);
    if (hr == E_INVALIDARG && job.result == 56) {
        job.err(LoadText(TextId::InvalidSubnetMask));
        return ExitUsage;
    }
    return requestOutcome(job, hr, job.result,
                          r.remove ? text(Msg::AddressRemoved).arg(job.mac)
                                   : job.mac + QStringLiteral(": ") + ipText(r.newIp) + QLatin1Char('/') +
                                         ipText(r.mask));
}

int requestSetName(detail::Job& job)
{
    const CommandRequest& r = job.request;
    const QString change = QStringLiteral("name");
    (void)changeOutcome(job, change);
    if (job.device->protocol != Protocol::Dcp)
        return notOffered(job);
    std::string ace;
    if (!r.force && CheckNameOfStation(r.name, ace) == NameOfStationCode::Accepted)
        if (const int held = refuseHeld(job,
                                        findNameHolders(job.session.list().model(), r.name, ace,
                                                        job.device->macAddress, kWireCheckMs, r.askSegment),
                                        text(Msg::NameHeld), escaped(QString::fromStdString(ace)));
            held != ExitOk)
            return held;
    if (job.session.stopRequested())
        return job.interrupted();
    const HRESULT hr = job.run([&](int32_t* code) {
        return job.list().RequestSetName(true, 0, job.mac, r.name, job.permanent(),
                                         r.timeoutMs ? r.timeoutMs : 5000u, code);
    });
    noteChange(job, change, hr, job.result);
    if (hr == E_INVALIDARG) {
        const int id = NameOfStationMessageId(static_cast<int>(job.result));
        job.err(id ? LoadText(static_cast<uint32_t>(id)) : resultText(job.result));
        return ExitUsage;
    }
    return requestOutcome(job, hr, job.result,
                          job.mac + QStringLiteral(": ") + escaped(job.device->deviceName));
}

int requestDhcp(detail::Job& job)
{
    const CommandRequest& r = job.request;
    if (job.device->protocol != Protocol::Dcp)
        return notOffered(job);
    const QString clientId = r.dhcpMode == 2 ? r.clientId : QString();
    const HRESULT hr = job.run([&](int32_t* code) {
        return job.list().RequestSetDhcp(job.mac, job.permanent(), r.dhcpMode, clientId,
                                         r.timeoutMs ? r.timeoutMs : 5000u, code);
    });
    if (hr == E_INVALIDARG) {
        job.err(LoadText(static_cast<uint32_t>(kClientIdTooLongMessageId)));
        return ExitUsage;
    }
    return requestOutcome(job, hr, job.result, job.done());
}

int requestSignal(detail::Job& job)
{
    const HRESULT hr = job.run([&](int32_t* code) {
        return job.list().RequestSignal(true, 0, job.mac, job.request.timeoutMs, code);
    });
    return requestOutcome(job, hr, job.result, job.done(), false);
}

int requestReset(detail::Job& job)
{
    if (job.device->protocol != Protocol::Dcp)
        return notOffered(job);
    // The call fills result: it has to be made before result is read.
    const HRESULT hr = job.run([&](int32_t* code) {
        return job.list().RequestFactoryReset(true, 0, job.mac, job.request.timeoutMs, code);
    });
    return requestOutcome(job, hr, job.result, job.done());
}

int requestProperties(detail::Job& job)
{
    auto* v2 = dynamic_cast<CEthVintrelV2Device*>(job.device);
    if (!v2)
        return notOffered(job);
    if (!job.request.document) {
        QString document;
        if (const HRESULT hr = v2->GetPropertyDocument(&document); hr != S_OK) {
            job.err(resultText(static_cast<uint32_t>(hr)));
            return ExitDeviceError;
        }
        job.outcome.document = document;
        job.outcome.result = escapedLines(document);
        return ExitOk;
    }
    const QString& document = *job.request.document;
    // The reply runs on this thread; wait for it while the thread's messages keep flowing.
    ReplyContext replies;
    std::optional<uint32_t> code;
    AutoResetEvent done;
    const Reply reply = replies.reply([&](uint32_t result) {
        code = result;
        done.set();
    });
    V2PropertyRefusal refusal;
    V2AddressTexts addresses;
    if (v2->BuildConfigurationRequest(document, &refusal, &addresses) != S_OK)
        return job.usage(refusalText(refusal));
    // The rules the property dialog applies before its Apply; a gateway the device keeps outside
    // its new subnet is refused as set-ip refuses it, there is nobody to ask.
    switch (const V2ApplyProblem problem =
                checkV2Apply(addresses, v2->ipAddress, v2->subnetMask, v2->gateway);
            problem.kind) {
    case V2ApplyProblem::InvalidSubnetMask:
        return job.usage(LoadText(TextId::InvalidSubnetMask));
    case V2ApplyProblem::Address:
        return job.usage(v2ApplyProblemText(problem));
    case V2ApplyProblem::KeptGateway:
        return job.usage(text(Msg::KeptGatewayOutsideSubnet).arg(ipText(problem.gateway)));
    case V2ApplyProblem::None:
        break;
    }
    const uint32_t timeoutMs = job.request.timeoutMs;
    v2->operationTimeout = timeoutMs;
    if (const HRESULT hr = v2->SetConfiguration(document, reply); hr != S_OK) {
        // The document was refused before anything was sent.
        job.err(resultText(static_cast<uint32_t>(hr)));
        return ExitUsage;
    }
    const int wait = static_cast<int>(std::min<qint64>(
        std::numeric_limits<int>::max(), qint64{timeoutMs ? timeoutMs : kV2ConfigurationDefaultMs} + 5000));
    if (pumpingWait(done, wait) != WaitResult::Signalled) {
        // The worker ends before the program does.
        (void)CEthVintrelV2Device::StopConfiguration();
        job.err(text(Msg::Timeout));
        return ExitTimeout;
    }
    if (*code == kV2ConfigurationTimeout) {
        job.err(resultText(*code));
        return ExitTimeout;
    }
    if (*code != 0) {
        job.outcome.deviceResult = *code;
        job.err(deviceResultText(*code, job.device->protocol));
        return ExitDeviceError;
    }
    job.outcome.result = LoadText(TextId::ConfigurationSet);
    return ExitOk;
}
} // namespace

int runRequest(detail::Job& job)
{
    job.mac = job.device->macText();
    switch (job.request.command) {
    case DeviceCommand::SetIp:
        return requestSetIp(job);
    case DeviceCommand::SetName:
        return requestSetName(job);
    case DeviceCommand::Dhcp:
        return requestDhcp(job);
    case DeviceCommand::Signal:
        return requestSignal(job);
    case DeviceCommand::Reset:
        return requestReset(job);
    case DeviceCommand::Properties:
        return requestProperties(job);
    }
    return ExitUsage;
}
} // namespace detail

} // namespace dravon
