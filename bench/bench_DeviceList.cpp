// The list's cost per found device: 10,000 devices, each offered twice, then the final sort.
#include "core/CDeviceListDlg.h"
#include "ident/CEthVintrelDevice.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

using namespace dravon;

namespace
{

constexpr int kDevices = 10000;

std::unique_ptr<CEthernetBaseDevice> makeDevice(int i)
{
    auto d = std::make_unique<CEthVintrelDevice>();
    d->macAddress = {0x00,
                     0x30,
                     0xDE,
                     static_cast<uint8_t>(i >> 16),
                     static_cast<uint8_t>(i >> 8),
                     static_cast<uint8_t>(i)};
    d->ipAddress = 0x0A000000u + static_cast<uint32_t>((i * 7919) % 65000);
    d->deviceName = QStringLiteral("station-%1").arg((i * 31) % kDevices);
    d->deviceType = QStringLiteral("IO-Link Master %1").arg(i % 17);
    return d;
}

void BM_InsertWithDuplicatesAndSort(benchmark::State& state)
{
    const auto sortKey = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        CDeviceListDlg list(ScanBackends{});
        list.setSortKey(sortKey);
        UsedProtocols() = ProtoDcp;
        if (list.StartScan() != S_OK)
            state.SkipWithError("scan did not start");
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < kDevices; ++i) {
                Message m{WM_DEVICE_FOUND, 0, 0, makeDevice(i)};
                list.dispatch(m);
            }
        Message done{WM_SCAN_FINISHED, kReplyThreadFailed, ScanTagDcp, nullptr};
        list.dispatch(done);
        if (list.model().size() != kDevices)
            state.SkipWithError("duplicates were not dropped");
    }
    state.SetItemsProcessed(state.iterations() * kDevices * 2);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    state.counters["per_device"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kDevices * 2),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// Sort keys: none, MAC text, IP address, device name (collated).
BENCHMARK(BM_InsertWithDuplicatesAndSort)->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
