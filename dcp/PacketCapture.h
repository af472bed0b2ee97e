#pragma once

#include "capture/CaptureDoor.h"
#include "core/MacAddress.h"

#include <QString>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Raw Ethernet access for DCP: the adapter list (libpcap's), capture handles, sending and the
// receive loop. Only Ethernet adapters with a real MAC address are offered; a capture handle
// sees only DCP frames (with or without VLAN tag) that came in from the wire. A handle is a
// channel of the capture door: libpcap in this process when it has CAP_NET_RAW, the helper
// dravon-capture otherwise.
namespace dravon
{

using CaptureHandle = CaptureChannel;

struct AdapterEntry {
    std::string description;
    std::string name; // the capture device name; also the key of the stored selection
};

// Decides once per process whether raw frames can be sent and captured: in this process
// (CAP_NET_RAW of its own) or through the capture helper. libpcap is linked, so only a missing
// privilege or helper makes capture unavailable.
bool LoadCaptureLibrary();
void UnloadCaptureLibrary();
[[nodiscard]] bool IsCaptureAvailable();
// Why capture is not available, in words for the user in the current language (empty when
// it is): "DCP is unavailable: " and RawAccessProblem().
[[nodiscard]] QString CaptureProblem();
// Why raw access (DCP, ARP, the Vintrel answers) is not available, and who can change that
// and how; empty when it is.
[[nodiscard]] QString RawAccessProblem();
// The group whose members an installed package lets start the capture helper.
inline constexpr const char* kCaptureGroup = "dravon";
// True when the machine has that group and this process (not root's) is not in it: joining it, not a
// capability of one's own, is then what a user needs.
[[nodiscard]] bool OutsideCaptureGroup();
// The text for a door in this state. Never advises a capability on anything but the helper.
[[nodiscard]] QString RawAccessProblemText(const DoorStatus& status);

// 0, or -1 when libpcap cannot list its devices (the list is then empty). Keeps the order of
// libpcap's list; drops loopback and pseudo devices and everything that is not Ethernet.
[[nodiscard]] int EnumerateAdapters(std::vector<AdapterEntry>& adapters);
// The adapter's own MAC address from the kernel; false for a missing interface, one that is
// not Ethernet, or an all-zero address.
[[nodiscard]] bool QueryAdapterMac(const std::string& name, MacAddress& mac);

// The capture ring of each adapter in KiB: machine settings, section "DCP", value
// "CaptureBufferKiB". Sixteen characters: longer than any interface name, so it never
// meets an adapter's selection value in the same section.
constexpr const char* kCaptureBufferKey = "CaptureBufferKiB";
// 32 blocks: at a scan's usual pace each block is handed over after 8 ms, so the receive
// thread may be kept from running for a quarter of a second on a busy machine.
constexpr int kCaptureBufferDefaultKiB = 8192;
constexpr int kCaptureBufferMinKiB = 16;
constexpr int kCaptureBufferMaxKiB = 256 * 1024;
// The stored size, within the bounds; the default when missing or not a whole number.
[[nodiscard]] int CaptureBufferKiB();

// Opens the adapter for DCP with a block ring of bufferKiB (at least one block of 256 KiB)
// whose blocks are handed over after blockMs,
// a snapshot of a whole DCP frame, a kernel filter for EtherType 0x8892 (also behind a VLAN
// tag) and incoming frames only; null on failure.
// How long the kernel fills a block of the ring before it hands it over: answers arrive at
// most this late. A scan's thousands of answers wake the receive thread once per block, and
// its devices' DHCP answers come with them; a Set waits for its one answer, so the block time
// is most of a Set's time.
constexpr int kScanBlockMs = 8;
constexpr int kRequestBlockMs = 1;
[[nodiscard]] CaptureHandle* OpenCapture(const std::string& name, int bufferKiB = kCaptureBufferDefaultKiB,
                                         int blockMs = kRequestBlockMs);
[[nodiscard]] SendOutcome SendFrame(CaptureHandle* handle, std::span<const uint8_t> frame);
// A test's way to see the kernel refuse frames: the next count sends fail with error without
// reaching the adapter (count < 0: every send until called again with count 0).
void FailSendsForTesting(int error, int count);
// Frames the kernel dropped on this handle since it was opened because its ring was full.
[[nodiscard]] uint64_t CaptureDrops(CaptureHandle* handle);
// Drains the ring in batches (pcap_dispatch) until BreakReceiveLoop ends it; a read error
// pauses briefly before the next batch, so an adapter that went away does not spin the thread.
// The handler gets each frame as captured (at most kDcpSnapLength bytes) and the user pointer;
// batchEnd, when given, runs after each batch and once more when the loop ends.
void RunReceiveLoop(CaptureHandle* handle, FrameHandler handler, void* user,
                    void (*batchEnd)(void* user) = nullptr);
void BreakReceiveLoop(CaptureHandle* handle);
void CloseCapture(CaptureHandle* handle);

} // namespace dravon
