#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace dravon
{
class CDravonCtrl;
}

namespace dravon::cli
{

// One listed device as the command line shows it: the fields of GetDevice and the rest of
// the row.
struct DeviceRecord {
    uint32_t index = 0;
    QString macAddress;
    QString deviceType;
    QString deviceName;
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    uint32_t protocol = 0;
    int32_t dhcpMode = -1;
    QString clientId;
    QString protocolText;
    QString role;
    QString deviceID;
    QString vendorID;
    bool duplicateIp = false;
    bool duplicateName = false;
};

// Every device of the control's list, read through its programming interface.
std::vector<DeviceRecord> readDevices(CDravonCtrl& control);
// Marks devices that share an IP address (other than 0.0.0.0) or a name with another one.
void markDuplicates(std::vector<DeviceRecord>& devices);

QJsonObject toJson(const DeviceRecord& device);
// Aligned columns with the list's headers in the current language, and a warning column.
QString formatTable(const std::vector<DeviceRecord>& devices);

} // namespace dravon::cli
