#pragma once

#include "ident/CEthVintrelDevice.h"
#include "platform/MessageTarget.h"

#include <gtest/gtest.h>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dravon::test
{

// Integration tests need root for network namespaces and packet sockets. CI runs as root:
// there a missing privilege fails the test; on a developer's machine it skips.
bool integrationAllowed(std::string& why);
#define DRAVON_REQUIRE_ROOT()                                                                                \
    do {                                                                                                     \
        std::string why_;                                                                                    \
        if (!::dravon::test::integrationAllowed(why_)) {                                                     \
            if (std::getenv("CI"))                                                                           \
                FAIL() << why_;                                                                              \
            GTEST_SKIP() << why_;                                                                            \
        }                                                                                                    \
    } while (0)

// A scanning side and one or more device segments in network namespaces of their own,
// each segment served by a dravon-sim started with the given config text. While the bed
// lives, the calling thread (and every thread it starts) is inside the scanning namespace;
// the destructor leaves it, stops the emulators and removes everything.
class TestBed
{
public:
    TestBed(int rpFilter, std::vector<std::string> simConfigs);
    ~TestBed();
    TestBed(const TestBed&) = delete;
    TestBed& operator=(const TestBed&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }

    // The scanning side's address on segment k (from 0): 10.(k+1).0.1.
    static uint32_t scanAddress(std::size_t segment) { return 0x0A000001u | (uint32_t(segment + 1) << 16); }
    // What the emulator of segment k logged (signals, sets, rejected sets).
    std::vector<std::string> simLog(std::size_t segment) const;
    const std::string& id() const { return m_id; }

    // Takes the scanning side's link to segment k down or up, as a pulled cable would.
    bool setLink(std::size_t segment, bool up);
    // Ends the emulator of segment k at once, as a crash would; it answers nothing from then on.
    void killSim(std::size_t segment);

private:
    bool start(int rpFilter);
    bool startSim(std::size_t segment);
    void stopSims();

    std::string m_id;
    std::string m_dir;
    std::vector<std::string> m_configs;
    std::vector<pid_t> m_sims;
    int m_homeNamespace = -1;
    bool m_created = false;
    bool m_ownsSettingsDir = false;
    std::string m_error;
};

// The window of the tests: collects found devices, the scan's end and request replies.
class Collector : public MessageTarget
{
public:
    Collector();
    std::vector<std::unique_ptr<CEthVintrelDevice>> devices;
    std::optional<uint32_t> finished;
    intptr_t finishedTag = -1;
    std::vector<uint32_t> replies;
    std::vector<uint32_t> replyMessages;

protected:
    intptr_t handleMessage(Message& message) override;
};

// The CPU time every thread of this process used so far, in ms: a loop that spins shows as
// about as much CPU time as wall time.
double processCpuMs();

// Keeps the thread's messages flowing until the condition holds or timeoutMs passed.
bool pumpUntil(const std::function<bool()>& condition, int timeoutMs);

// A whole V1 scan with this time-out; the collector ends up with its devices.
void runScan(Collector& collector, uint32_t timeoutMs);

// The device with this MAC text, or null.
CEthVintrelDevice* findDevice(Collector& collector, const QString& mac);

} // namespace dravon::test
