#include "control/DeviceCommands.h"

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

namespace
{

// How long a MAC target that the command's protocols did not find is looked for over the
// others: the Vintrel protocols answer within milliseconds.
constexpr uint32_t kOtherProtocolScanMs = 1000;

// One command's run: its request, the device it found, and the outcome it fills.
struct Job {
    DeviceSession& session;
    const CommandRequest& request;
    CommandOutcome& outcome;
    CEthernetBaseDevice* device = nullptr;
    int row = 0;
    QString mac{};
    uint32_t gateway = 0; // the gateway a set-ip sends: given, or the device's own
    uint32_t result = 0;

    void err(const QString& text) { outcome.messages << text; }
    int usage(const QString& text)
    {
        err(text);
        outcome.usageRefusal = true;
        return ExitUsage;
    }
    int interrupted()
    {
        err(face::text(Msg::Interrupted));
        outcome.interrupted = true;
        return ExitUsage; // the face names its own code
    }
    // The list's own requests: unlike the programming interface's, they run beside a scan (a
    // session's devices take their requests while its scan still lists others).
    CDeviceListDlg& list() { return session.list(); }
    bool permanent() const { return !request.temporary; }
    // Runs one of the list's requests and keeps its result.
    template <class Request> HRESULT run(Request&& call)
    {
        int32_t code = 0;
        const HRESULT hr = call(&code);
        result = static_cast<uint32_t>(code);
        return hr;
    }
    QString done() const { return mac + QStringLiteral(": ") + face::text(Msg::Done); }
};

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
ChangeOutcome& changeOutcome(Job& job, const QString& change)
{
    std::vector<ChangeOutcome>& changes = job.outcome.changes;
    if (changes.empty())
        changes.push_back({change, ChangeOutcome::Kind::NotSent, {}});
    return changes.back();
}

// Records what the device took of the command's change from the request's two results.
void noteChange(Job& job, const QString& change, HRESULT hr, uint32_t result)
{
    ChangeOutcome& o = changeOutcome(job, change);
    o.kind = changeOutcomeKind(hr, result);
    o.code = o.kind == ChangeOutcome::Kind::Refused ? std::optional<uint32_t>(result) : std::nullopt;
}

// What a request's two results mean; success is what it shows when the device took it.
int requestOutcome(Job& job, HRESULT hr, uint32_t result, const QString& success, bool addressRequest = true)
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
int refuseHeld(Job& job, const WireCheck& check, const QString& heldText, const QString& value)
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

int notOffered(Job& job)
{
    job.err(text(Msg::NotOffered).arg(protocolText(job.device->protocol)));
    return ExitDeviceError;
}

// A V1 device takes an address and a mask only, stored permanently.
bool v1Usable(const CommandRequest& r)
{
    return r.command != DeviceCommand::SetIp || r.remove || (!r.gatewayGiven && !r.temporary);
}

int notOfferedFor(Job& job, const CEthernetBaseDevice& d)
{
    job.err(text(Msg::NotOfferedFor)
                .arg(job.request.targetText, protocolText(d.protocol), job.request.commandName,
                     protocolNames(job.request.protocols)));
    return ExitDeviceError;
}

// The old way, for a device that nobody answered for directly: a whole scan, ended early for a
// MAC address once that device answered over a usable protocol.
int scanForDevice(Job& job, const std::function<bool(const CEthernetBaseDevice&)>& usable)
{
    const CommandRequest& r = job.request;
    DeviceSession& session = job.session;
    std::function<bool(const CEthernetBaseDevice&)> stopWhen;
    if (r.mac)
        stopWhen = [&](const CEthernetBaseDevice& d) { return d.macAddress == *r.mac && usable(d); };
    const ScanOutcome scanned = session.scan({r.protocols, r.scanMs, {}}, {}, stopWhen);
    const int scanCode = scanOutcomeWords(scanned, job.outcome.messages);
    if (session.stopRequested())
        return job.interrupted();
    if (scanCode != ExitOk)
        return scanCode;
    if (!session.matchingRows(r.mac, r.ip, usable).empty())
        return ExitOk;
    if (const uint32_t unseen = scanned.notScanned & r.protocols) {
        job.outcome.notSeen = unseen;
        job.err(text(Msg::NotSeen).arg(r.targetText, protocolNames(unseen)));
        return ExitUnavailable;
    }
    // A MAC address of a device whose protocol cannot carry out the command: say that,
    // not that there is no such device. Vintrel answers at once.
    const uint32_t others = (ProtoVintrel | ProtoVintrelV2) & ~r.protocols;
    if (r.mac && others && !r.protocolsGiven) {
        const ScanOutcome other = session.scan({others, kOtherProtocolScanMs, {}}, {},
                                               [&](const auto& d) { return d.macAddress == *r.mac; });
        if (other.stopped)
            return job.interrupted();
        if (scanOutcomeWords(other, job.outcome.messages) == ExitOk)
            if (const auto rows = session.matchingRows(r.mac, r.ip, [](const auto&) { return true; });
                !rows.empty())
                return notOfferedFor(job, *session.list().model().device(rows[0]));
    }
    job.err(text(Msg::NoDeviceOver).arg(r.targetText, protocolNames(r.protocols)));
    return ExitNotFound;
}

// The one device of the target, or the exit code that says why there is none. It is asked
// for directly (a DCP Get, or a filtered Identify and ARP for an IP address, beside the Vintrel
// identify): only a device that none of these finds is looked for by a whole scan.
int findDevice(Job& job)
{
    const CommandRequest& r = job.request;
    const bool v1 = v1Usable(r);
    const auto usable = [&](const CEthernetBaseDevice& d) {
        return (usedBit(d.protocol) & r.protocols) != 0 && (d.protocol != Protocol::Vintrel || v1);
    };
    const auto ours = [&](const CEthernetBaseDevice& d) { return (usedBit(d.protocol) & r.protocols) != 0; };
    DeviceSession& session = job.session;
    // Every protocol is asked unless the protocols were narrowed: a device of another protocol is
    // then named as such, and for an IP address a holder over any protocol makes it two devices.
    const uint32_t asked = r.protocolsGiven ? r.protocols : kAllProtocolBits;
    const DeviceSession::Lookup looked = session.lookUp(r.mac, r.ip, asked, usable);
    job.outcome.messages << lookupWords(looked);
    if (session.stopRequested())
        return job.interrupted();
    std::vector<int> rows = session.matchingRows(r.mac, r.ip, usable);
    const auto& model = session.list().model();
    const bool anyOurs =
        std::any_of(rows.begin(), rows.end(), [&](int row) { return ours(*model.device(row)); });
    if (!anyOurs && r.mac && !rows.empty() && !r.protocolsGiven)
        return notOfferedFor(job, *model.device(rows.front()));
    if (rows.empty()) {
        if (const int scanned = scanForDevice(job, usable); scanned != ExitOk)
            return scanned;
        rows = session.matchingRows(r.mac, r.ip, usable);
    }
    if (!r.mac) {
        // One device answering over two protocols is one device, not two.
        std::vector<const CEthernetBaseDevice*> distinct;
        for (const int row : rows) {
            const CEthernetBaseDevice* d = model.device(row);
            if (std::none_of(distinct.begin(), distinct.end(), [&](const CEthernetBaseDevice* seen) {
                    return seen->macAddress == d->macAddress;
                }))
                distinct.push_back(d);
        }
        if (distinct.size() > 1) {
            job.err(text(Msg::Ambiguous).arg(distinct.size()).arg(r.targetText));
            for (const int row : rows) {
                const CEthernetBaseDevice* d = model.device(row);
                job.outcome.candidates.push_back(d->listed(static_cast<uint32_t>(row)));
                job.err(text(Msg::AmbiguousDevice).arg(d->macText(), protocolText(d->protocol)));
            }
            return ExitAmbiguous;
        }
    }
    job.row = rows.front();
    job.device = model.device(job.row);
    return ExitOk;
}

int requestSetIp(Job& job)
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

int requestSetName(Job& job)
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

int requestDhcp(Job& job)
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

int requestSignal(Job& job)
{
    const HRESULT hr = job.run([&](int32_t* code) {
        return job.list().RequestSignal(true, 0, job.mac, job.request.timeoutMs, code);
    });
    return requestOutcome(job, hr, job.result, job.done(), false);
}

int requestReset(Job& job)
{
    if (job.device->protocol != Protocol::Dcp)
        return notOffered(job);
    // The call fills result: it has to be made before result is read.
    const HRESULT hr = job.run([&](int32_t* code) {
        return job.list().RequestFactoryReset(true, 0, job.mac, job.request.timeoutMs, code);
    });
    return requestOutcome(job, hr, job.result, job.done());
}

int requestProperties(Job& job)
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

int runRequest(Job& job)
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

} // namespace

CommandOutcome checkCommand(const CommandRequest& r)
{
    CommandOutcome outcome;
    const auto refuse = [&](const QString& words) {
        outcome.messages << words;
        outcome.usageRefusal = true;
        outcome.exitCode = ExitUsage;
        return outcome;
    };
    switch (r.command) {
    case DeviceCommand::SetIp:
        if (r.remove) {
            // The one way to 0.0.0.0/0.0.0.0, which no mask rule lets through as an address.
            if (r.protocols == ProtoVintrel)
                return refuse(text(Msg::V1NoRemove));
            return outcome; // a V1 device is found, and refused by name
        }
        // Without a gateway the device keeps its own, checked once it is known.
        if (const AddressProblem problem = checkAddress(r.newIp, r.mask, r.gateway);
            problem != AddressProblem::None)
            return refuse(addressProblemText(problem, r.newIp, r.mask, r.gateway));
        if (r.protocols == ProtoVintrel && r.gatewayGiven)
            return refuse(text(Msg::V1NoGateway));
        if (r.protocols == ProtoVintrel && r.temporary)
            return refuse(text(Msg::V1NoTemporary));
        return outcome;
    case DeviceCommand::SetName: {
        std::string ace;
        if (const int code = CheckNameOfStation(r.name, ace); code != NameOfStationCode::Accepted)
            return refuse(nameRuleText(code, r.name));
        return outcome;
    }
    case DeviceCommand::Dhcp: {
        // An empty client ID would silently mean "by name" to the device.
        if (r.dhcpMode == 2 && r.clientId.isEmpty())
            return refuse(text(Msg::EmptyClientId));
        std::string ace;
        if (r.dhcpMode == 2 && ConvertClientId(r.clientId, ace) != ClientIdCode::Accepted)
            return refuse(LoadText(static_cast<uint32_t>(kClientIdTooLongMessageId)));
        return outcome;
    }
    case DeviceCommand::Signal:
    case DeviceCommand::Reset:
    case DeviceCommand::Properties:
        return outcome;
    }
    return outcome;
}

CommandOutcome runCommand(DeviceSession& session, const CommandRequest& request)
{
    session.clearList();
    CommandOutcome outcome;
    Job job{session, request, outcome};
    outcome.exitCode = findDevice(job);
    if (outcome.exitCode == ExitOk && !outcome.interrupted)
        outcome.exitCode = runRequest(job);
    return outcome;
}

CommandOutcome runOnDevice(DeviceSession& session, CEthernetBaseDevice& device, const CommandRequest& request)
{
    CommandOutcome outcome;
    Job job{session, request, outcome};
    job.device = &device;
    job.row = session.list().model().rowOf(&device);
    outcome.exitCode = runRequest(job);
    return outcome;
}

int scanOutcomeWords(const ScanOutcome& outcome, QStringList& messages)
{
    if (outcome.captureProblem)
        // The capture's own text already says that DCP is unavailable, and why.
        messages << (outcome.captureProblem->isEmpty() ? text(Msg::DcpDropped).arg(text(Msg::NeedsRawAccess))
                                                       : *outcome.captureProblem);
    if (outcome.noAdapterSelected)
        messages << text(Msg::ScanFailed).arg(protocolText(Protocol::Dcp), text(Msg::NoAdapterSelected));
    if (outcome.noProtocol) {
        messages << text(Msg::NoProtocol);
        return ExitUnavailable;
    }
    if (outcome.startFailed) {
        messages << resultText(*outcome.startFailed);
        return ExitUnavailable;
    }
    if (outcome.stopped)
        return ExitOk; // the face says it was interrupted
    for (const auto& [protocol, code] : outcome.failures)
        messages << text(Msg::ScanFailed).arg(protocolText(protocol), scanFailureText(code));
    messages << outcome.messages;
    return outcome.protocolsRan > 0 ? ExitOk : ExitUnavailable;
}

QStringList lookupWords(const DeviceSession::Lookup& looked)
{
    QStringList messages;
    if (looked.captureProblem)
        messages << (looked.captureProblem->isEmpty() ? text(Msg::DcpDropped).arg(text(Msg::NeedsRawAccess))
                                                      : *looked.captureProblem);
    if (looked.noAdapterSelected)
        messages << text(Msg::ScanFailed).arg(protocolText(Protocol::Dcp), text(Msg::NoAdapterSelected));
    for (const ProtocolTraits& p : kProtocols)
        if ((looked.notAsked & p.usedBit) && looked.vintrelResult != 0 && p.protocol != Protocol::Dcp)
            messages
                << text(Msg::ScanFailed).arg(protocolText(p.protocol), scanFailureText(looked.vintrelResult));
    return messages;
}

} // namespace dravon
