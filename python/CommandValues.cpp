// A command's outcome and a scan's warnings as Python values, apart from the session that
// runs them: the values are the package's, the session only hands them over.
#include "python/CommandValues.h"

#include "control/ChangeOutcome.h"
#include "control/ListedDevices.h"
#include "core/ScanLosses.h"
#include "python/PlanValues.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

namespace dravon::python
{

namespace
{

py::dict holderDict(const ValueHolder& holder)
{
    py::dict d;
    d["macAddress"] = toPython(macText(holder.mac));
    d["protocolText"] = holder.protocol ? py::object(toPython(protocolText(*holder.protocol))) : py::none();
    d["deviceName"] = toPython(holder.name);
    d["ipAddress"] = holder.protocol ? py::object(toPython(ipText(holder.ip))) : py::none();
    d["arpInterface"] = toPython(holder.arpInterface);
    d["thisMachine"] = holder.thisMachine;
    return d;
}

} // namespace

Warnings warningsOfScans()
{
    Warnings warnings;
    for (const ScanLoss& loss : scanLosses())
        warnings.emplace_back("lost", scanLossText(loss));
    for (const ScanLoss& unanswered : unansweredDhcpQueries())
        warnings.emplace_back(
            "dhcp", LoadText(TextId::DhcpQueriesUnanswered).arg(unanswered.lost).arg(unanswered.adapter));
    return warnings;
}

py::list toPython(const Warnings& warnings)
{
    py::list list;
    for (const auto& [kind, text] : warnings)
        list.append(py::make_tuple(kind, toPython(text)));
    return list;
}

py::dict outcomeDict(const dravon::CommandOutcome& o)
{
    py::dict d;
    d["exit_code"] = o.exitCode;
    d["interrupted"] = o.interrupted;
    d["result"] = toPython(o.result);
    py::list messages;
    for (const QString& m : o.messages)
        messages.append(toPython(m));
    d["messages"] = messages;
    py::list said;
    for (const QString& w : o.warnings)
        said.append(toPython(w));
    d["warning_messages"] = said;
    d["device_result"] = o.deviceResult ? py::object(py::int_(*o.deviceResult)) : py::none();
    py::list candidates;
    for (const ListedDevice& c : o.candidates)
        candidates.append(toPython(face::toJson(c)));
    d["candidates"] = candidates;
    py::list holders;
    for (const ValueHolder& h : o.holders)
        holders.append(holderDict(h));
    d["holders"] = holders;
    py::list notSeen;
    for (const ProtocolTraits& p : kProtocols)
        if (o.notSeen & p.usedBit)
            notSeen.append(toPython(protocolText(p.protocol)));
    d["not_seen"] = notSeen;
    d["document"] = o.document ? py::object(toPython(*o.document)) : py::none();
    py::list changes;
    for (const face::ChangeOutcome& c : o.changes)
        changes.append(toPython(face::toJson(c)));
    d["changes"] = changes;
    return d;
}

} // namespace dravon::python
