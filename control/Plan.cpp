#include "control/Plan.h"

#include "control/FaceText.h"
#include "control/PlanInternal.h"
#include "core/AddressRules.h"
#include "core/CEthernetBaseDevice.h"
#include "names/NameOfStation.h"
#include "names/StationNameText.h"
#include "strings/Language.h"

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>

namespace dravon::face
{

namespace detail
{

QString said(PlanMsg message)
{
    struct Row {
        PlanMsg id;
        const char16_t* english;
        const char16_t* german;
    };
    static const Row rows[] = {
        {PlanMsg::ConflictMac, u"lines %1 name the MAC address %2 more than once",
         u"die Zeilen %1 nennen die MAC-Adresse %2 mehrfach"},
        {PlanMsg::ConflictName, u"lines %1 give the name %2 to more than one device",
         u"die Zeilen %1 geben den Namen %2 mehr als einem Gerät"},
        {PlanMsg::ConflictIp, u"lines %1 give the IP address %2 to more than one device",
         u"die Zeilen %1 geben die IP-Adresse %2 mehr als einem Gerät"},
        {PlanMsg::Clash, u"%1: %2 would also be the %1 of %3", u"%1: %2 wäre auch der Wert %1 von %3"},
        {PlanMsg::NotSeen, u"the device did not answer the read-back",
         u"das Gerät hat auf das Nachlesen nicht geantwortet"},
        {PlanMsg::Shows, u"%1: planned %2, the device shows %3", u"%1: geplant %2, das Gerät zeigt %3"},
        {PlanMsg::Line, u"Line", u"Zeile"},
        {PlanMsg::Mac, u"MAC Address", u"MAC-Adresse"},
        {PlanMsg::Protocol, u"Protocol", u"Protokoll"},
        {PlanMsg::Result, u"Result", u"Ergebnis"},
        {PlanMsg::Details, u"Details", u"Einzelheiten"},
        {PlanMsg::Field, u"Field", u"Feld"},
        {PlanMsg::Current, u"Current", u"Aktuell"},
        {PlanMsg::Planned, u"Planned", u"Geplant"},
        {PlanMsg::NotScanJson, u"not the output of 'dravon scan -f json': %1",
         u"keine Ausgabe von 'dravon scan -f json': %1"},
        {PlanMsg::NoDifferences, u"no differences", u"keine Unterschiede"},
        {PlanMsg::Differences, u"%1 new, %2 missing, %3 changed, %4 now shared",
         u"%1 neu, %2 fehlend, %3 geändert, %4 jetzt mehrfach vergeben"},
        {PlanMsg::Refused, u"the plan is refused; nothing was sent",
         u"der Plan wird abgelehnt; nichts wurde gesendet"},
        {PlanMsg::RemoveAlone, u"remove takes the whole address away; leave mask and gateway empty",
         u"remove nimmt die ganze Adresse weg; bitte mask und gateway leer lassen"},
        {PlanMsg::ValueUnknown, u"the device's answer did not carry its %1; give one in the plan",
         u"die Antwort des Geräts enthielt kein %1; bitte eines im Plan angeben"},
    };
    const bool german = isGerman();
    for (const Row& r : rows)
        if (r.id == message)
            return QString::fromUtf16(german ? r.german : r.english);
    return {};
}

// A name as a key of what goes on the wire: "förderband" and its ASCII form are one name, the
// raw bytes of another form another. A text that stands for no bytes keys as itself, apart.
QString wireName(const QString& name)
{
    if (const auto wire = stationNameOnWire(name))
        return QString::fromLatin1(wire->data(), static_cast<qsizetype>(wire->size()));
    return QChar(0xFFFF) + name;
}

// Aligned columns; the last cell of a line is not padded.
QString aligned(const QList<QStringList>& rows)
{
    std::vector<qsizetype> widths;
    for (const QStringList& r : rows)
        for (qsizetype c = 0; c + 1 < r.size(); ++c) {
            if (widths.size() <= static_cast<size_t>(c))
                widths.resize(static_cast<size_t>(c) + 1, 0);
            widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], r[c].size());
        }
    QString out;
    for (const QStringList& r : rows) {
        QString line;
        for (qsizetype c = 0; c < r.size(); ++c)
            line += c + 1 < r.size() ? r[c].leftJustified(widths[static_cast<size_t>(c)] + 2) : r[c];
        out += line.trimmed() + QLatin1Char('\n');
    }
    return out;
}

// A value as a table shows it: "-" for none, a device's own text escaped.
QString shown(const QString& value)
{
    return value.isEmpty() ? QStringLiteral("-") : escaped(value);
}

} // namespace detail

namespace
{

// A value as the device's answer carried it, "?" where it did not.
QString knownText(uint32_t value, bool known)
{
    return known ? ipText(value) : QString::fromUtf16(kUnknownValueText);
}

QString lineList(const std::vector<int>& lines)
{
    QStringList list;
    for (const int l : lines)
        list << QString::number(l);
    return list.join(QStringLiteral(", "));
}

// Which planned address values differ from what the device has; one the device's answer did
// not carry differs from anything.
struct AddressDiff {
    bool ip = false;
    bool mask = false;
    bool gateway = false;
    bool changes = false; // the row changes the address at all
};

AddressDiff addressDiff(const PlanRow& row, const ListedDevice& device)
{
    AddressDiff d;
    d.ip = row.ip && (!device.ipKnown() || *row.ip != device.ipAddress || device.ipFromDhcp);
    d.mask = row.mask && (!device.maskKnown() || *row.mask != device.subnetMask);
    d.gateway = row.gateway && (!device.gatewayKnown() || *row.gateway != device.gateway);
    const bool hasNoAddress = device.addressKnown == KnownAddress && device.ipAddress == 0 &&
                              device.subnetMask == 0 && device.gateway == 0 && !device.ipFromDhcp;
    d.changes = row.removeAddress ? !hasNoAddress : d.ip || d.mask || d.gateway;
    return d;
}

// The first reason a row is refused; later ones add nothing.
struct FirstRefusal {
    QString why;
    void operator()(const QString& reason)
    {
        if (why.isEmpty())
            why = reason;
    }
};

// The new address of a row that changes one (not removes it), with its changes and refusals.
void planAddress(const PlanRow& row, const ListedDevice& device, const AddressDiff& diff,
                 const QString& currentIp, RowWork& w, FirstRefusal& refuse)
{
    const bool dcp = device.protocol == Protocol::Dcp;
    const bool v1 = device.protocol == Protocol::Vintrel;
    const Address a{row.ip.value_or(device.ipAddress), row.mask.value_or(device.subnetMask),
                    row.gateway.value_or(device.gateway)};
    if (v1 && a.gateway != device.gateway)
        refuse(QStringLiteral("gateway: ") + text(Msg::V1NoGateway));
    if (diff.ip)
        w.changes.push_back({QStringLiteral("ip"), currentIp, ipText(a.ip)});
    if (diff.mask)
        w.changes.push_back(
            {QStringLiteral("mask"), knownText(device.subnetMask, device.maskKnown()), ipText(a.mask)});
    if (diff.gateway)
        w.changes.push_back(
            {QStringLiteral("gateway"), knownText(device.gateway, device.gatewayKnown()), ipText(a.gateway)});
    if (!dcp && !v1)
        refuse(QStringLiteral("ip: ") + text(Msg::NotOffered).arg(protocolText(device.protocol)));
    if (v1 && row.temporary)
        refuse(QStringLiteral("temporary: ") + text(Msg::V1NoTemporary));
    // What the plan leaves to the device goes out as the device has it: nothing is sent on
    // behalf of a value its answer did not carry.
    for (const auto& [field, planned, known] :
         {std::tuple{"ip", row.ip.has_value(), device.ipKnown()},
          std::tuple{"mask", row.mask.has_value(), device.maskKnown()},
          std::tuple{"gateway", row.gateway.has_value(), device.gatewayKnown()}})
        if (!planned && !known)
            refuse(QLatin1String(field) + QStringLiteral(": ") +
                   detail::said(detail::PlanMsg::ValueUnknown).arg(QLatin1String(field)));
    const AddressProblem p = checkAddress(a.ip, a.mask, v1 ? 0 : a.gateway);
    const bool gatewayProblem =
        p == AddressProblem::GatewayOutsideSubnet || p == AddressProblem::GatewayNotAHost;
    if (gatewayProblem && !row.gateway)
        refuse(QStringLiteral("gateway: ") + text(Msg::KeptGatewayOutsideSubnet).arg(ipText(a.gateway)));
    else if (p != AddressProblem::None)
        refuse(addressProblemCellText(p, a.ip, a.mask, a.gateway));
    w.setAddress = a;
}

} // namespace

bool sameName(const QString& a, const QString& b)
{
    return a == b || detail::wireName(a) == detail::wireName(b);
}

std::vector<ChangeOutcome> plannedOutcomes(const std::vector<FieldChange>& changes)
{
    const auto any = [&](auto pred) { return std::any_of(changes.begin(), changes.end(), pred); };
    std::vector<ChangeOutcome> outcomes;
    if (any([](const FieldChange& c) { return c.field == QLatin1String("name"); }))
        outcomes.push_back({QStringLiteral("name"), ChangeOutcome::Kind::NotSent, {}});
    if (any([](const FieldChange& c) { return c.field != QLatin1String("name"); }))
        outcomes.push_back({QStringLiteral("address"), ChangeOutcome::Kind::NotSent, {}});
    return outcomes;
}

std::vector<PlanConflict> findConflicts(const std::vector<PlanRow>& rows)
{
    std::map<QString, std::vector<int>> macs;
    std::map<QString, std::pair<QString, std::vector<int>>> names; // by the wire form: as written, lines
    std::map<uint32_t, std::vector<int>> ips;
    for (const PlanRow& r : rows) {
        macs[r.macText()].push_back(r.line);
        if (r.name) {
            auto& [written, lines] = names[detail::wireName(*r.name)];
            if (lines.empty())
                written = *r.name;
            lines.push_back(r.line);
        }
        // Taking the address away from several devices is no conflict.
        if (r.ip && *r.ip != 0 && !r.removeAddress)
            ips[*r.ip].push_back(r.line);
    }
    std::vector<PlanConflict> conflicts;
    for (const auto& [mac, lines] : macs)
        if (lines.size() > 1)
            conflicts.push_back({PlanConflict::Kind::Mac, mac, lines});
    for (const auto& [wire, name] : names)
        if (name.second.size() > 1)
            conflicts.push_back({PlanConflict::Kind::Name, name.first, name.second});
    for (const auto& [ip, lines] : ips)
        if (lines.size() > 1)
            conflicts.push_back({PlanConflict::Kind::Ip, ipText(ip), lines});
    return conflicts;
}

QString conflictText(const PlanConflict& c)
{
    const detail::PlanMsg id = c.kind == PlanConflict::Kind::Mac    ? detail::PlanMsg::ConflictMac
                               : c.kind == PlanConflict::Kind::Name ? detail::PlanMsg::ConflictName
                                                                    : detail::PlanMsg::ConflictIp;
    return detail::said(id).arg(lineList(c.lines), c.value);
}

QStringList planRefusal(const QString& fileName, const PlanFile& plan)
{
    if (plan.error)
        return {planFileErrorText(fileName, *plan.error)};
    // A plan without a row would scan and send nothing: most likely not the file meant.
    if (plan.rows.empty())
        return {planFileErrorText(fileName, PlanFileError{PlanFileError::Kind::NoRows, 0, {}, {}})};
    QStringList lines;
    for (const PlanConflict& c : findConflicts(plan.rows))
        lines << QStringLiteral("%1: %2").arg(fileName, conflictText(c));
    if (!lines.isEmpty())
        lines << detail::said(detail::PlanMsg::Refused);
    return lines;
}

QString checkRow(const PlanRow& row)
{
    if (row.removeAddress && (row.mask || row.gateway))
        return QStringLiteral("ip: ") + detail::said(detail::PlanMsg::RemoveAlone);
    if (row.name) {
        std::string ace;
        if (const int code = CheckNameOfStation(*row.name, ace); code != NameOfStationCode::Accepted)
            return QStringLiteral("name: ") + nameRuleText(code, *row.name);
    }
    if (row.ip && row.mask) {
        // Without a gateway in the plan the device's own is checked once it is known.
        const Address a{*row.ip, *row.mask, row.gateway.value_or(0)};
        if (const AddressProblem p = checkAddress(a.ip, a.mask, a.gateway); p != AddressProblem::None)
            return addressProblemCellText(p, a.ip, a.mask, a.gateway);
    }
    return {};
}

RowWork planRow(const PlanRow& row, const ListedDevice& device)
{
    RowWork w;
    const bool dcp = device.protocol == Protocol::Dcp;
    const bool v1 = device.protocol == Protocol::Vintrel;
    const AddressDiff diff = addressDiff(row, device);
    // A cell that equals what the device has changes nothing and is not judged: a template
    // applied as written sends nothing, whatever names and masks the devices came with.
    PlanRow judged = row;
    if (row.name && sameName(*row.name, device.deviceName))
        judged.name.reset();
    if (!diff.changes) {
        judged.ip.reset();
        judged.mask.reset();
        judged.gateway.reset();
        judged.removeAddress = false;
    }
    FirstRefusal refuse{checkRow(judged)};
    if (row.name && !sameName(*row.name, device.deviceName)) {
        w.changes.push_back({QStringLiteral("name"), device.deviceName, *row.name});
        if (!dcp)
            refuse(QStringLiteral("name: ") + text(Msg::NotOffered).arg(protocolText(device.protocol)));
        w.setName = *row.name;
    }
    const QString currentIp = knownText(device.ipAddress, device.ipKnown()) +
                              (device.ipFromDhcp ? QStringLiteral(" (DHCP)") : QString());
    if (row.removeAddress && diff.changes) {
        // The whole address goes, as one deliberate change; V1 devices always hold one.
        w.changes.push_back({QStringLiteral("ip"), currentIp, QString::fromUtf16(kRemoveAddressWord)});
        if (v1)
            refuse(QStringLiteral("ip: ") + text(Msg::V1NoRemove));
        else if (!dcp)
            refuse(QStringLiteral("ip: ") + text(Msg::NotOffered).arg(protocolText(device.protocol)));
        w.setAddress = Address{0, 0, 0};
    } else if (diff.changes) {
        planAddress(row, device, diff, currentIp, w, refuse);
    }
    if (!refuse.why.isEmpty()) {
        w.refusal = refuse.why;
        w.setName.reset();
        w.setAddress.reset();
    }
    return w;
}

const ListedDevice* findDevice(const std::vector<ListedDevice>& devices, const MacAddress& mac)
{
    const ListedDevice* found = nullptr;
    for (const ListedDevice& d : devices) {
        if (d.macAddress != mac)
            continue;
        if (!found || (d.protocol == Protocol::Dcp && found->protocol != Protocol::Dcp))
            found = &d;
    }
    return found;
}

void refuseClashes(const std::vector<PlanRow>& rows, const std::vector<const ListedDevice*>& devices,
                   const std::vector<ListedDevice>& scanned, std::vector<RowWork>& works)
{
    // Every device's name (in its wire form) and address once the plan has run, by MAC; looked
    // up by value, since a plan of thousands of rows would otherwise compare every row with
    // every device.
    std::map<QString, std::pair<QString, uint32_t>> before;
    for (const ListedDevice& d : scanned) {
        const QString mac = d.macText();
        if (before.contains(mac))
            continue;
        const ListedDevice* chosen = findDevice(scanned, d.macAddress);
        before[mac] = {detail::wireName(chosen->deviceName), chosen->ipAddress};
    }
    std::vector<QString> plannedName(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (works[i].setName)
            plannedName[i] = detail::wireName(*works[i].setName);

    for (bool again = true; again;) {
        again = false;
        auto after = before;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (!devices[i] || !works[i].refusal.isEmpty())
                continue;
            auto& state = after[rows[i].macText()];
            if (works[i].setName)
                state.first = plannedName[i];
            if (works[i].setAddress)
                state.second = works[i].setAddress->ip;
        }
        // The MACs holding each value, in MAC order.
        std::unordered_map<QString, std::vector<const QString*>> byName;
        std::unordered_map<uint32_t, std::vector<const QString*>> byIp;
        for (const auto& [mac, state] : after) {
            if (!state.first.isEmpty())
                byName[state.first].push_back(&mac);
            byIp[state.second].push_back(&mac);
        }
        const auto firstOther = [](const auto& holders, const QString& mac) -> const QString* {
            if (holders == nullptr)
                return nullptr;
            for (const QString* other : *holders)
                if (*other != mac)
                    return other;
            return nullptr;
        };
        for (size_t i = 0; i < rows.size(); ++i) {
            RowWork& w = works[i];
            if (!devices[i] || !w.refusal.isEmpty())
                continue;
            const QString mac = rows[i].macText();
            const auto name = w.setName ? byName.find(plannedName[i]) : byName.end();
            const QString* nameHolder = firstOther(name == byName.end() ? nullptr : &name->second, mac);
            const QString* ipHolder = nullptr;
            if (w.setAddress && w.setAddress->ip != 0 && w.setAddress->ip != devices[i]->ipAddress) {
                const auto ip = byIp.find(w.setAddress->ip);
                ipHolder = firstOther(ip == byIp.end() ? nullptr : &ip->second, mac);
            }
            // The first device in MAC order that clashes; by name before by address.
            if (nameHolder && (!ipHolder || *nameHolder <= *ipHolder))
                w.refusal =
                    detail::said(detail::PlanMsg::Clash).arg(QStringLiteral("name"), *w.setName, *nameHolder);
            else if (ipHolder)
                w.refusal = detail::said(detail::PlanMsg::Clash)
                                .arg(QStringLiteral("ip"), ipText(w.setAddress->ip), *ipHolder);
            if (!w.refusal.isEmpty()) {
                w.setName.reset();
                w.setAddress.reset();
                again = true;
            }
        }
    }
}

std::vector<Mismatch> verifyRow(const PlanRow& row, const RowWork& work, const ListedDevice* rescanned)
{
    if (!rescanned)
        return {{QString(), QString(), detail::said(detail::PlanMsg::NotSeen)}};
    std::vector<Mismatch> found;
    if (row.name && !sameName(*row.name, rescanned->deviceName))
        found.push_back({QStringLiteral("name"), *row.name, rescanned->deviceName});
    if (work.setAddress) {
        const Address& a = *work.setAddress;
        const ListedDevice& d = *rescanned;
        if (a.ip != d.ipAddress || !d.ipKnown())
            found.push_back({QStringLiteral("ip"), ipText(a.ip), knownText(d.ipAddress, d.ipKnown())});
        if (a.mask != d.subnetMask || !d.maskKnown())
            found.push_back({QStringLiteral("mask"), ipText(a.mask), knownText(d.subnetMask, d.maskKnown())});
        if (d.protocol == Protocol::Dcp && (a.gateway != d.gateway || !d.gatewayKnown()))
            found.push_back(
                {QStringLiteral("gateway"), ipText(a.gateway), knownText(d.gateway, d.gatewayKnown())});
    }
    return found;
}

} // namespace dravon::face
