#pragma once

#include "core/DeviceRecord.h"

#include <vector>

namespace dravon
{
class CDravonCtrl;
} // namespace dravon

namespace dravon::cli
{

// Every device of the control's list, in the list's order.
std::vector<ListedDevice> readDevices(CDravonCtrl& control);
// Marks devices that share an IP address (other than 0.0.0.0) or a name with another one.
void markDuplicates(std::vector<ListedDevice>& devices);

} // namespace dravon::cli
