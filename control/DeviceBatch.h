#pragma once

#include "core/DeviceListModel.h"
#include "core/DeviceRecord.h"
#include "core/MacAddress.h"
#include "platform/ResultCodes.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Requests to many DCP devices of a list side by side, a plan's Sets and read-backs: each
// device's go out in their order, each once the one before succeeded, at most a port's places
// in flight on each adapter.
namespace dravon
{

struct BatchRequest {
    enum class Kind { SetName, SetAddress, ReadBack };
    Kind kind = Kind::ReadBack;
    std::string nameAce; // SetName: the name in its ACE form
    uint32_t ip = 0;     // SetAddress
    uint32_t mask = 0;
    uint32_t gateway = 0;
    bool permanent = true;
};

struct BatchDevice {
    MacAddress mac{};
    std::vector<BatchRequest> requests;
};

struct BatchResult {
    bool answered = false;
    HRESULT result = DRAVON_E_NOT_SENT; // a Set's; S_OK for an answered read-back
    // ReadBack: the name and IP parameters the device holds now.
    std::optional<DeviceRecord> readBack;
    bool ipFromDhcp = false;
};

// Whether the list holds a DCP device of this MAC address: the batch reaches only those.
bool batchReaches(const DeviceListModel& list, const MacAddress& mac);

// For each device, the results of its requests that ran, in order: fewer after one that failed,
// none for a device that was not begun because stop held (asked between waits; the requests in
// flight are then given up). Blocks the calling thread, which keeps handling its messages.
std::vector<std::vector<BatchResult>> runBatch(const DeviceListModel& list,
                                               const std::vector<BatchDevice>& devices, uint32_t timeoutMs,
                                               const std::function<bool()>& stop);

} // namespace dravon
