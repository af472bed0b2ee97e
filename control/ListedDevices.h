#pragma once

#include "core/DeviceRecord.h"

#include <QJsonObject>

#include <vector>

namespace dravon
{
class CDravonCtrl;
} // namespace dravon

namespace dravon::face
{

// Every device of the control's list, in the list's order.
std::vector<ListedDevice> readDevices(CDravonCtrl& control);
// Marks devices that share an IP address (other than 0.0.0.0) or a name with another one.
void markDuplicates(std::vector<ListedDevice>& devices);
// A record as one object of the scan's JSON; an address its answer did not carry is null.
// Without marksKnown (a device streamed before the scan has heard every other) duplicateIp and
// duplicateName are null.
QJsonObject toJson(const ListedDevice& device, bool marksKnown = true);

} // namespace dravon::face
