#pragma once

#include "core/MacAddress.h"
#include "dcp/CPduData.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

// Who on the segment already holds a Name of Station or an IP address: a filtered Identify
// on every selected adapter, answered at once by exactly the devices that hold the value,
// without a scan.
namespace dravon::DCP
{

// A device that answered a filtered Identify.
struct Holder {
    MacAddress mac{};
    QString adapter;
    QString name; // its Name of Station, decoded from the ACE form
    uint32_t ip = 0;
};

// One filtered Identify on every selected adapter, started at construction; the answers
// come in while the caller does other work.
class HolderQuery
{
public:
    // filters: NameOfStationFilter or IpParameterFilter blocks. waitMs: how long the
    // answers are collected.
    HolderQuery(const BlockList& filters, uint32_t waitMs);
    ~HolderQuery();
    HolderQuery(const HolderQuery&) = delete;
    HolderQuery& operator=(const HolderQuery&) = delete;

    // The adapters the request went out on; 0 when DCP could not ask (no adapter selected,
    // no capture).
    int adapters() const { return m_started; }
    // Waits until every request has ended; the holders, one per MAC address.
    std::vector<Holder> wait();

private:
    struct State;
    std::shared_ptr<State> m_state;
    int m_started = 0;
};

} // namespace dravon::DCP
