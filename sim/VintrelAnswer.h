#pragma once

#include "sim/SimLink.h"

#include <optional>

namespace dravon::sim
{

// The wire side the two Vintrel generations share: who asked, which devices on the link
// answer, when each answers a scan, and how a device's faults shape the answer it sends.

// Where a unicast answer goes.
struct VintrelRequester {
    MacAddress mac{};
    uint32_t address = 0;
    uint16_t port = 0;
};

// A UDP request to the devices' port: its payload and who sent it; nothing for another frame.
struct VintrelRequestFrame {
    std::span<const uint8_t> payload;
    VintrelRequester from;
};
std::optional<VintrelRequestFrame> readVintrelRequest(std::span<const uint8_t> frame);

// The devices of this generation ("v1", "v2") on this link that answer at all.
std::vector<SimDevice*> answeringDevices(const SimContext& context, const SimLink& link,
                                         const char* generation);

// When the i-th of n devices answers a scan: spread over the configured time.
Clock::duration scanAnswerOffset(const SimContext& context, std::size_t i, std::size_t n);

// Sends the payload from the device to the requester (or to everybody), late or twice as
// its faults say.
void sendVintrelAnswer(SimContext& context, SimLink& link, const SimDevice& device,
                       const VintrelRequester& to, std::span<const uint8_t> payload, uint16_t& ipId,
                       Clock::time_point when);

} // namespace dravon::sim
