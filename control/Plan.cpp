#include "control/Plan.h"

#include "control/FaceText.h"
#include "core/AddressRules.h"
#include "core/CEthernetBaseDevice.h"
#include "names/NameOfStation.h"
#include "names/StationNameText.h"
#include "strings/Language.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>

namespace dravon::face
{

namespace
{

enum class PlanMsg {
    ConflictMac,
    ConflictName,
    ConflictIp,
    Clash,
    NotSeen,
    Shows,
    Line,
    Mac,
    Protocol,
    Result,
    Details,
    Field,
    Current,
    Planned,
    NotScanJson,
    NoDifferences,
    Differences,
    Refused,
    RemoveAlone,
    ValueUnknown,
};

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

int severity(int exitCode)
{
    // Worst first: what the devices show now differs from the plan, a name or address is held
    // twice, a device refused, a device was silent, a device could not be seen, a device was
    // absent, a row broke a rule. Not seen for lost answers ranks with not seen.
    static const int order[] = {ExitPlanMismatch, ExitConflict,    ExitDeviceError, ExitTimeout,
                                ExitIncomplete,   ExitUnavailable, ExitNotFound,    ExitUsage};
    constexpr int n = static_cast<int>(std::size(order));
    for (int i = 0; i < n; ++i)
        if (order[i] == exitCode)
            return n - i;
    return exitCode == 0 ? 0 : n + 1;
}

} // namespace

bool sameName(const QString& a, const QString& b)
{
    return a == b || wireName(a) == wireName(b);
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
            auto& [written, lines] = names[wireName(*r.name)];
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
    const PlanMsg id = c.kind == PlanConflict::Kind::Mac    ? PlanMsg::ConflictMac
                       : c.kind == PlanConflict::Kind::Name ? PlanMsg::ConflictName
                                                            : PlanMsg::ConflictIp;
    return said(id).arg(lineList(c.lines), c.value);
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
        lines << said(PlanMsg::Refused);
    return lines;
}

QString checkRow(const PlanRow& row)
{
    if (row.removeAddress && (row.mask || row.gateway))
        return QStringLiteral("ip: ") + said(PlanMsg::RemoveAlone);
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
    // Which planned values differ from what the device has; one the device's answer did not
    // carry differs from anything.
    const bool ipDiffers = row.ip && (!device.ipKnown() || *row.ip != device.ipAddress || device.ipFromDhcp);
    const bool maskDiffers = row.mask && (!device.maskKnown() || *row.mask != device.subnetMask);
    const bool gatewayDiffers = row.gateway && (!device.gatewayKnown() || *row.gateway != device.gateway);
    const bool hasNoAddress = device.addressKnown == KnownAddress && device.ipAddress == 0 &&
                              device.subnetMask == 0 && device.gateway == 0 && !device.ipFromDhcp;
    const bool addressChanges =
        row.removeAddress ? !hasNoAddress : ipDiffers || maskDiffers || gatewayDiffers;
    // A cell that equals what the device has changes nothing and is not judged: a template
    // applied as written sends nothing, whatever names and masks the devices came with.
    PlanRow judged = row;
    if (row.name && sameName(*row.name, device.deviceName))
        judged.name.reset();
    if (!addressChanges) {
        judged.ip.reset();
        judged.mask.reset();
        judged.gateway.reset();
        judged.removeAddress = false;
    }
    QString refusal = checkRow(judged);
    const auto refuse = [&](const QString& why) {
        if (refusal.isEmpty())
            refusal = why;
    };
    if (row.name && !sameName(*row.name, device.deviceName)) {
        w.changes.push_back({QStringLiteral("name"), device.deviceName, *row.name});
        if (!dcp)
            refuse(QStringLiteral("name: ") + text(Msg::NotOffered).arg(protocolText(device.protocol)));
        w.setName = *row.name;
    }
    const QString currentIp = knownText(device.ipAddress, device.ipKnown()) +
                              (device.ipFromDhcp ? QStringLiteral(" (DHCP)") : QString());
    if (row.removeAddress && addressChanges) {
        // The whole address goes, as one deliberate change; V1 devices always hold one.
        w.changes.push_back({QStringLiteral("ip"), currentIp, QString::fromUtf16(kRemoveAddressWord)});
        if (v1)
            refuse(QStringLiteral("ip: ") + text(Msg::V1NoRemove));
        else if (!dcp)
            refuse(QStringLiteral("ip: ") + text(Msg::NotOffered).arg(protocolText(device.protocol)));
        w.setAddress = Address{0, 0, 0};
    } else if (addressChanges) {
        const Address a{row.ip.value_or(device.ipAddress), row.mask.value_or(device.subnetMask),
                        row.gateway.value_or(device.gateway)};
        if (v1 && a.gateway != device.gateway)
            refuse(QStringLiteral("gateway: ") + text(Msg::V1NoGateway));
        if (ipDiffers)
            w.changes.push_back({QStringLiteral("ip"), currentIp, ipText(a.ip)});
        if (maskDiffers)
            w.changes.push_back(
                {QStringLiteral("mask"), knownText(device.subnetMask, device.maskKnown()), ipText(a.mask)});
        if (gatewayDiffers)
            w.changes.push_back({QStringLiteral("gateway"), knownText(device.gateway, device.gatewayKnown()),
                                 ipText(a.gateway)});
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
                       said(PlanMsg::ValueUnknown).arg(QLatin1String(field)));
        const AddressProblem p = checkAddress(a.ip, a.mask, v1 ? 0 : a.gateway);
        const bool gatewayProblem =
            p == AddressProblem::GatewayOutsideSubnet || p == AddressProblem::GatewayNotAHost;
        if (gatewayProblem && !row.gateway)
            refuse(QStringLiteral("gateway: ") + text(Msg::KeptGatewayOutsideSubnet).arg(ipText(a.gateway)));
        else if (p != AddressProblem::None)
            refuse(addressProblemCellText(p, a.ip, a.mask, a.gateway));
        w.setAddress = a;
    }
    if (!refusal.isEmpty()) {
        w.refusal = refusal;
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
        before[mac] = {wireName(chosen->deviceName), chosen->ipAddress};
    }
    std::vector<QString> plannedName(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
        if (works[i].setName)
            plannedName[i] = wireName(*works[i].setName);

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
                w.refusal = said(PlanMsg::Clash).arg(QStringLiteral("name"), *w.setName, *nameHolder);
            else if (ipHolder)
                w.refusal =
                    said(PlanMsg::Clash).arg(QStringLiteral("ip"), ipText(w.setAddress->ip), *ipHolder);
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
        return {{QString(), QString(), said(PlanMsg::NotSeen)}};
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

QString resultName(RowResult::Kind kind)
{
    switch (kind) {
    case RowResult::Kind::Ok:
        return QStringLiteral("ok");
    case RowResult::Kind::Unchanged:
        return QStringLiteral("unchanged");
    case RowResult::Kind::Change:
        return QStringLiteral("change");
    case RowResult::Kind::Failed:
        return QStringLiteral("failed");
    case RowResult::Kind::NotFound:
        return QStringLiteral("not found");
    case RowResult::Kind::NotSeen:
        return QStringLiteral("not seen");
    case RowResult::Kind::Done:
        return QStringLiteral("done");
    case RowResult::Kind::Unknown:
        return QStringLiteral("unknown");
    case RowResult::Kind::NotAttempted:
        return QStringLiteral("not attempted");
    case RowResult::Kind::Mismatch:
        return QStringLiteral("mismatch");
    }
    return {};
}

QString resultWord(RowResult::Kind kind)
{
    if (!isGerman())
        return resultName(kind);
    switch (kind) {
    case RowResult::Kind::Ok:
        return QStringLiteral("ok");
    case RowResult::Kind::Unchanged:
        return QStringLiteral("unverändert");
    case RowResult::Kind::Change:
        return QStringLiteral("Änderung");
    case RowResult::Kind::Failed:
        return QStringLiteral("gescheitert");
    case RowResult::Kind::NotFound:
        return QStringLiteral("nicht gefunden");
    case RowResult::Kind::NotSeen:
        return QStringLiteral("nicht gesehen");
    case RowResult::Kind::Mismatch:
        return QStringLiteral("abweichend");
    case RowResult::Kind::Done:
        return QStringLiteral("erledigt");
    case RowResult::Kind::Unknown:
        return QStringLiteral("unbekannt");
    case RowResult::Kind::NotAttempted:
        return QStringLiteral("nicht versucht");
    }
    return {};
}

int worstExitCode(const std::vector<RowResult>& results)
{
    int worst = ExitOk;
    for (const RowResult& r : results)
        if (severity(r.exitCode) > severity(worst))
            worst = r.exitCode;
    return worst;
}

QString formatResultsTable(const std::vector<RowResult>& results, bool dryRun)
{
    QList<QStringList> rows;
    if (dryRun) {
        rows.append({said(PlanMsg::Line), said(PlanMsg::Mac), said(PlanMsg::Protocol), said(PlanMsg::Result),
                     said(PlanMsg::Field), said(PlanMsg::Current), said(PlanMsg::Planned)});
    } else {
        rows.append({said(PlanMsg::Line), said(PlanMsg::Mac), said(PlanMsg::Protocol), said(PlanMsg::Result),
                     said(PlanMsg::Details)});
    }
    for (const RowResult& r : results) {
        const QStringList head = {QString::number(r.line), r.mac, shown(protocolText(r.protocol)),
                                  resultWord(r.kind)};
        if (dryRun && r.kind == RowResult::Kind::Change) {
            for (const FieldChange& c : r.changes)
                rows.append(head + QStringList{c.field, shown(c.current), shown(c.planned)});
            continue;
        }
        QStringList details;
        const bool sent = std::any_of(r.outcomes.begin(), r.outcomes.end(), [](const ChangeOutcome& o) {
            return o.kind != ChangeOutcome::Kind::NotSent;
        });
        const auto changeText = [](const FieldChange& c) {
            return QStringLiteral("%1 %2 -> %3").arg(c.field, shown(c.current), shown(c.planned));
        };
        if (r.kind == RowResult::Kind::Ok) {
            QStringList parts;
            for (const FieldChange& c : r.changes)
                parts << changeText(c);
            details << parts.join(QStringLiteral(", "));
        } else if (sent || r.kind == RowResult::Kind::Done || r.kind == RowResult::Kind::Unknown) {
            // Each request's changes with what the device took of them.
            QStringList requests;
            for (const ChangeOutcome& o : r.outcomes) {
                QStringList parts;
                for (const FieldChange& c : r.changes)
                    if ((c.field == QLatin1String("name")) == (o.change == QLatin1String("name")))
                        parts << changeText(c);
                requests << parts.join(QStringLiteral(", ")) + QStringLiteral(": ") + changeOutcomeText(o);
            }
            details << requests.join(QStringLiteral("; "));
        }
        if (r.kind == RowResult::Kind::Failed || r.kind == RowResult::Kind::NotSeen ||
            r.kind == RowResult::Kind::Unknown || (r.kind == RowResult::Kind::Done && !r.error.isEmpty()))
            if (!r.error.isEmpty())
                details << r.error;
        if (r.kind == RowResult::Kind::Mismatch) {
            QStringList parts;
            for (const Mismatch& m : r.mismatches)
                parts << (m.field.isEmpty()
                              ? m.actual
                              : said(PlanMsg::Shows).arg(m.field, shown(m.planned), shown(m.actual)));
            details << parts.join(QStringLiteral(", "));
        }
        rows.append(head + QStringList{details.join(QStringLiteral("; "))});
    }
    return aligned(rows);
}

QJsonObject toJson(const RowResult& r)
{
    QJsonArray changes, mismatches, outcomes;
    for (const FieldChange& c : r.changes)
        changes.append(QJsonObject{{"field", c.field}, {"current", c.current}, {"planned", c.planned}});
    for (const ChangeOutcome& o : r.outcomes)
        outcomes.append(toJson(o));
    for (const Mismatch& m : r.mismatches)
        mismatches.append(QJsonObject{{"field", m.field}, {"planned", m.planned}, {"actual", m.actual}});
    return QJsonObject{
        {"line", r.line},
        {"macAddress", r.mac},
        {"protocol", protocolText(r.protocol)},
        {"result", resultName(r.kind)},
        {"changes", changes},
        {"mismatches", mismatches},
        {"outcomes", outcomes},
        {"error", r.error},
        {"code", r.code ? QJsonValue(static_cast<qint64>(*r.code)) : QJsonValue()},
        {"exitCode", r.exitCode},
    };
}

QString formatResultsJson(const std::vector<RowResult>& results)
{
    QJsonArray array;
    for (const RowResult& r : results)
        array.append(toJson(r));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

// ---- a saved scan against a fresh one ----------------------------------------------------

std::optional<std::vector<ListedDevice>> parseScanJson(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    const auto fail = [&](const QString& why) {
        if (error)
            *error = said(PlanMsg::NotScanJson).arg(why);
        return std::nullopt;
    };
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!document.isArray())
        return fail(QStringLiteral("no array"));
    return readScanJson(document.array(), error);
}

std::optional<std::vector<ListedDevice>> readScanJson(const QJsonArray& array, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = said(PlanMsg::NotScanJson).arg(why);
        return std::nullopt;
    };
    std::vector<ListedDevice> devices;
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        const auto mac = parseMac(o.value(QLatin1String("macAddress")).toString());
        if (!v.isObject() || !mac)
            return fail(QStringLiteral("element %1 has no macAddress").arg(devices.size() + 1));
        ListedDevice d;
        d.index = static_cast<uint32_t>(devices.size());
        d.macAddress = *mac;
        d.deviceType = o.value(QLatin1String("deviceType")).toString();
        d.deviceName = o.value(QLatin1String("deviceName")).toString();
        // null: the device's answer did not carry it.
        d.addressKnown = 0;
        const auto address = [&](const char* key, uint8_t known) {
            const QJsonValue value = o.value(QLatin1String(key));
            if (!value.isNull())
                d.addressKnown |= known;
            return parseIpv4(value.toString()).value_or(0);
        };
        d.ipAddress = address("ipAddress", KnownIp);
        d.subnetMask = address("subnetMask", KnownMask);
        d.gateway = address("gateway", KnownGateway);
        const auto protocol = protocolOfText(o.value(QLatin1String("protocolText")).toString());
        if (!protocol)
            return fail(
                QStringLiteral("element %1 has no protocolText of a protocol").arg(devices.size() + 1));
        d.protocol = *protocol;
        d.dhcpMode = o.value(QLatin1String("dhcpMode")).toInt(-1);
        d.clientId = o.value(QLatin1String("clientId")).toString();
        const auto role = roleBitsOfText(o.value(QLatin1String("deviceRole")).toString());
        if (!role)
            return fail(
                QStringLiteral("element %1 has a deviceRole of no known roles").arg(devices.size() + 1));
        d.deviceRole = *role;
        d.deviceID = o.value(QLatin1String("deviceID")).toString();
        d.vendorID = o.value(QLatin1String("vendorID")).toString();
        devices.push_back(std::move(d));
    }
    return devices;
}

ScanDiff diffScans(const std::vector<ListedDevice>& before, const std::vector<ListedDevice>& after)
{
    // One device answering over two protocols is two rows of a scan, each compared on its own.
    const auto keyed = [](const std::vector<ListedDevice>& list) {
        std::map<std::pair<QString, Protocol>, const ListedDevice*> map;
        for (const ListedDevice& d : list)
            map.emplace(std::pair{d.macText(), d.protocol}, &d);
        return map;
    };
    const auto was = keyed(before);
    const auto now = keyed(after);
    ScanDiff diff;
    static const char* const fields[] = {"deviceName", "ipAddress", "subnetMask", "gateway",  "deviceType",
                                         "dhcpMode",   "clientId",  "deviceRole", "deviceID", "vendorID"};
    const auto valueText = [](const QJsonValue& v) {
        return v.isNull()     ? QString::fromUtf16(kUnknownValueText)
               : v.isString() ? v.toString()
                              : QString::number(v.toInt());
    };
    for (const auto& [key, d] : now) {
        const auto old = was.find(key);
        if (old == was.end()) {
            diff.added.push_back(*d);
            continue;
        }
        const QJsonObject a = toJson(*old->second), b = toJson(*d);
        // A DHCP mode of -1 is one the device did not tell this time (its query went
        // unanswered): unknown, not changed.
        const bool dhcpUnknown = d->dhcpMode == -1;
        // So is an address that one of the two answers did not carry (null).
        for (const char* field : fields)
            if (!(dhcpUnknown && (qstrcmp(field, "dhcpMode") == 0 || qstrcmp(field, "clientId") == 0)) &&
                !a.value(QLatin1String(field)).isNull() && !b.value(QLatin1String(field)).isNull() &&
                a.value(QLatin1String(field)) != b.value(QLatin1String(field)))
                diff.changed.push_back({d->macText(), d->protocol, QLatin1String(field),
                                        valueText(a.value(QLatin1String(field))),
                                        valueText(b.value(QLatin1String(field)))});
    }
    for (const auto& [key, d] : was)
        if (!now.contains(key))
            diff.missing.push_back(*d);

    // Which MACs hold each name and each address.
    using Holders = std::map<std::pair<QString, QString>, std::set<QString>>;
    const auto holders = [](const std::vector<ListedDevice>& list) {
        Holders h;
        for (const ListedDevice& d : list) {
            if (!d.deviceName.isEmpty())
                h[{QStringLiteral("deviceName"), d.deviceName}].insert(d.macText());
            if (d.ipAddress != 0)
                h[{QStringLiteral("ipAddress"), ipText(d.ipAddress)}].insert(d.macText());
        }
        return h;
    };
    const Holders then = holders(before);
    for (const auto& [value, macs] : holders(after)) {
        if (macs.size() < 2)
            continue;
        // Shared before by at least these devices: fewer holders is nothing new.
        const auto old = then.find(value);
        if (old != then.end() &&
            std::includes(old->second.begin(), old->second.end(), macs.begin(), macs.end()))
            continue;
        ScanDiff::Shared s{value.first, value.second, {}};
        for (const QString& m : macs)
            s.macs << m;
        diff.shared.push_back(s);
    }
    return diff;
}

std::vector<ScanDiff::Shared> findShared(const std::vector<ListedDevice>& devices)
{
    // A Name of Station is compared in the form devices hold it.
    std::map<std::pair<QString, QString>, std::pair<QString, std::set<QString>>> holders;
    for (const ListedDevice& d : devices) {
        if (d.protocol == Protocol::Dcp && !d.deviceName.isEmpty()) {
            auto& [shownValue, macs] = holders[{QStringLiteral("deviceName"), wireName(d.deviceName)}];
            shownValue = d.deviceName;
            macs.insert(d.macText());
        }
        if (d.ipAddress != 0) {
            auto& [shownValue, macs] = holders[{QStringLiteral("ipAddress"), ipText(d.ipAddress)}];
            shownValue = ipText(d.ipAddress);
            macs.insert(d.macText());
        }
    }
    std::vector<ScanDiff::Shared> shared;
    for (const auto& [key, held] : holders) {
        if (held.second.size() < 2)
            continue;
        ScanDiff::Shared s{key.first, held.first, {}};
        for (const QString& m : held.second)
            s.macs << m;
        shared.push_back(s);
    }
    return shared;
}

QString formatDiffTable(const ScanDiff& diff)
{
    QList<QStringList> rows;
    for (const ListedDevice& d : diff.added)
        rows.append(
            {QStringLiteral("new"), d.macText(), protocolText(d.protocol), shown(d.deviceName), d.ipText()});
    for (const ListedDevice& d : diff.missing)
        rows.append({QStringLiteral("missing"), d.macText(), protocolText(d.protocol), shown(d.deviceName),
                     d.ipText()});
    for (const ScanDiff::Changed& c : diff.changed)
        rows.append({QStringLiteral("changed"), c.mac, protocolText(c.protocol), c.field,
                     QStringLiteral("%1 -> %2").arg(shown(c.before), shown(c.after))});
    for (const ScanDiff::Shared& s : diff.shared)
        rows.append({QStringLiteral("shared"), s.field, s.value, s.macs.join(QStringLiteral(", "))});
    return aligned(rows);
}

QString diffSummary(const ScanDiff& diff)
{
    if (diff.empty())
        return said(PlanMsg::NoDifferences);
    return said(PlanMsg::Differences)
        .arg(diff.added.size())
        .arg(diff.missing.size())
        .arg(diff.changed.size())
        .arg(diff.shared.size());
}

QString formatDiffJson(const ScanDiff& diff)
{
    QJsonArray added, missing, changed, shared;
    for (const ListedDevice& d : diff.added)
        added.append(toJson(d));
    for (const ListedDevice& d : diff.missing)
        missing.append(toJson(d));
    for (const ScanDiff::Changed& c : diff.changed)
        changed.append(QJsonObject{{"macAddress", c.mac},
                                   {"protocolText", protocolText(c.protocol)},
                                   {"field", c.field},
                                   {"before", c.before},
                                   {"after", c.after}});
    for (const ScanDiff::Shared& s : diff.shared)
        shared.append(QJsonObject{
            {"field", s.field}, {"value", s.value}, {"macAddresses", QJsonArray::fromStringList(s.macs)}});
    return QString::fromUtf8(
        QJsonDocument(
            QJsonObject{{"new", added}, {"missing", missing}, {"changed", changed}, {"shared", shared}})
            .toJson(QJsonDocument::Indented));
}

} // namespace dravon::face
