#pragma once

#include "sim/SimDevice.h"

#include <chrono>
#include <cstdint>
#include <queue>
#include <span>
#include <string>
#include <vector>

namespace dravon::sim
{

using Clock = std::chrono::steady_clock;

// One served Ethernet interface: whole frames in and out through a packet socket, so the
// emulated devices can use any source address (a foreign subnet, 0.0.0.0) and their own
// MAC addresses, whatever the interface's own configuration. Later protocols that speak
// raw Ethernet (DCP) use the same link.
class SimLink
{
public:
    SimLink() = default;
    ~SimLink();
    SimLink(const SimLink&) = delete;
    SimLink& operator=(const SimLink&) = delete;

    // An errno value on failure.
    [[nodiscard]] int open(const std::string& interfaceName);
    int fd() const { return m_fd; }
    const std::string& name() const { return m_name; }

    // Reads one frame that arrived from the wire (our own sends are skipped); false when
    // nothing is ready.
    bool receive(std::vector<uint8_t>& frame);
    bool send(std::span<const uint8_t> frame);

    // Every Ethernet interface that is up, loopback excluded.
    static std::vector<std::string> ethernetInterfaces();

private:
    int m_fd = -1;
    int m_index = 0;
    std::string m_name;
};

// Frames waiting for their moment (late answers, spread answers).
class SimScheduler
{
public:
    void sendAt(Clock::time_point when, SimLink& link, std::vector<uint8_t> frame);
    // Sends everything that is due; returns the ms until the next frame (-1: none).
    int run(Clock::time_point now);

    // For benchmarks: when the first frame was scheduled (a scan request came in), when the
    // last one left, and how many left; wall-clock time, comparable across namespaces.
    struct Stats {
        std::chrono::system_clock::time_point firstScheduled{};
        std::chrono::system_clock::time_point lastSent{};
        uint64_t sent = 0;
    };
    const Stats& stats() const { return m_stats; }

private:
    struct Pending {
        Clock::time_point when;
        uint64_t order;
        SimLink* link;
        std::vector<uint8_t> frame;
        bool operator>(const Pending& other) const
        {
            return when != other.when ? when > other.when : order > other.order;
        }
    };
    std::priority_queue<Pending, std::vector<Pending>, std::greater<>> m_queue;
    uint64_t m_order = 0;
    Stats m_stats;
};

// Lines that tests read: what the devices were asked and what they did.
class SimLog
{
public:
    [[nodiscard]] bool open(const std::string& path);
    // Each line starts with the microseconds since the epoch at which it was written.
    void setTimes(bool on) { m_times = on; }
    void line(const std::string& text);

private:
    std::FILE* m_file = nullptr;
    bool m_times = false;
};

// What an emulated protocol gets to work with.
struct SimContext {
    std::vector<SimDevice>& devices;
    SimScheduler& scheduler;
    SimLog& log;
    int spreadMs = 0;
    int burstMs = -1;         // DCP: answers to an Identify within this time instead of its ResponseDelay
    bool logGets = false;     // DCP: a line per Get request too (a scan asks each device one)
    bool randomDelay = false; // DCP: a random delay per device within the ResponseDelay
    // DCP: a Set line tells whether the block was to be stored.
    bool logQualifiers = false;
};

// One emulated protocol. Each module looks at every frame and ignores what is not its own.
class SimModule
{
public:
    virtual ~SimModule() = default;
    virtual const char* name() const = 0;
    virtual void onFrame(SimLink& link, std::span<const uint8_t> frame, Clock::time_point now) = 0;
};

} // namespace dravon::sim
