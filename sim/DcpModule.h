#pragma once

#include "dcp/CPduData.h"
#include "sim/SimLink.h"

#include <map>
#include <random>
#include <vector>

namespace dravon::sim
{

// The devices' side of PROFINET DCP: Identify (all devices or by Name of Station, answers
// spread over the request's ResponseDelay, or over the burst time when one is set), Get of
// the DHCP client ID, and Set of the IP parameters, the Name of Station, the DHCP option,
// signal and reset to factory defaults. Each Set block is answered with a control block
// carrying the device's BlockError; only a BlockError of 0 applies the setting, so a rescan
// shows it.
class DcpModule : public SimModule
{
public:
    explicit DcpModule(SimContext context);
    const char* name() const override { return "dcp"; }
    void onFrame(SimLink& link, std::span<const uint8_t> frame, Clock::time_point now) override;

    // The answer frame of a device (also used by the tests of the module).
    // ServiceType success unless the device has the fault service-error or refused is set.
    static std::vector<uint8_t> answerFrame(const SimDevice& device, const MacAddress& to, uint16_t frameId,
                                            uint8_t serviceId, std::span<const uint8_t> xid,
                                            const DCP::BlockList& blocks, bool refused = false);
    static DCP::BlockList identifyBlocks(const SimDevice& device);

private:
    void identify(SimLink& link, const MacAddress& from, std::span<const uint8_t> xid, uint16_t responseDelay,
                  const DCP::BlockList& blocks, Clock::time_point now);
    void get(SimLink& link, SimDevice& device, const MacAddress& from, std::span<const uint8_t> xid,
             std::span<const uint8_t> wanted, Clock::time_point now);
    void set(SimLink& link, SimDevice& device, const MacAddress& from, std::span<const uint8_t> xid,
             const DCP::BlockList& blocks, Clock::time_point now);
    void send(SimLink& link, const SimDevice& device, std::vector<uint8_t> frame, Clock::time_point when);

    SimContext m_context;
    // Devices by MAC address: a scan of thousands sends as many Gets, each to one device.
    std::map<MacAddress, std::vector<size_t>> m_byMac;
    std::mt19937 m_random{std::random_device{}()};
};

} // namespace dravon::sim
