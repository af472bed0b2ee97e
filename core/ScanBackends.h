#pragma once

#include "platform/MessageTarget.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace dravon
{

class DeviceDescriptionLookup;

// The class-wide scan operations of the three protocols, as the list window calls them.
// The control wires in the real backends; a start that fails reports through its own
// scan-finished message.
struct ScanBackends {
    using Start =
        std::function<bool(const TargetRef& window, uint32_t foundMessage, uint32_t finishedMessage,
                           uint32_t timeoutMs, std::shared_ptr<const DeviceDescriptionLookup> lookup)>;
    using Stop = std::function<bool()>;

    Start startV1;
    Stop stopV1;
    Start startV2;
    Stop stopV2;
    Start startDcp;
    Stop stopDcp;
    // The adapters a DCP scan uses (the selected ones), for the links a scan watches; without
    // it every adapter counts.
    std::function<std::vector<QString>()> dcpAdapters;
};

// Process-wide: every control of the process shares them.
std::atomic<uint32_t>& UsedProtocols();   // initially DCP only
std::atomic<uint32_t>& progressMaximum(); // of the scan that runs

} // namespace dravon
