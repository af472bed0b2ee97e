#include "cli/DeviceRecord.h"

#include "control/CDravonCtrl.h"

#include <QHash>
#include <QSet>

namespace dravon::cli
{

DeviceRecord recordOf(const CEthernetBaseDevice& device, uint32_t index)
{
    DeviceRecord r;
    r.mac = device.macAddress;
    r.protocolText = device.protocol;
    r.deviceName = device.deviceName;
    r.ipAddress = device.ipAddress;
    r.subnetMask = device.subnetMask;
    r.gateway = device.gateway;
    r.ipFromDhcp = device.ipFromDhcp();
    r.index = index;
    r.macAddress = device.macText();
    r.deviceType = device.deviceType;
    r.protocol = protocolNumber(device.protocol);
    // Only DCP devices know how they identify themselves to DHCP.
    int32_t method = -1;
    if (QString clientId; device.dhcpInfo(method, clientId)) {
        r.dhcpMode = method;
        r.clientId = clientId;
    }
    r.role = device.roleText();
    r.deviceID = device.deviceID;
    r.vendorID = device.vendorID;
    return r;
}

std::vector<DeviceRecord> readDevices(CDravonCtrl& control)
{
    std::vector<DeviceRecord> devices;
    uint32_t count = 0;
    if (control.devices()->GetCount(&count) != S_OK)
        return devices;
    const DeviceListModel& rows = control.listWindow()->model();
    for (uint32_t i = 0; i < count; ++i)
        if (const CEthernetBaseDevice* device = rows.device(static_cast<int>(i)))
            devices.push_back(recordOf(*device, i));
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

} // namespace dravon::cli
