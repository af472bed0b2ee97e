#pragma once

#include "core/MacAddress.h"
#include "core/Protocol.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace dravon
{
class CDravonCtrl;
class CEthernetBaseDevice;
} // namespace dravon

namespace dravon::cli
{

// One listed device as the command line knows it: what a scan prints (table, json, ndjson),
// what a saved scan holds, and what a plan compares with. Every member has its default, so a
// record can be written with its first fields only.
struct DeviceRecord {
    MacAddress mac{};
    Protocol protocol = Protocol::Dcp;
    QString deviceName{};
    uint32_t ipAddress = 0;
    uint32_t subnetMask = 0;
    uint32_t gateway = 0;
    bool ipFromDhcp = false; // the device took its address from a DHCP server

    uint32_t index = 0;   // the row of the list
    QString macAddress{}; // mac as printed: "00-0E-CF-10-00-01"
    QString deviceType{};
    int32_t dhcpMode = -1;
    QString clientId{};
    QString role{};
    QString deviceID{};
    QString vendorID{};
    bool duplicateIp = false;
    bool duplicateName = false;
};

// The record of one row of the list: the fields of GetDevice and the rest of the row.
DeviceRecord recordOf(const CEthernetBaseDevice& device, uint32_t index);
// Every device of the control's list, in the list's order.
std::vector<DeviceRecord> readDevices(CDravonCtrl& control);
// Marks devices that share an IP address (other than 0.0.0.0) or a name with another one.
void markDuplicates(std::vector<DeviceRecord>& devices);

} // namespace dravon::cli
