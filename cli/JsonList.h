#pragma once

#include "cli/DeviceOutput.h"

#include <QByteArray>

#include <functional>
#include <vector>

namespace dravon::cli
{

// The device list as one indented JSON array, the same text QJsonDocument makes of the
// objects of toJson(), written in pieces: ten thousand devices need neither a document
// of them all nor its text in memory at once, and take milliseconds instead of a second.
// Each piece is valid during its call only.
void writeJsonList(const std::vector<ListedDevice>& devices,
                   const std::function<void(const QByteArray&)>& write);

} // namespace dravon::cli
