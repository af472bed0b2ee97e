/*
 * Copies rows of the control's device list into plain DeviceRecord values. readDevices walks the
 * list, has recordOf fill one record for each row and then runs markDuplicates, which can judge
 * only once the whole list is there. The records hold copies, so they can be used after the list
 * changes.
 */
#include "cli/DeviceRecord.h"

#include "control/CDravonCtrl.h"
#include "core/SharedAddresses.h"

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
    // Without DHCP information the record keeps its defaults, mode -1 and an empty client ID.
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
    // A row without a device is skipped while i goes on, so index stays the row number and may
    // have gaps.
    for (uint32_t i = 0; i < count; ++i)
        if (const CEthernetBaseDevice* device = rows.device(static_cast<int>(i)))
            devices.push_back(recordOf(*device, i));
    markDuplicates(devices);
    return devices;
}

void markDuplicates(std::vector<DeviceRecord>& devices)
{
    std::vector<HeldValues> entries;
    entries.reserve(devices.size());
    for (const DeviceRecord& d : devices)
        entries.push_back({d.macAddress, d.ipAddress, d.deviceName});
    const std::vector<SharedFlags> flags = FindSharedValues(entries);
    for (size_t i = 0; i < devices.size(); ++i) {
        devices[i].duplicateIp = flags[i].ip;
        devices[i].duplicateName = flags[i].name;
    }
}

} // namespace dravon::cli
