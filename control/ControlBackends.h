#pragma once

#include "control/DeviceListDocuments.h"
#include "core/ScanBackends.h"

#include <QString>

#include <functional>
#include <vector>

namespace dravon
{

// What the control needs from the protocol backends and the machine, wired once by
// defaultControlBackends(); tests may wire their own.
struct ControlBackends {
    ScanBackends scans;
    // Raw frames can be sent and captured; otherwise why not, in words for the user.
    std::function<bool()> captureAvailable;
    std::function<QString()> captureProblem;
    std::function<void()> initPorts;
    std::function<std::vector<NetworkConnection>()> ports;
    // True when the selection was stored; false when it holds for this process only.
    std::function<bool(const QString& portName, bool selected)> setPortSelected;
    // Without raw access there are no ports; the adapters can still be listed and chosen, with
    // their stored selection, so a user sees and sets what DCP will use once it may.
    std::function<std::vector<NetworkConnection>()> storedAdapters;
    std::function<bool(const QString& portName, bool selected)> storeAdapterChoice;
    // The same for this process only: the stored selection stays as it is.
    std::function<void(const QString& portName, bool selected)> selectForRun;
    // 0 when an IPv4 datagram socket can be made, else the errno value.
    std::function<int()> startSockets;
};

ControlBackends defaultControlBackends();

} // namespace dravon
