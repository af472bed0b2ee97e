#pragma once

#include "core/CEthernetBaseDevice.h"
#include "core/MacAddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// One device asked for without a scan: its DCP side by a Get (a MAC address) or by a filtered
// Identify and ARP (an IP address), its Vintrel side by one identify, all at once. A scan waits
// its whole time for devices nobody knows; a request to a known device need not.
namespace dravon
{

// How long the Vintrel identify of a lookup listens: its devices answer within milliseconds.
constexpr uint32_t kVintrelLookupMs = 100;
// How long a MAC address's DCP Get may go unanswered before the Vintrel identify is asked too.
constexpr int kVintrelAfterGetMs = 60;

struct LookupRequest {
    std::optional<MacAddress> mac; // else ip
    uint32_t ip = 0;
    uint32_t protocols = 0; // UsedProtocols bits to ask over
    // A MAC address's lookup ends as soon as one of its answers holds this; an IP address's
    // always waits for every protocol, since another device may hold the address too.
    std::function<bool(const CEthernetBaseDevice&)> enough;
    // Asked between waits: true ends the lookup with what has answered.
    std::function<bool()> interrupted;
};

struct LookupResult {
    std::vector<std::unique_ptr<CEthernetBaseDevice>> devices; // the target's
    // Devices the Vintrel identify heard besides the target, and the protocols whose identify
    // ran to its end: together, every Vintrel device of the segment.
    std::vector<std::unique_ptr<CEthernetBaseDevice>> others;
    uint32_t vintrelHeard = 0;
    uint32_t notAsked = 0;      // protocols that could not ask (no adapter, no socket)
    uint32_t vintrelResult = 0; // why the Vintrel identify could not run (an errno value), else 0
};

// Blocks the calling thread, which keeps handling its messages, until the lookup has ended.
LookupResult lookUpDirectly(const LookupRequest& request);

// The Vintrel devices of these protocols that answer one identify within waitMs, apart from any
// list: a value's holder may speak Vintrel although the list holds none. The identify starts
// at construction; wait() blocks as lookUpDirectly does.
struct VintrelAnswers {
    std::vector<std::unique_ptr<CEthernetBaseDevice>> devices;
    uint32_t result = 0; // why the identify could not run (an errno value), else 0
};
class VintrelAsk
{
public:
    VintrelAsk(uint32_t protocols, uint32_t waitMs);
    ~VintrelAsk();
    VintrelAsk(const VintrelAsk&) = delete;
    VintrelAsk& operator=(const VintrelAsk&) = delete;
    VintrelAnswers wait();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace dravon
