#pragma once

#include "cli/ListedDevices.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace dravon::cli
{

// A record as one object of the scan's JSON; an address its answer did not carry is null.
// Without marksKnown (a device streamed before the scan has heard every other) duplicateIp and
// duplicateName are null.
QJsonObject toJson(const ListedDevice& device, bool marksKnown = true);
// Aligned columns with the list's headers in the current language, and a warning column; an
// address the answer did not carry shows as "?".
QString formatTable(const std::vector<ListedDevice>& devices);

} // namespace dravon::cli
