#include "cli/DeviceRecord.h"

#include "control/CDravonCtrl.h"

#include <QHash>

namespace dravon::cli
{

DeviceRecord recordOf(const CEthernetBaseDevice& device, uint32_t index)
{
    DeviceRecord r;
    r.mac = device.macAddress;
    r.protocol = device.protocol;
    r.deviceName = device.deviceName;
    r.ipAddress = device.ipAddress;
    r.subnetMask = device.subnetMask;
    r.gateway = device.gateway;
    r.ipFromDhcp = device.ipFromDhcp();
    r.index = index;
    r.macAddress = device.macText();
    r.deviceType = device.deviceType;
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
    devices.reserve(count);
    const DeviceListModel& rows = control.listWindow()->model();
    for (uint32_t i = 0; i < count; ++i)
        if (const CEthernetBaseDevice* device = rows.device(static_cast<int>(i)))
            devices.push_back(recordOf(*device, i));
    markDuplicates(devices);
    return devices;
}

void markDuplicates(std::vector<DeviceRecord>& devices)
{
    // Counted by MAC address: a device that answers over two protocols is one device. The
    // first holder's MAC is enough to tell a second one; a set per value cost more than the
    // rest of a 10,000-device list.
    struct Holders {
        QString firstMac;
        bool shared = false;
    };
    const auto note = [](Holders& holders, const QString& mac) {
        if (holders.firstMac.isNull())
            holders.firstMac = mac;
        else if (holders.firstMac != mac)
            holders.shared = true;
    };
    QHash<uint32_t, Holders> ips;
    QHash<QString, Holders> names;
    ips.reserve(static_cast<qsizetype>(devices.size()));
    names.reserve(static_cast<qsizetype>(devices.size()));
    for (const DeviceRecord& d : devices) {
        if (d.ipAddress != 0)
            note(ips[d.ipAddress], d.macAddress);
        if (!d.deviceName.isEmpty())
            note(names[d.deviceName], d.macAddress);
    }
    for (DeviceRecord& d : devices) {
        d.duplicateIp = d.ipAddress != 0 && ips.value(d.ipAddress).shared;
        d.duplicateName = !d.deviceName.isEmpty() && names.value(d.deviceName).shared;
    }
}

} // namespace dravon::cli
