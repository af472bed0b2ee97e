#pragma once

#include "dcp/PacketCapture.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

namespace dravon::DCP
{

// One open capture of an adapter and the thread that drains its ring. The thread closes the
// handle itself when its loop ends, so a stop that gave up waiting never frees the handle
// under a running loop.
class CaptureThread
{
public:
    using FrameHandler = std::function<void(std::span<const uint8_t> frame)>;

    // Null when the capture cannot be opened or its thread cannot be made.
    static std::unique_ptr<CaptureThread> Start(const std::string& adapter, int bufferKiB,
                                                FrameHandler handler);
    // Stops it, waiting up to waitMs for the thread to close the handle.
    ~CaptureThread();
    CaptureThread(const CaptureThread&) = delete;
    CaptureThread& operator=(const CaptureThread&) = delete;

    [[nodiscard]] SendOutcome send(std::span<const uint8_t> frame);
    // Frames the ring could not hold since the capture was opened.
    [[nodiscard]] uint64_t drops();
    // A request that wants its answer at once begins or ends (ReceiveLoop).
    void promptBegins();
    void promptEnds();
    void stop(int waitMs);

private:
    struct Shared;
    explicit CaptureThread(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}
    std::shared_ptr<Shared> m_shared;
};

// Work a frame's handler leaves for the end of the batch of frames it came in, in the order
// given: a scan's found devices go to the window once per batch, not once per frame. On any
// thread but a capture thread it runs at once.
void AtBatchEnd(std::function<void()> action);

} // namespace dravon::DCP
