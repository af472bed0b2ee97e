// A saved scan read back and set against a fresh one. Apart from the plan's rules because it
// needs no plan: the command line compares any two scans.
#include "control/Plan.h"

#include "control/FaceText.h"
#include "control/PlanInternal.h"
#include "core/CEthernetBaseDevice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <map>
#include <set>

namespace dravon::face
{

// Checks the outer form of the bytes and leaves the elements to readScanJson. error may be null
// and is written only on failure. An empty array is a valid scan of no devices, not an error.
std::optional<std::vector<ListedDevice>> parseScanJson(const QByteArray& bytes, QString* error)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    const auto fail = [&](const QString& why) {
        if (error)
            *error = detail::said(detail::PlanMsg::NotScanJson).arg(why);
        return std::nullopt;
    };
    // Has to come before the array check: bytes that do not parse give a null document, which
    // would be refused as "no array" and lose the parser's reason.
    if (parseError.error != QJsonParseError::NoError)
        return fail(parseError.errorString());
    if (!document.isArray())
        return fail(QStringLiteral("no array"));
    return readScanJson(document.array(), error);
}

// All or nothing: the first element that cannot be read ends the call, and the devices read before
// it are dropped.
std::optional<std::vector<ListedDevice>> readScanJson(const QJsonArray& array, QString* error)
{
    const auto fail = [&](const QString& why) {
        if (error)
            *error = detail::said(detail::PlanMsg::NotScanJson).arg(why);
        return std::nullopt;
    };
    std::vector<ListedDevice> devices;
    for (const QJsonValue& v : array) {
        const QJsonObject o = v.toObject();
        const auto mac = parseMac(o.value(QLatin1String("macAddress")).toString());
        // toObject gives an empty object for an element of another type, so the lookup above does
        // no harm and both cases end here. Every earlier element was added to devices, so its size
        // plus one is the element's place counted from 1: with two read, the message names element
        // 3.
        if (!v.isObject() || !mac)
            return fail(QStringLiteral("element %1 has no macAddress").arg(devices.size() + 1));
        ListedDevice d;
        // The index is the place in the array, counted from 0; one stored in the file is not read.
        d.index = static_cast<uint32_t>(devices.size());
        d.macAddress = *mac;
        d.deviceType = o.value(QLatin1String("deviceType")).toString();
        d.deviceName = o.value(QLatin1String("deviceName")).toString();
        // null: the device's answer did not carry it.
        d.addressKnown = 0;
        // The number alone cannot tell a null from a real address of zero, since both give 0; the
        // bit in addressKnown does. A null gateway leaves gateway at 0 with KnownGateway clear.
        // The calls below add their bits one by one, so addressKnown has to be cleared before
        // them.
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
        // The protocol is half of the key diffScans matches rows by, so an element without a valid
        // one is refused and not given a default.
        if (!protocol)
            return fail(
                QStringLiteral("element %1 has no protocolText of a protocol").arg(devices.size() + 1));
        d.protocol = *protocol;
        // A missing mode, or one that is no number, becomes -1, the value diffScans takes as not
        // told.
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

// Matches the rows of both scans by MAC and protocol: a key only in after is added, one only in
// before is missing, and one in both is compared field by field. The maps hold pointers into the
// two lists, while the result gets copies. Added, changed and missing come out ordered by MAC text
// and then protocol, whatever order the lists had.
ScanDiff diffScans(const std::vector<ListedDevice>& before, const std::vector<ListedDevice>& after)
{
    // One device answering over two protocols is two rows of a scan, each compared on its own.
    const auto keyed = [](const std::vector<ListedDevice>& list) {
        std::map<std::pair<QString, Protocol>, const ListedDevice*> map;
        // emplace keeps the first entry, so a second row with the same MAC and protocol in one
        // list is ignored.
        for (const ListedDevice& d : list)
            map.emplace(std::pair{d.macText(), d.protocol}, &d);
        return map;
    };
    const auto was = keyed(before);
    const auto now = keyed(after);
    ScanDiff diff;
    // Only the keys named here are compared, so a device that merely moved to another row is not
    // changed. A field added to toJson has to be added here too before a diff can show it.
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
        // Going through toJson lets one loop compare texts, numbers and unknown values alike, as
        // the JSON form has null for an address that was not carried.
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
    // A device that answered over DCP and V1 before and only over V1 now has its DCP row listed as
    // missing, although the device itself still answers.
    for (const auto& [key, d] : was)
        if (!now.contains(key))
            diff.missing.push_back(*d);

    // Which MACs hold each name and each address.
    using Holders = std::map<std::pair<QString, QString>, std::set<QString>>;
    // The MACs are kept in a set, so a device listed over two protocols with the same address
    // counts as one holder and does not share with itself. Empty names and addresses of 0 are left
    // out, or all devices without a setting would seem to share one.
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
        // std::includes needs both ranges sorted, which std::set provides. With holders A, B and C
        // before, A and B now is nothing new; with A and B before, A, B and C now is reported and
        // lists all three.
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

// Looks at one list alone, so it reports every value held by two or more MACs, whereas diffScans
// reports only sharing that is new. Names count for DCP devices only, addresses for devices of any
// protocol.
std::vector<ScanDiff::Shared> findShared(const std::vector<ListedDevice>& devices)
{
    // A Name of Station is compared in the form devices hold it.
    std::map<std::pair<QString, QString>, std::pair<QString, std::set<QString>>> holders;
    for (const ListedDevice& d : devices) {
        if (d.protocol == Protocol::Dcp && !d.deviceName.isEmpty()) {
            // The binding refers to the entry in the map, created here on first use, so the lines
            // below fill holders itself. The key is the wire form, so names written differently
            // but alike in that form fall together, and the spelling shown is that of the last
            // device found with it.
            auto& [shownValue, macs] =
                holders[{QStringLiteral("deviceName"), detail::wireName(d.deviceName)}];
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
    // The map is ordered by field name first, so shared names come out before shared addresses.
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

// The first cell tells the kind of row and decides what the other cells mean, so the columns have
// no common heading.
QString formatDiffTable(const ScanDiff& diff)
{
    QList<QStringList> rows;
    for (const ListedDevice& d : diff.added)
        rows.append({QStringLiteral("new"), d.macText(), protocolText(d.protocol),
                     detail::shown(d.deviceName), d.ipText()});
    for (const ListedDevice& d : diff.missing)
        rows.append({QStringLiteral("missing"), d.macText(), protocolText(d.protocol),
                     detail::shown(d.deviceName), d.ipText()});
    // Here the fourth cell is the field's name instead of the device's. Both values go into one
    // arg call, so a device name that contains "%2" is not taken for a placeholder.
    for (const ScanDiff::Changed& c : diff.changed)
        rows.append({QStringLiteral("changed"), c.mac, protocolText(c.protocol), c.field,
                     QStringLiteral("%1 -> %2").arg(detail::shown(c.before), detail::shown(c.after))});
    // No single MAC or protocol fits a shared value, so this row has four cells where the others
    // have five, with all its MACs joined in the last.
    for (const ScanDiff::Shared& s : diff.shared)
        rows.append({QStringLiteral("shared"), s.field, s.value, s.macs.join(QStringLiteral(", "))});
    return detail::aligned(rows);
}

QString diffSummary(const ScanDiff& diff)
{
    if (diff.empty())
        return detail::said(detail::PlanMsg::NoDifferences);
    // Each arg fills the lowest placeholder left, so the order of the calls has to match the
    // numbers in the text: new, missing, changed, shared. The counts are of entries, not devices:
    // one device with three changed fields adds three to changed.
    return detail::said(detail::PlanMsg::Differences)
        .arg(diff.added.size())
        .arg(diff.missing.size())
        .arg(diff.changed.size())
        .arg(diff.shared.size());
}

// All four keys are present even when their arrays are empty, so a reader need not test for them.
// Added and missing devices are written in full through toJson, the form readScanJson takes its
// fields from.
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
