#pragma once

#include "core/MacAddress.h"
#include "dcp/CEthDCPDevice.h"
#include "platform/Event.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

// One device asked for directly, without an Identify of all devices: those may hold back
// their answers for up to ResponseDelay x 10 ms, and a device that holds one ignores every
// other Identify meanwhile. A Get to a device is answered at once.
namespace dravon::DCP
{

// What a listed row shows, asked of one device: name, IP parameters, type, IDs, role and
// its DHCP client identification.
[[nodiscard]] BlockList RowQuery();

// How long the direct questions are given: a device answers a Get at once, a filtered
// Identify without delay (ResponseDelay 1), ARP within milliseconds.
constexpr uint32_t kLookupGetMs = 500;
constexpr uint32_t kLookupIdentifyMs = 50;
constexpr int kLookupArpMs = 30;

// Asks every selected adapter. A MAC address: a unicast Get of the row's blocks. An IP address:
// an Identify filtered by it (devices that compare the whole IP parameter block, mask and
// gateway included, do not answer it), and an ARP probe whose holders are then asked by Get.
// The devices come in on the ports' threads; changed() is set for each, and when the last
// question has ended.
class DeviceLookup
{
public:
    DeviceLookup(const std::optional<MacAddress>& mac, uint32_t ip);
    ~DeviceLookup();
    DeviceLookup(const DeviceLookup&) = delete;
    DeviceLookup& operator=(const DeviceLookup&) = delete;

    // The adapters asked; 0 when DCP could not ask.
    int adapters() const { return m_adapters; }
    bool finished() const;
    // The devices that answered since the last call, each bound to the adapter it answered on.
    std::vector<std::unique_ptr<CEthDCPDevice>> take();
    AutoResetEvent& changed();

    struct State;

private:
    std::shared_ptr<State> m_state;
    int m_adapters = 0;
};

} // namespace dravon::DCP
