/*
 * Reads the control's device list into ListedDevice values and marks those that share an address
 * or a name. readDevices calls markDuplicates last, since sharing shows only in the complete list.
 */
#include "cli/ListedDevices.h"

#include "control/CDravonCtrl.h"
#include "core/SharedAddresses.h"

namespace dravon::cli
{

std::vector<ListedDevice> readDevices(CDravonCtrl& control)
{
    std::vector<ListedDevice> devices;
    uint32_t count = 0;
    if (control.devices()->GetCount(&count) != S_OK)
        return devices;
    devices.reserve(count);
    const DeviceListModel& rows = control.listWindow()->model();
    // A row without a device is skipped but still counted, so the index given to listed() stays
    // the row number.
    for (uint32_t i = 0; i < count; ++i)
        if (const CEthernetBaseDevice* device = rows.device(static_cast<int>(i)))
            devices.push_back(device->listed(i));
    markDuplicates(devices);
    return devices;
}

void markDuplicates(std::vector<ListedDevice>& devices)
{
    std::vector<HeldValues> entries;
    entries.reserve(devices.size());
    for (const ListedDevice& d : devices)
        entries.push_back({d.macText(), d.ipAddress, d.deviceName});
    const std::vector<SharedFlags> flags = findSharedValues(entries);
    for (size_t i = 0; i < devices.size(); ++i) {
        devices[i].duplicateIp = flags[i].ip;
        devices[i].duplicateName = flags[i].name;
    }
}

} // namespace dravon::cli
