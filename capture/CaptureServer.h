#pragma once

#include "capture/CaptureDoor.h"

namespace dravon
{

// The capture helper's work: answers the requests of the caller on controlFd (a
// SOCK_SEQPACKET socket) and runs the channels it opened through door, until the caller
// closes the control socket or goes away. Every request and every frame to send is checked
// first; what fails the check is refused and never reaches the adapter. Returns the exit
// status of the helper.
int runCaptureServer(int controlFd, CaptureDoor& door);

// At most this many channels at a time for one caller, and at most this much kernel memory
// for their rings and buffers together.
inline constexpr int kMaxChannels = 64;
inline constexpr int kMaxTotalBufferKiB = 512 * 1024;

} // namespace dravon
