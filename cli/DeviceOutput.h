#pragma once

#include "cli/DeviceRecord.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace dravon::cli
{

// A record as one object of the scan's JSON.
QJsonObject toJson(const DeviceRecord& device);
// Aligned columns with the list's headers in the current language, and a warning column.
QString formatTable(const std::vector<DeviceRecord>& devices);

} // namespace dravon::cli
