#pragma once

#include "ident/VintrelV2Packet.h"
#include "sim/SimLink.h"
#include "sim/VintrelAnswer.h"

namespace dravon::sim
{

// The devices' side of the second-generation identification protocol: identify requests
// (every V2 device answers with its property records), configuration requests (the device
// with that MAC takes the properties it is sent) and signal requests (the device with that
// MAC answers).
class VintrelV2Module : public SimModule
{
public:
    explicit VintrelV2Module(SimContext context) : m_context(context) {}
    const char* name() const override { return "vintrel-v2"; }
    void onFrame(SimLink& link, std::span<const uint8_t> frame, Clock::time_point now) override;

    // The identify answer of a device (also used by the tests of the module).
    static std::vector<uint8_t> identifyAnswer(const SimDevice& device, const VintrelKey& key);
    // Applies the records of a configuration request; false when the request is malformed.
    static bool applyConfiguration(SimDevice& device, std::span<const uint8_t> records);

private:
    using Requester = VintrelRequester;
    void answer(SimLink& link, const SimDevice& device, const Requester& to, std::vector<uint8_t> payload,
                Clock::time_point when);

    SimContext m_context;
    uint16_t m_ipId = 1;
};

} // namespace dravon::sim
