#pragma once

#include <cstdint>

// The codes and default waits of the configuration requests, for the list window, the
// dialogs and the command line alike.
namespace dravon
{

// Result codes of the V1 workers (the device's wire code c arrives as c << 24).
constexpr uint32_t kVintrelSetTimeout = 0x30000000u;
constexpr uint32_t kVintrelSignalTimeout = 0x31000000u;
constexpr uint32_t kVintrelAddressRejected = 0x3C000000u;
// The device signalled an error of its own.
constexpr uint32_t kVintrelDeviceError = 0xFFFFFFFFu;

// Result codes of the V2 configuration request.
constexpr uint32_t kV2ConfigurationStopped = 0x3C000001u;
constexpr uint32_t kV2ConfigurationTimeout = 0x3C000002u;

// Results of the programming interface's requests that are no device's answer.
constexpr int32_t kRequestSameAddress = 60; // nothing sent: the device has that address
constexpr int32_t kRequestInvalidMask = 56; // nothing sent: the V1 mask rule refused it
constexpr int32_t kRequestEmptyName = 1;    // nothing sent: an empty Name of Station

// Default waits in ms.
constexpr uint32_t kVintrelScanDefaultMs = 7000;
constexpr uint32_t kVintrelSetDefaultMs = 40000;
constexpr uint32_t kVintrelSignalDefaultMs = 7000;
constexpr int kVintrelScanStopWaitMs = 7000;
constexpr int kVintrelSetStopWaitMs = 3000;
constexpr uint32_t kV2ScanDefaultMs = 5000;
constexpr uint32_t kV2ConfigurationDefaultMs = 40000;
constexpr uint32_t kV2SignalDefaultMs = 2000;
constexpr int kV2ScanStopWaitMs = 5000;
constexpr int kV2ConfigurationStopWaitMs = 4000;
constexpr uint32_t kDcpScanDefaultMs = 5000;
// A scan that a face asks for without a time of its own, and the scan a request falls back on.
constexpr uint32_t kDefaultScanMs = 5000;
constexpr uint32_t kDcpDhcpQueryMs = 3000;
constexpr uint32_t kDcpSetDefaultMs = 5000;
constexpr uint32_t kDcpWaitedDefaultMs = 1000;

// The dialogs' progress: one step every 75 ms; 533 steps are the 40 s of a V1 set or a V2
// configuration.
constexpr int kDialogProgressStepMs = 75;
constexpr int kDialogProgressSteps = 533;

} // namespace dravon
