#include "dcp/DcpCapture.h"

#include "platform/Worker.h"

#include <mutex>
#include <vector>

namespace dravon::DCP
{

namespace
{
// The capture thread's work for the end of its batch; null on every other thread.
thread_local std::vector<std::function<void()>>* t_batchEnd = nullptr;
} // namespace

void AtBatchEnd(std::function<void()> action)
{
    if (t_batchEnd)
        t_batchEnd->push_back(std::move(action));
    else
        action();
}

struct CaptureThread::Shared {
    CaptureHandle* handle = nullptr;
    std::unique_ptr<ReceiveLoop> loop;
    FrameHandler handler;
    std::shared_ptr<WorkerControl> worker;
    std::mutex mutex;
    bool closed = false;
    bool stopping = false;
    std::mutex statsMutex; // the kernel's counters are read and reset together

    static void deliver(void* user, std::span<const uint8_t> frame)
    {
        static_cast<Shared*>(user)->handler(frame);
    }
    static void batchEnd(void*)
    {
        // Swapped out first: an action may leave more for the next batch.
        std::vector<std::function<void()>> actions;
        actions.swap(*t_batchEnd);
        for (auto& action : actions)
            action();
    }
};

std::unique_ptr<CaptureThread> CaptureThread::Start(const std::string& adapter, int bufferKiB,
                                                    FrameHandler handler)
{
    CaptureHandle* handle = OpenCapture(adapter, bufferKiB);
    if (!handle)
        return nullptr;
    auto shared = std::make_shared<Shared>();
    shared->handle = handle;
    shared->loop = std::make_unique<ReceiveLoop>(handle);
    if (!shared->loop->ok()) {
        CloseCapture(handle);
        return nullptr;
    }
    shared->handler = std::move(handler);
    std::lock_guard lock(shared->mutex); // the worker is known before it can close
    shared->worker = startWorkerThread([shared](WorkerControl&) {
        std::vector<std::function<void()>> atBatchEnd;
        t_batchEnd = &atBatchEnd;
        shared->loop->run(&Shared::deliver, shared.get(), &Shared::batchEnd);
        t_batchEnd = nullptr;
        std::lock_guard closing(shared->mutex);
        CloseCapture(shared->handle);
        shared->closed = true;
    });
    if (!shared->worker) {
        CloseCapture(handle);
        return nullptr;
    }
    return std::unique_ptr<CaptureThread>(new CaptureThread(shared));
}

CaptureThread::~CaptureThread()
{
    stop(0);
}

SendOutcome CaptureThread::send(std::span<const uint8_t> frame)
{
    // The owner sends only while the capture is open: the handle lives until stop().
    return SendFrame(m_shared->handle, frame);
}

void CaptureThread::promptBegins()
{
    m_shared->loop->promptBegins();
}

void CaptureThread::promptEnds()
{
    m_shared->loop->promptEnds();
}

uint64_t CaptureThread::drops()
{
    std::lock_guard lock(m_shared->statsMutex);
    return CaptureDrops(m_shared->handle);
}

void CaptureThread::stop(int waitMs)
{
    {
        std::lock_guard lock(m_shared->mutex);
        // Stopping writes to the loop's wake-up descriptor, and the loop may see the stop before
        // that write is done: the stop happens under the lock the close takes, so the handle is
        // never closed while the loop is told to stop.
        if (m_shared->closed || m_shared->stopping)
            return;
        m_shared->stopping = true;
        m_shared->loop->stop();
    }
    // A thread that does not end in time is left to end by itself.
    (void)m_shared->worker->waitDone(waitMs);
}

} // namespace dravon::DCP
