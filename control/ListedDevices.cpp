#include "control/ListedDevices.h"

#include "control/CDravonCtrl.h"
#include "control/FaceText.h"
#include "core/SharedAddresses.h"

namespace dravon::face
{

std::vector<ListedDevice> readDevices(CDravonCtrl& control)
{
    std::vector<ListedDevice> devices;
    uint32_t count = 0;
    if (control.devices()->GetCount(&count) != S_OK)
        return devices;
    devices.reserve(count);
    const DeviceListModel& rows = control.listWindow()->model();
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

QJsonObject toJson(const ListedDevice& d, bool marksKnown)
{
    return QJsonObject{
        {"index", static_cast<qint64>(d.index)},
        {"macAddress", d.macText()},
        {"deviceType", d.deviceType},
        {"deviceName", d.deviceName},
        {"ipAddress", d.ipKnown() ? QJsonValue(ipText(d.ipAddress)) : QJsonValue()},
        {"subnetMask", d.maskKnown() ? QJsonValue(ipText(d.subnetMask)) : QJsonValue()},
        {"gateway", d.gatewayKnown() ? QJsonValue(ipText(d.gateway)) : QJsonValue()},
        // Only a DCP device says where its address came from, in the block that carries it.
        {"ipFromDhcp", d.protocol == Protocol::Dcp && d.ipKnown() ? QJsonValue(d.ipFromDhcp) : QJsonValue()},
        {"protocol", static_cast<qint64>(interfaceNumber(d.protocol))},
        {"protocolText", protocolText(d.protocol)},
        {"dhcpMode", d.dhcpMode},
        {"clientId", d.clientId},
        {"deviceRole", d.roleText()},
        {"deviceID", d.deviceID},
        {"vendorID", d.vendorID},
        {"duplicateIp", marksKnown ? QJsonValue(d.duplicateIp) : QJsonValue(QJsonValue::Null)},
        {"duplicateName", marksKnown ? QJsonValue(d.duplicateName) : QJsonValue(QJsonValue::Null)},
    };
}

} // namespace dravon::face
