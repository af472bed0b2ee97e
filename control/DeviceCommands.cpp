#include "control/DeviceCommands.h"

#include "control/DeviceCommandJob.h"
#include "core/AddressRules.h"
#include "core/RequestRules.h"
#include "names/NameOfStation.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <algorithm>

namespace dravon
{

using namespace face;

namespace
{

// How long a MAC target that the command's protocols did not find is looked for over the
// others: the Vintrel protocols answer within milliseconds.
constexpr uint32_t kOtherProtocolScanMs = 1000;

// A V1 device takes an address and a mask only, stored permanently.
bool v1Usable(const CommandRequest& r)
{
    return r.command != DeviceCommand::SetIp || r.remove || (!r.gatewayGiven && !r.temporary);
}

int notOfferedFor(detail::Job& job, const CEthernetBaseDevice& d)
{
    job.err(text(Msg::NotOfferedFor)
                .arg(job.request.targetText, protocolText(d.protocol), job.request.commandName,
                     protocolNames(job.request.protocols)));
    return ExitDeviceError;
}

// The old way, for a device that nobody answered for directly: a whole scan, ended early for a
// MAC address once that device answered over a usable protocol.
int scanForDevice(detail::Job& job, const std::function<bool(const CEthernetBaseDevice&)>& usable)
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
int findDevice(detail::Job& job)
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
    detail::Job job{session, request, outcome};
    outcome.exitCode = findDevice(job);
    if (outcome.exitCode == ExitOk && !outcome.interrupted)
        outcome.exitCode = detail::runRequest(job);
    return outcome;
}

CommandOutcome runOnDevice(DeviceSession& session, CEthernetBaseDevice& device, const CommandRequest& request)
{
    CommandOutcome outcome;
    detail::Job job{session, request, outcome};
    job.device = &device;
    job.row = session.list().model().rowOf(&device);
    outcome.exitCode = detail::runRequest(job);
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
