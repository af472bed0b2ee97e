#pragma once

#include "core/MacAddress.h"
#include "dcp/CPduData.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Who on the segment already holds a Name of Station or an IP address: a filtered Identify
// per value on every selected adapter, answered at once by exactly the devices that hold it,
// without a scan. Every Identify answer that comes in meanwhile counts as well, whichever
// request it answers: a device that was still holding back its answer to an earlier Identify
// ignores the filtered one, but its late answer names what it holds.
namespace dravon::DCP
{

// A device that told what it holds.
struct Holder {
    MacAddress mac{};
    QString adapter;
    QString name;           // its Name of Station, decoded from the ACE form
    std::string nameOnWire; // as the device holds it (ACE form)
    uint32_t ip = 0;
};

// The values one question asks about; an address of 0.0.0.0 holds nothing and is not asked.
struct HolderQuestion {
    std::optional<std::string> nameAce;
    std::optional<std::array<uint32_t, 3>> address; // IP, mask, gateway
};

struct HolderAnswer {
    std::vector<Holder> holders; // one per MAC address
    // Adapters on which a filtered Identify of this question could not be sent: nobody was
    // asked there, which is not the same as nobody holds it.
    std::vector<QString> notSent;
};

// Asks every question at once: the filtered Identify requests go out paced by their ports,
// each collects answers for waitMs after it left. The segment is asked only once no Identify
// of all devices that this process sent may still be answered (a device holding such an answer
// would ignore the question), so the constructor may wait up to the Identify's ResponseDelay,
// keeping the thread's messages flowing.
class HolderSurvey
{
public:
    HolderSurvey(const std::vector<HolderQuestion>& questions, uint32_t waitMs);
    ~HolderSurvey();
    HolderSurvey(const HolderSurvey&) = delete;
    HolderSurvey& operator=(const HolderSurvey&) = delete;

    // The adapters the questions went out on; 0 when DCP could not ask (no adapter selected,
    // no capture).
    int adapters() const { return m_adapters; }
    // Waits until every request has ended; the answers in the questions' order.
    std::vector<HolderAnswer> wait();

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::vector<HolderQuestion> m_questions;
    int m_adapters = 0;
};

} // namespace dravon::DCP
