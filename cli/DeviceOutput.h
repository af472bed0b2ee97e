#pragma once

#include "cli/CliText.h"
#include "control/ListedDevices.h"

#include <QJsonObject>
#include <QString>

#include <vector>

namespace dravon::cli
{

// Aligned columns with the list's headers in the current language, and a warning column; an
// address the answer did not carry shows as "?".
QString formatTable(const std::vector<ListedDevice>& devices);

} // namespace dravon::cli
