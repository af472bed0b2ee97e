#pragma once

#include "core/MacAddress.h"
#include "dcp/DcpFrame.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace dravon::DCP
{

// Hands each frame that comes in to the receiver waiting for it. The header is read once,
// here; a receiver gets the answer with its block area.
class Dispatcher
{
public:
    struct Receiver {
        MacAddress source{}; // all zero: any sender
        uint8_t serviceId = 0;
        uint16_t frameId = 0; // the answer's FrameID
        Xid xid{};
        std::function<void(const Answer& answer)> handler;
    };

    // Sees every Identify answer, whichever request it answers (or none): a device that held
    // back its answer to an earlier Identify still tells what it holds.
    struct Watcher {
        std::function<void(const Answer& answer)> handler;
    };

    void add(std::shared_ptr<Receiver> receiver);
    void remove(const Receiver* receiver);
    void addWatcher(std::shared_ptr<Watcher> watcher);
    void removeWatcher(const Watcher* watcher);
    // Frames from this address (the adapter's own) are never answers.
    void setOwnAddress(const MacAddress& mac);
    // The first receiver registered for the answer's Xid that matches its service, FrameID
    // and sender gets it; false when none did.
    bool dispatch(std::span<const uint8_t> frame);

private:
    // The receivers of one Xid in the order they came: nearly always one, kept in place.
    struct Waiting {
        std::shared_ptr<Receiver> first;
        std::vector<std::shared_ptr<Receiver>> more;
    };
    // By Xid: a frame finds its receiver without a walk over the thousands of DHCP queries a
    // large scan has waiting. The nodes come from a pool of their own, which keeps them as
    // they come back instead of asking malloc for every request.
    std::pmr::unsynchronized_pool_resource m_pool;
    std::pmr::unordered_map<uint32_t, Waiting> m_byXid{&m_pool};
    std::vector<std::shared_ptr<Watcher>> m_watchers;
    MacAddress m_own{};
    mutable std::mutex m_mutex;
};

} // namespace dravon::DCP
