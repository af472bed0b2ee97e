// The latency and CPU cost of one DCP Set: a Name of Station set to one device, many times one
// after another, each timed from the call to its completion, the next one started as soon as
// the last completed. Once with the port held open by the program, once without, as the device
// objects' Sets run (each Set opens the port for itself). Optionally a third run without the
// port held open, each Set started only when the last one has left the port, so that every
// Set opens the capture anew, as a lone Set does. CPU is the whole process's, its threads
// included. Run inside the scanning namespace of a test bed (bench/dcp_set_latency.sh):
//
//   bench_DcpSet INTERFACE DEVICE_MAC [SETS [LONE_SETS]]   (default 1000 and 0)
#include "dcp/CDCPPort.h"
#include "dcp/CPduData.h"
#include "dcp/DcpDecode.h"

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace dravon;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr uint32_t kTimeoutMs = 5000;

struct Outcome {
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;
    bool ok = false;
    Clock::time_point at;

    void finish(bool success)
    {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        at = now;
        ok = success;
        done = true;
        cond.notify_one();
    }
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct Figures {
    std::vector<double> latencyUs;
    int failed = 0;
    double cpuSeconds = 0;
    double wallSeconds = 0;
};

// One Set, waited for; its latency in µs, or a negative value when it failed or never ended.
double timedSet(DCP::CDCPPort& port, const MacAddress& target, const std::string& name, bool untilAtRest)
{
    // Shared with the completion, which may still run after a wait that gave up.
    const auto outcome = std::make_shared<Outcome>();
    const auto start = Clock::now();
    // The only place that knows the completion's signature.
    auto request = port.StartSetRequest(
        DCP::MakeBlockList(DCP::CSetNameOfStationReq(name, false)), target,
        [outcome](DCP::RequestOutcome result, const DCP::BlockList& blocks) {
            outcome->finish(DCP::ResultFromAnswer(result, blocks) == S_OK);
        },
        kTimeoutMs);
    if (!request)
        return -1;
    std::unique_lock lock(outcome->mutex);
    if (!outcome->cond.wait_for(lock, std::chrono::milliseconds(kTimeoutMs + DCP::CDCPPort::kStopWaitMs),
                                [&] { return outcome->done; })) {
        lock.unlock();
        (void)port.CancelSet(request);
        return -1;
    }
    const double us = std::chrono::duration<double, std::micro>(outcome->at - start).count();
    const bool ok = outcome->ok;
    lock.unlock();
    if (untilAtRest)
        (void)request->waitFinished(static_cast<int>(kTimeoutMs + DCP::CDCPPort::kStopWaitMs));
    return ok ? us : -1;
}

Figures run(DCP::CDCPPort& port, const MacAddress& target, int sets, bool untilAtRest)
{
    Figures f;
    (void)timedSet(port, target, "bench-warm-up", true); // threads started, pages touched
    const double cpu0 = cpuSeconds();
    const auto wall0 = Clock::now();
    for (int i = 0; i < sets; ++i) {
        const double us = timedSet(port, target, i % 2 ? "bench-set-b" : "bench-set-a", untilAtRest);
        if (us < 0)
            ++f.failed;
        else
            f.latencyUs.push_back(us);
    }
    f.wallSeconds = std::chrono::duration<double>(Clock::now() - wall0).count();
    f.cpuSeconds = cpuSeconds() - cpu0;
    std::sort(f.latencyUs.begin(), f.latencyUs.end());
    return f;
}

void printRow(const char* label, const Figures& f, int sets)
{
    const auto at = [&](double share) {
        if (f.latencyUs.empty())
            return 0.0;
        const auto i = std::min(f.latencyUs.size() - 1, static_cast<size_t>(share * f.latencyUs.size()));
        return f.latencyUs[i];
    };
    std::printf("| %s | %d | %d | %.0f | %.0f | %.0f | %.1f | %.2f |\n", label, sets, f.failed, at(0.5),
                at(0.9), f.latencyUs.empty() ? 0.0 : f.latencyUs.back(), f.cpuSeconds * 1e6 / sets,
                f.wallSeconds * 1e3 / sets);
}

bool parseMac(const char* text, MacAddress& mac)
{
    unsigned v[6];
    char sep[5];
    if (std::sscanf(text, "%2x%c%2x%c%2x%c%2x%c%2x%c%2x", &v[0], &sep[0], &v[1], &sep[1], &v[2], &sep[2],
                    &v[3], &sep[3], &v[4], &sep[4], &v[5]) != 11)
        return false;
    for (size_t i = 0; i < 6; ++i)
        mac[i] = static_cast<uint8_t>(v[i]);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    MacAddress target{};
    const int sets = argc > 3 ? std::atoi(argv[3]) : 1000;
    const int lone = argc > 4 ? std::atoi(argv[4]) : 0;
    if (argc < 3 || !parseMac(argv[2], target) || sets < 1 || lone < 0) {
        std::fprintf(stderr, "usage: bench_DcpSet INTERFACE DEVICE_MAC [SETS [LONE_SETS]]\n");
        return 2;
    }
    auto port = DCP::CDCPPort::Create(argv[1], argv[1]);

    std::printf("DCP Set of the Name of Station to %s, one Set after another, each timed from the call "
                "to its completion (goal: median <= 1 ms, CPU <= 0.5 ms per Set)\n\n",
                argv[2]);
    std::printf("| port | Sets | failed | median µs | p90 µs | max µs | CPU µs/Set | wall ms/Set |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    std::fflush(stdout);

    if (!port->Open()) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 1;
    }
    const Figures held = run(*port, target, sets, false);
    port->Release();
    printRow("held open by the program", held, sets);
    std::fflush(stdout);

    const Figures open = run(*port, target, sets, false);
    printRow("not held open", open, sets);
    std::fflush(stdout);

    Figures alone;
    if (lone > 0) {
        alone = run(*port, target, lone, true);
        printRow("not held open, each Set after the last left the port", alone, lone);
    }
    return held.failed || open.failed || alone.failed ? 1 : 0;
}
