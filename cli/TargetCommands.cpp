#include "cli/CommandHandlers.h"

#include "cli/CliText.h"
#include "cli/CommandOutcome.h"
#include "cli/Console.h"
#include "cli/Interrupt.h"
#include "cli/Session.h"
#include "cli/WireCheck.h"
#include "core/AddressRules.h"
#include "core/RequestRules.h"
#include "ident/CEthVintrelV2Device.h"
#include "names/NameOfStation.h"
#include "platform/PumpingWait.h"
#include "platform/Reply.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QFile>

#include <algorithm>

// The commands on one device: every value is checked before the scan, so a wrong one neither
// waits nor sends; then the scan finds the device and the command's request goes to it.
namespace dravon::cli
{

struct TargetJob {
    const Command& command;
    const QStringList& args; // TARGET first
    const Parsed& parsed;
    Options options; // the protocols narrowed to those that can carry out the command

    // What the checks read from the arguments.
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    bool gatewayGiven = false;
    uint32_t dhcpMode = 0;
    // Vintrel V1 takes an address and a mask only, stored permanently.
    bool v1Usable = true;

    // The device the scan found, and how the request addresses it.
    Session* session = nullptr;
    CEthernetBaseDevice* device = nullptr;
    int row = 0;
    QString mac{};
    Kelmar::BSTR macB{};
    Kelmar::VARIANT_BOOL permanent = Kelmar::VARIANT_TRUE;
    Kelmar::IDravonControl2* control = nullptr;
    uint32_t result = 0;
    QString done{}; // "MAC: done"
};

namespace
{

// Which property of a document was refused, and why.
QString refusalText(const V2PropertyRefusal& refusal)
{
    using Reason = V2PropertyRefusal::Reason;
    switch (refusal.reason) {
    case Reason::None:
    case Reason::NotADocument:
        return text(Msg::NotADocument);
    case Reason::NoValue:
        return text(Msg::PropertyNoValue).arg(refusal.propertyName);
    case Reason::NotAnAddress:
        return text(Msg::PropertyNotAnAddress).arg(refusal.propertyName, refusal.value);
    case Reason::NameRule:
        return QStringLiteral("%1: %2").arg(refusal.propertyName,
                                            nameRuleText(refusal.nameRuleCode, refusal.value));
    case Reason::UnknownMode:
        return text(Msg::PropertyUnknownMode)
            .arg(refusal.propertyName, refusal.value,
                 refusal.validValues.split(QLatin1Char(';')).join(QStringLiteral(", ")));
    case Reason::TooLong:
        return text(Msg::PropertyTooLong).arg(refusal.propertyName);
    case Reason::ReadOnly:
        return refusal.deviceValue.isNull()
                   ? text(Msg::PropertyNotOnDevice).arg(escaped(refusal.propertyName), escaped(refusal.value))
                   : text(Msg::PropertyReadOnly)
                         .arg(refusal.propertyName, escaped(refusal.deviceValue), escaped(refusal.value));
    case Reason::OtherDevice:
        return text(Msg::DocumentOfOtherDevice).arg(escaped(refusal.value), refusal.deviceValue);
    }
    return {};
}

// The outcome of the command's one change (set-ip: address, set-name: name), not sent until
// its request says otherwise.
ChangeOutcome& changeOutcome(const QString& change)
{
    std::vector<ChangeOutcome>& changes = lastOutcome().changes;
    if (changes.empty())
        changes.push_back({change, ChangeOutcome::Kind::NotSent, {}});
    return changes.back();
}

// Records what the device took of the command's change from the request's two results.
void noteChange(const QString& change, HRESULT hr, uint32_t result)
{
    ChangeOutcome& o = changeOutcome(change);
    o.kind = changeOutcomeKind(hr, result);
    o.code = o.kind == ChangeOutcome::Kind::Refused ? std::optional<uint32_t>(result) : std::nullopt;
}

// What a request's two results mean to the user; mac names the device in the outcome, protocol
// tells the device's own codes.
int requestOutcome(HRESULT hr, uint32_t result, const QString& mac, const QString& success,
                   std::optional<Protocol> protocol = std::nullopt, bool addressRequest = true)
{
    if (const int interrupted = Interrupt::exitCode();
        interrupted && result == static_cast<uint32_t>(E_ABORT)) {
        // Given up while the answer was awaited: the request went out.
        if (!lastOutcome().changes.empty())
            err(text(Msg::SentNoAnswer).arg(mac, lastOutcome().changes.back().change));
        err(text(Msg::Interrupted));
        return interrupted;
    }
    if (hr == S_OK) {
        out(success + QLatin1Char('\n'));
        return ExitOk;
    }
    if (hr == S_NO_SUCH_DEVICE)
        return ExitNotFound;
    if (hr == S_FALSE) {
        if (result != 60)
            lastOutcome().deviceResult = result;
        if (result == 60) {
            // Only a temporary request for what the device already has is skipped.
            out(mac + QStringLiteral(": ") + text(Msg::Unchanged) + QLatin1Char('\n'));
            return ExitOk;
        }
        // A V2 device that never gave a fitting answer replies -1: its request timed out.
        if (protocol == Protocol::VintrelV2 && result == kReplyThreadFailed) {
            err(text(Msg::Timeout));
            return ExitTimeout;
        }
        err(deviceResultText(result, protocol, addressRequest));
        if (protocol == Protocol::Dcp && result == static_cast<uint32_t>(DRAVON_E_DCP_UNKNOWN))
            // Also what an answer cut short inside its blocks gives: the device may have
            // applied the change before it answered.
            err(text(Msg::MaybeApplied));
        const bool timedOut = result == static_cast<uint32_t>(DRAVON_E_TIMEOUT) ||
                              result == kVintrelSetTimeout || result == kVintrelSignalTimeout;
        return timedOut ? ExitTimeout : ExitDeviceError;
    }
    lastOutcome().deviceResult = static_cast<uint32_t>(hr);
    err(resultText(static_cast<uint32_t>(hr)));
    return ExitDeviceError;
}

// Refuses a request whose value another device already holds, naming every holder; ExitOk
// when none does or --force was given.
int refuseHeld(const TargetJob& job, const WireCheck& check, const QString& heldText, const QString& value)
{
    if (!check.notAsked.isEmpty() && parseTarget(job.args[0])->mac)
        // A scan for a MAC address ends early: its list knows few of the other devices.
        err(text(Msg::CheckNotAsked).arg(value, check.notAsked.join(QStringLiteral(", "))));
    if (job.options.force)
        return ExitOk;
    if (check.holders.empty() && !check.notSent.isEmpty()) {
        // Not asked is not "nobody holds it".
        err(text(Msg::CheckNotSent).arg(value, check.notSent.join(QStringLiteral(", "))));
        err(text(Msg::ForceSends));
        return ExitConflict;
    }
    if (check.holders.empty())
        return ExitOk;
    lastOutcome().holders = check.holders;
    err(heldText.arg(value));
    for (const QString& line : holderLines(check.holders))
        err(line);
    err(text(Msg::ForceSends));
    return ExitConflict;
}

int notOffered(const TargetJob& job)
{
    err(text(Msg::NotOffered).arg(protocolText(job.device->protocol)));
    return ExitDeviceError;
}

// How long a MAC target that the command's protocols did not find is looked for over the
// others: the Vintrel protocols answer within milliseconds.
constexpr uint32_t kOtherProtocolScanMs = 1000;

// The old way, for a device that nobody answered for directly: a whole scan, ended early for a
// MAC address once that device answered over a usable protocol.
int scanForDevice(TargetJob& job, const Target& target,
                  const std::function<bool(const CEthernetBaseDevice&)>& usable)
{
    Session& session = *job.session;
    std::function<bool(const CEthernetBaseDevice&)> stopWhen;
    if (target.mac)
        stopWhen = [&](const CEthernetBaseDevice& d) { return d.macAddress == *target.mac && usable(d); };
    if (const int scanned = session.scan({}, stopWhen); scanned != ExitOk)
        return scanned;
    if (!session.matchingRows(target, usable).empty())
        return ExitOk;
    if (const uint32_t unseen = session.notScanned() & job.options.protocols) {
        lastOutcome().notSeen = unseen;
        err(text(Msg::NotSeen).arg(job.args[0], protocolNames(unseen)));
        return ExitUnavailable;
    }
    // A MAC address of a device whose protocol cannot carry out the command: say that,
    // not that there is no such device. Vintrel answers at once.
    const uint32_t others = (ProtoVintrel | ProtoVintrelV2) & ~job.options.protocols;
    if (target.mac && others && !job.options.protocolsGiven) {
        session.setProtocols(others, kOtherProtocolScanMs);
        if (session.scan({}, [&](const CEthernetBaseDevice& d) { return d.macAddress == *target.mac; }) ==
            ExitOk)
            if (const auto rows =
                    session.matchingRows(target, [](const CEthernetBaseDevice&) { return true; });
                !rows.empty()) {
                const CEthernetBaseDevice* d = session.list().model().device(rows[0]);
                err(text(Msg::NotOfferedFor)
                        .arg(job.args[0], protocolText(d->protocol), QString::fromLatin1(job.command.name),
                             protocolNames(job.options.protocols)));
                return ExitDeviceError;
            }
    }
    err(text(Msg::NoDeviceOver).arg(job.args[0], protocolNames(job.options.protocols)));
    return ExitNotFound;
}

// The one device of the target, or the exit code that says why there is none. It is asked
// for directly (a DCP Get, or a filtered Identify and ARP for an IP address, beside the Vintrel
// identify): only a device that none of these finds is looked for by a whole scan.
int findDevice(TargetJob& job, const Target& target)
{
    const auto usable = [&](const CEthernetBaseDevice& d) {
        return (usedBit(d.protocol) & job.options.protocols) != 0 &&
               (d.protocol != Protocol::Vintrel || job.v1Usable);
    };
    const auto ours = [&](const CEthernetBaseDevice& d) {
        return (usedBit(d.protocol) & job.options.protocols) != 0;
    };
    Session& session = *job.session;
    // Every protocol is asked unless -p narrowed them: a device of another protocol is then
    // named as such, and for an IP address a holder over any protocol makes it two devices.
    const uint32_t asked = job.options.protocolsGiven ? job.options.protocols : kAllProtocolBits;
    if (const int looked = session.lookUp(target, asked, usable); looked != ExitOk)
        return looked;
    std::vector<int> rows = session.matchingRows(target, usable);
    const auto& model = session.list().model();
    const bool anyOurs = std::any_of(rows.begin(), rows.end(), [&](int r) { return ours(*model.device(r)); });
    if (!anyOurs && target.mac && !rows.empty() && !job.options.protocolsGiven) {
        const CEthernetBaseDevice* d = model.device(rows.front());
        err(text(Msg::NotOfferedFor)
                .arg(job.args[0], protocolText(d->protocol), QString::fromLatin1(job.command.name),
                     protocolNames(job.options.protocols)));
        return ExitDeviceError;
    }
    if (rows.empty()) {
        if (const int scanned = scanForDevice(job, target, usable); scanned != ExitOk)
            return scanned;
        rows = session.matchingRows(target, usable);
    }
    if (!target.mac) {
        // One device answering over two protocols is one device, not two.
        std::vector<const CEthernetBaseDevice*> distinct;
        for (const int r : rows) {
            const CEthernetBaseDevice* d = model.device(r);
            if (std::none_of(distinct.begin(), distinct.end(), [&](const CEthernetBaseDevice* seen) {
                    return seen->macAddress == d->macAddress;
                }))
                distinct.push_back(d);
        }
        if (distinct.size() > 1) {
            err(text(Msg::Ambiguous).arg(distinct.size()).arg(job.args[0]));
            for (const int r : rows) {
                const CEthernetBaseDevice* d = model.device(r);
                lastOutcome().candidates.push_back(d->listed(static_cast<uint32_t>(r)));
                err(text(Msg::AmbiguousDevice).arg(d->macText(), protocolText(d->protocol)));
            }
            return ExitAmbiguous;
        }
    }
    job.row = rows.front();
    job.device = model.device(job.row);
    return ExitOk;
}

} // namespace

namespace
{

int onTarget(const Invocation& invocation)
{
    const Command& command = invocation.command;
    const Parsed& p = invocation.parsed;
    TargetJob job{command, p.positional, p, p.options};
    const auto target = parseTarget(job.args[0]);
    if (!target)
        return usage(text(Msg::BadTarget).arg(job.args[0]));
    const uint32_t reachable = command.targetProtocols;
    job.options.protocols = job.options.protocolsGiven ? job.options.protocols & reachable : reachable;
    if (job.options.protocols == 0)
        return usage(text(Msg::ProtocolNotForCommand)
                         .arg(QString::fromLatin1(command.name), protocolNames(reachable)));
    if (command.check)
        if (const int checked = command.check(job); checked != ExitOk)
            return checked;

    Session session(job.options);
    job.session = &session;
    if (const int found = findDevice(job, *target); found != ExitOk)
        return found;
    job.mac = job.device->macText();
    job.macB = job.mac.toStdU16String();
    job.permanent = p.options.temporary ? Kelmar::VARIANT_FALSE : Kelmar::VARIANT_TRUE;
    job.control = session.control().control();
    job.done = job.mac + QStringLiteral(": ") + text(Msg::Done);
    return command.request(job);
}

} // namespace

int runOnTarget(const Invocation& invocation)
{
    return reportLosses(onTarget(invocation), false);
}

int checkSetIp(TargetJob& job)
{
    const QStringList& a = job.args;
    if (job.options.remove) {
        // The one way to 0.0.0.0/0.0.0.0, which no mask rule lets through as an address; the
        // parser took TARGET alone with it.
        if (job.options.protocols == ProtoVintrel)
            return usage(text(Msg::V1NoRemove));
        return ExitOk; // a V1 device is found, and refused by name
    }
    job.gatewayGiven = a.size() == 4;
    for (int i = 1; i < a.size(); ++i) {
        const auto v = parseIpv4(a[i]);
        if (!v)
            return usage(text(Msg::BadAddress).arg(a[i]));
        (i == 1 ? job.ip : i == 2 ? job.mask : job.gateway) = *v;
    }
    // Without a gateway the device keeps its own, checked once it is known.
    if (const AddressProblem problem = checkAddress(job.ip, job.mask, job.gateway);
        problem != AddressProblem::None)
        return usage(addressProblemText(problem, job.ip, job.mask, job.gateway));
    if (job.options.protocols == ProtoVintrel && job.gatewayGiven)
        return usage(text(Msg::V1NoGateway));
    if (job.options.protocols == ProtoVintrel && job.options.temporary)
        return usage(text(Msg::V1NoTemporary));
    job.v1Usable = !job.gatewayGiven && !job.options.temporary;
    return ExitOk;
}

int checkSetName(TargetJob& job)
{
    std::string ace;
    if (const int code = CheckNameOfStation(job.args[1], ace); code != NameOfStationCode::Accepted)
        return usage(nameRuleText(code, job.args[1]));
    return ExitOk;
}

int checkDhcp(TargetJob& job)
{
    const QStringList& a = job.args;
    static const QStringList modes = {"mac", "name", "client-id"};
    const qsizetype mode = modes.indexOf(a[1].toLower());
    if (mode < 0)
        return usage(said("dhcp takes mac, name or client-id: ", u"dhcp braucht mac, name oder client-id: ") +
                     a[1]);
    job.dhcpMode = static_cast<uint32_t>(mode);
    if ((job.dhcpMode == 2) != (a.size() == 3))
        return usage(said("client-id takes the CLIENT-ID, the other modes take none",
                          u"client-id braucht die CLIENT-ID, die anderen Arten keine"));
    // An empty client ID would silently mean "by name" to the device.
    if (job.dhcpMode == 2 && a[2].isEmpty())
        return usage(text(Msg::EmptyClientId));
    std::string ace;
    if (job.dhcpMode == 2 && ConvertClientId(a[2], ace) != ClientIdCode::Accepted)
        return usage(LoadText(static_cast<uint32_t>(kClientIdTooLongMessageId)));
    return ExitOk;
}

int requestSetIp(TargetJob& job)
{
    const QString change = QStringLiteral("address");
    (void)changeOutcome(change);
    if (job.device->protocol == Protocol::VintrelV2)
        return notOffered(job);
    if (job.device->protocol == Protocol::Vintrel && job.options.remove)
        return usage(text(Msg::V1NoRemove));
    if (job.device->protocol == Protocol::Vintrel && job.gatewayGiven)
        return usage(text(Msg::V1NoGateway));
    if (job.device->protocol == Protocol::Vintrel && job.options.temporary)
        return usage(text(Msg::V1NoTemporary));
    if (job.device->protocol == Protocol::Dcp && !job.gatewayGiven && !job.options.remove) {
        // A gateway the answer did not carry is not sent on the device's behalf.
        if (!job.device->gatewayKnown())
            return usage(text(Msg::GatewayUnknown));
        job.gateway = job.device->gateway;
        if (checkGateway(job.ip, job.mask, job.gateway) != AddressProblem::None)
            return usage(text(Msg::KeptGatewayOutsideSubnet).arg(ipText(job.gateway)));
    }
    // An address taken away is held by nobody.
    if (!job.options.force && !job.options.remove)
        if (const int held =
                refuseHeld(job,
                           findIpHolders(job.session->list().model(), job.ip, job.mask, job.gateway,
                                         job.device->macAddress, kWireCheckMs,
                                         (ProtoVintrel | ProtoVintrelV2) & ~job.session->vintrelHeard()),
                           text(Msg::IpHeld), ipText(job.ip));
            held != ExitOk)
            return held;
    // Interrupted while the holders were asked: nothing goes out.
    if (const int interrupted = Interrupt::exitCode()) {
        err(text(Msg::Interrupted));
        return interrupted;
    }
    const uint32_t timeoutMs = job.options.timeoutMs;
    const uint32_t timeout =
        timeoutMs ? timeoutMs
                  : (job.device->protocol == Protocol::Vintrel ? kVintrelSetDefaultMs : kDcpSetDefaultMs);
    const HRESULT hr =
        job.control->SetDeviceAddress(interfaceNumber(job.device->protocol), job.macB, job.permanent, job.ip,
                                      job.mask, job.gateway, timeout, &job.result);
    noteChange(change, hr, job.result);
    if (hr == E_INVALIDARG && job.result == 56) {
        err(LoadText(TextId::InvalidSubnetMask));
        return ExitUsage;
    }
    return requestOutcome(hr, job.result, job.mac,
                          job.options.remove ? text(Msg::AddressRemoved).arg(job.mac)
                                             : job.mac + QStringLiteral(": ") + ipText(job.ip) +
                                                   QLatin1Char('/') + ipText(job.mask),
                          job.device->protocol);
}

int requestSetName(TargetJob& job)
{
    const QString change = QStringLiteral("name");
    (void)changeOutcome(change);
    if (job.device->protocol != Protocol::Dcp)
        return notOffered(job);
    std::string ace;
    if (!job.options.force && CheckNameOfStation(job.args[1], ace) == NameOfStationCode::Accepted)
        if (const int held = refuseHeld(
                job, findNameHolders(job.session->list().model(), job.args[1], ace, job.device->macAddress),
                text(Msg::NameHeld), escaped(QString::fromStdString(ace)));
            held != ExitOk)
            return held;
    if (const int interrupted = Interrupt::exitCode()) {
        err(text(Msg::Interrupted));
        return interrupted;
    }
    const uint32_t timeoutMs = job.options.timeoutMs;
    const HRESULT hr = job.control->SetDeviceName2(job.macB, job.args[1].toStdU16String(), job.permanent,
                                                   timeoutMs ? timeoutMs : 5000u, &job.result);
    noteChange(change, hr, job.result);
    if (hr == E_INVALIDARG) {
        const int id = NameOfStationMessageId(static_cast<int>(job.result));
        err(id ? LoadText(static_cast<uint32_t>(id)) : resultText(job.result));
        return ExitUsage;
    }
    return requestOutcome(hr, job.result, job.mac,
                          job.mac + QStringLiteral(": ") +
                              escaped(job.session->list().model().device(job.row)->deviceName),
                          job.device->protocol);
}

int requestDhcp(TargetJob& job)
{
    if (job.device->protocol != Protocol::Dcp)
        return notOffered(job);
    const Kelmar::BSTR clientId = job.args.size() == 3 ? job.args[2].toStdU16String() : Kelmar::BSTR();
    const uint32_t timeoutMs = job.options.timeoutMs;
    const HRESULT hr = job.control->SetDevAddrViaDHPC(job.macB, job.permanent, job.dhcpMode, clientId,
                                                      timeoutMs ? timeoutMs : 5000u, &job.result);
    if (hr == E_INVALIDARG) {
        err(LoadText(static_cast<uint32_t>(kClientIdTooLongMessageId)));
        return ExitUsage;
    }
    return requestOutcome(hr, job.result, job.mac, job.done, job.device->protocol);
}

int requestSignal(TargetJob& job)
{
    const HRESULT hr = job.control->Signal2(job.macB, job.options.timeoutMs, &job.result);
    return requestOutcome(hr, job.result, job.mac, job.done, job.device->protocol, false);
}

int requestReset(TargetJob& job)
{
    if (job.device->protocol != Protocol::Dcp)
        return notOffered(job);
    // The call fills result: it has to be made before result is read.
    const HRESULT hr =
        job.control->ResetDeviceToFactoryDefault2(job.macB, job.options.timeoutMs, &job.result);
    return requestOutcome(hr, job.result, job.mac, job.done, job.device->protocol);
}

int requestProperties(TargetJob& job)
{
    auto* v2 = dynamic_cast<CEthVintrelV2Device*>(job.device);
    if (!v2)
        return notOffered(job);
    const QString& fileName = job.parsed.propertiesFile;
    if (fileName.isEmpty()) {
        QString document;
        if (const HRESULT hr = v2->GetPropertyDocument(&document); hr != S_OK) {
            err(resultText(static_cast<uint32_t>(hr)));
            return ExitDeviceError;
        }
        lastOutcome().document = document;
        out(escapedLines(document) + QLatin1Char('\n'));
        return ExitOk;
    }
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        err(QStringLiteral("%1: %2").arg(fileName, file.errorString()));
        return ExitUsage;
    }
    // The reply runs on this thread; wait for it while the thread's messages keep flowing.
    ReplyContext replies;
    std::optional<uint32_t> code;
    AutoResetEvent done;
    const Reply reply = replies.reply([&](uint32_t result) {
        code = result;
        done.set();
    });
    const QString document = QString::fromUtf8(file.readAll());
    V2PropertyRefusal refusal;
    V2AddressTexts addresses;
    if (v2->BuildConfigurationRequest(document, &refusal, &addresses) != S_OK) {
        err(refusalText(refusal));
        return ExitUsage;
    }
    // The rules the property dialog applies before its Apply; a gateway the device keeps outside
    // its new subnet is refused as set-ip refuses it, there is nobody to ask.
    switch (const V2ApplyProblem problem =
                checkV2Apply(addresses, v2->ipAddress, v2->subnetMask, v2->gateway);
            problem.kind) {
    case V2ApplyProblem::InvalidSubnetMask:
        err(LoadText(TextId::InvalidSubnetMask));
        return ExitUsage;
    case V2ApplyProblem::Address:
        err(v2ApplyProblemText(problem));
        return ExitUsage;
    case V2ApplyProblem::KeptGateway:
        err(text(Msg::KeptGatewayOutsideSubnet).arg(ipText(problem.gateway)));
        return ExitUsage;
    case V2ApplyProblem::None:
        break;
    }
    const uint32_t timeoutMs = job.options.timeoutMs;
    v2->operationTimeout = timeoutMs;
    const HRESULT hr = v2->SetConfiguration(document, reply);
    if (hr != S_OK) {
        // The document was refused before anything was sent.
        err(resultText(static_cast<uint32_t>(hr)));
        return ExitUsage;
    }
    const int wait = static_cast<int>(timeoutMs ? timeoutMs : kV2ConfigurationDefaultMs) + 5000;
    if (pumpingWait(done, wait) != WaitResult::Signalled) {
        // The worker ends before the program does.
        (void)CEthVintrelV2Device::StopConfiguration();
        err(text(Msg::Timeout));
        return ExitTimeout;
    }
    if (*code == kV2ConfigurationTimeout) {
        err(resultText(*code));
        return ExitTimeout;
    }
    if (*code != 0) {
        lastOutcome().deviceResult = *code;
        err(deviceResultText(*code, job.device->protocol));
        return ExitDeviceError;
    }
    out(LoadText(TextId::ConfigurationSet) + QLatin1Char('\n'));
    return ExitOk;
}

} // namespace dravon::cli
