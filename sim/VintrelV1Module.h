#pragma once

#include "ident/VintrelPacket.h"
#include "sim/SimLink.h"
#include "sim/VintrelAnswer.h"

namespace dravon::sim
{

// The devices' side of the first-generation identification protocol: identify requests
// (all devices answer), signal requests (only the device addressed by serial number and
// device class answers) and set requests (the device with that MAC takes the new address).
class VintrelV1Module : public SimModule
{
public:
    explicit VintrelV1Module(SimContext context) : m_context(context) {}
    const char* name() const override { return "vintrel-v1"; }
    void onFrame(SimLink& link, std::span<const uint8_t> frame, Clock::time_point now) override;

private:
    using Requester = VintrelRequester;
    void answer(SimLink& link, const SimDevice& device, const Requester& to, VintrelPacket packet,
                Clock::time_point when);
    VintrelPacket identity(const SimDevice& device, const VintrelKey& key, uint32_t command) const;

    SimContext m_context;
    uint16_t m_ipId = 1;
};

} // namespace dravon::sim
