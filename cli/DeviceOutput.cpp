#include "cli/DeviceOutput.h"

#include "cli/CliText.h"
#include "control/CDravonCtrl.h"
#include "strings/Language.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace dravon::cli
{

std::vector<DeviceRecord> readDevices(CDravonCtrl& control)
{
    std::vector<DeviceRecord> devices;
    uint32_t count = 0;
    if (control.devices()->GetCount(&count) != S_OK)
        return devices;
    const DeviceListModel& rows = control.listWindow()->model();
    for (uint32_t i = 0; i < count; ++i) {
        DeviceRecord d;
        d.index = i;
        Kelmar::BSTR mac, type, name, client;
        if (control.devices()->GetDevice(i, &mac, &type, &name, &d.ipAddress, &d.subnetMask, &d.gateway,
                                         &d.protocol, &d.dhcpMode, &client) != S_OK)
            continue;
        d.macAddress = QString::fromStdU16String(mac);
        d.deviceType = QString::fromStdU16String(type);
        d.deviceName = QString::fromStdU16String(name);
        d.clientId = QString::fromStdU16String(client);
        if (const CEthernetBaseDevice* device = rows.device(static_cast<int>(i))) {
            d.protocolText = device->protocol;
            d.role = device->roleText();
            d.deviceID = device->deviceID;
            d.vendorID = device->vendorID;
            // The interface reports mask and gateway for DCP only; the row knows them for all.
            d.subnetMask = device->subnetMask;
            d.gateway = device->gateway;
        }
        devices.push_back(std::move(d));
    }
    markDuplicates(devices);
    return devices;
}

void markDuplicates(std::vector<DeviceRecord>& devices)
{
    // Counted by MAC address: a device that answers over two protocols is one device.
    QHash<uint32_t, QSet<QString>> ips;
    QHash<QString, QSet<QString>> names;
    ips.reserve(static_cast<qsizetype>(devices.size()));
    names.reserve(static_cast<qsizetype>(devices.size()));
    for (const DeviceRecord& d : devices) {
        if (d.ipAddress != 0)
            ips[d.ipAddress].insert(d.macAddress);
        if (!d.deviceName.isEmpty())
            names[d.deviceName].insert(d.macAddress);
    }
    for (DeviceRecord& d : devices) {
        d.duplicateIp = d.ipAddress != 0 && ips.value(d.ipAddress).size() > 1;
        d.duplicateName = !d.deviceName.isEmpty() && names.value(d.deviceName).size() > 1;
    }
}

QJsonObject toJson(const DeviceRecord& d)
{
    return QJsonObject{
        {"index", static_cast<qint64>(d.index)},
        {"macAddress", d.macAddress},
        {"deviceType", d.deviceType},
        {"deviceName", d.deviceName},
        {"ipAddress", ipText(d.ipAddress)},
        {"subnetMask", ipText(d.subnetMask)},
        {"gateway", ipText(d.gateway)},
        {"protocol", static_cast<qint64>(d.protocol)},
        {"protocolText", d.protocolText},
        {"dhcpMode", d.dhcpMode},
        {"clientId", d.clientId},
        {"deviceRole", d.role},
        {"deviceID", d.deviceID},
        {"vendorID", d.vendorID},
        {"duplicateIp", d.duplicateIp},
        {"duplicateName", d.duplicateName},
    };
}

QString formatTable(const std::vector<DeviceRecord>& devices)
{
    const auto header = [](uint32_t id) { return LoadText(id).remove(QLatin1Char('&')).trimmed(); };
    QList<QStringList> rows;
    rows.append(
        {header(1000), header(1004), header(1003), header(1002), header(1001), header(1524), QString()});
    for (const DeviceRecord& d : devices) {
        QStringList warnings;
        if (d.duplicateIp)
            warnings << text(Msg::DuplicateIp);
        if (d.duplicateName)
            warnings << text(Msg::DuplicateName);
        rows.append(
            {d.macAddress, d.protocolText, ipText(d.ipAddress),
             d.deviceName.isEmpty() ? QStringLiteral("- not set -") : d.deviceName, d.deviceType, d.role,
             warnings.isEmpty() ? QString() : QStringLiteral("! ") + warnings.join(QStringLiteral(", "))});
    }
    std::vector<qsizetype> widths(7, 0);
    for (const QStringList& r : rows)
        for (int c = 0; c < 6; ++c)
            widths[static_cast<size_t>(c)] = std::max(widths[static_cast<size_t>(c)], r[c].size());
    QString out;
    for (const QStringList& r : rows) {
        QString line;
        for (int c = 0; c < 7; ++c) {
            line += c < 6 ? r[c].leftJustified(widths[static_cast<size_t>(c)] + 2) : r[c];
        }
        out += line.trimmed() + QLatin1Char('\n');
    }
    return out;
}

} // namespace dravon::cli
