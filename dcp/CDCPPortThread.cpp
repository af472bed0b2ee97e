// The request thread's side of a port: sending and sending again when the kernel refuses, the
// deadlines, and the end of every request. Apart from the starting and the answers because it
// alone decides when a request ends.
#include "core/ScanLosses.h"
#include "core/Trace.h"
#include "dcp/CDCPPort.h"
#include "dcp/CDCPPortInternal.h"
#include "dcp/DcpCapture.h"

#include <algorithm>
#include <cstring>

namespace dravon::DCP
{

// ---- sending ----

void CDCPPort::send(const std::shared_ptr<CDCPRequest>& r)
{
    // The time runs from the moment the frame is first tried: opening the capture first
    // takes tens of milliseconds, which a scan must not lose from its listening.
    const auto now = Clock::now();
    r->m_deadline = now + r->m_timeout;
    if (!r->m_paced && r->m_kind == CDCPRequest::Kind::Identify)
        m_identifyAllSentAt = now.time_since_epoch().count();
    {
        // Frames leave in the order they were started: one waits behind those refused before.
        std::lock_guard queue(m_queueLock);
        if (r->m_holdsSlot && !r->m_slotFiled && !r->m_ended) {
            const auto hold = std::chrono::milliseconds(r->m_multicast ? kMulticastPlaceMs : kUnicastPlaceMs);
            r->m_slotAt = m_placeDeadlines.emplace(now + hold, r);
            r->m_slotFiled = true;
            // A place given back matters only to a request that waits for one.
            if (now + hold < m_wakeAt && !(m_waitingPrompt.empty() && m_waitingGathered.empty()))
                m_queueCond.notify_all();
        }
        if (!m_unsent.empty()) {
            m_unsent.push_back(r);
            return;
        }
    }
    CaptureThread* capture = nullptr;
    {
        std::lock_guard lock(m_openLock);
        capture = m_capture.get(); // open while the request holds its use
    }
    const SendOutcome sent = capture->send(r->m_frame);
    if (sent.result == SendResult::Sent) {
        r->m_sent = true;
        return;
    }
    r->m_sendError = sent.error;
    if (sent.result == SendResult::Failed) {
        // Ends as soon as it is scheduled: its deadline is now.
        r->m_deadline = now;
        return;
    }
    std::lock_guard queue(m_queueLock);
    m_sendPause =
        std::clamp<Clock::duration>(m_sendPause * 2, detail::kShortestSendPause, detail::kLongestSendPause);
    m_sendAt = now + m_sendPause;
    m_unsent.push_back(r);
    if (m_sendAt < m_wakeAt)
        m_queueCond.notify_all();
}

void CDCPPort::sendWaiting(Clock::time_point now, std::vector<std::shared_ptr<CDCPRequest>>& ending)
{
    CaptureThread* capture = nullptr;
    {
        std::lock_guard lock(m_openLock);
        capture = m_capture.get(); // open while unsent requests hold their uses
    }
    for (;;) {
        std::shared_ptr<CDCPRequest> r;
        {
            std::lock_guard queue(m_queueLock);
            if (m_unsent.empty())
                return;
            r = std::move(m_unsent.front());
            m_unsent.pop_front();
            if (r->m_ended)
                continue;
        }
        const SendOutcome sent =
            capture ? capture->send(r->m_frame) : SendOutcome{SendResult::Failed, ENETDOWN};
        r->m_sendError = sent.error;
        std::lock_guard queue(m_queueLock);
        if (sent.result == SendResult::Sent) {
            r->m_sent = true;
            m_sendPause = Clock::duration::zero();
        } else if (sent.result == SendResult::TryLater) {
            m_unsent.push_front(std::move(r));
            m_sendPause = std::clamp<Clock::duration>(m_sendPause * 2, detail::kShortestSendPause,
                                                      detail::kLongestSendPause);
            m_sendAt = now + m_sendPause;
            return;
        } else if (takeForEnd(r)) {
            ending.push_back(std::move(r));
        }
    }
}

// ---- the request thread ----

void CDCPPort::schedule(const std::shared_ptr<CDCPRequest>& r)
{
    if (r->m_ended || r->m_scheduled)
        return;
    r->m_slot = m_deadlines.emplace(r->m_deadline, r);
    r->m_scheduled = true;
}

bool CDCPPort::takeForEnd(const std::shared_ptr<CDCPRequest>& r)
{
    if (r->m_ended)
        return false;
    if (r->m_launching) {
        r->m_endWhenLaunched = true;
        return false;
    }
    r->m_ended = true;
    if (r->m_scheduled) {
        m_deadlines.erase(r->m_slot);
        r->m_scheduled = false;
    }
    if (r->m_holdsSlot)
        freePlace(r);
    else if (r->m_waitsForPlace)
        std::erase(r->m_delivery == Delivery::Prompt ? m_waitingPrompt : m_waitingGathered, r);
    r->m_waitsForPlace = false;
    return true;
}

bool CDCPPort::beginWaitingWork(std::unique_lock<std::mutex>& queue)
{
    if (!m_launchable.empty()) {
        // What freed places let go, before anything else: it waited already.
        queue.unlock();
        launchWaiting();
        queue.lock();
        return true;
    }
    if (m_queued.empty())
        return false;
    auto starting = std::move(m_queued);
    m_queued.clear();
    queue.unlock();
    for (const auto& r : starting)
        begin(r);
    queue.lock();
    for (const auto& r : starting)
        schedule(r);
    return true;
}

void CDCPPort::takeDue(Clock::time_point now, Clock::time_point& tidyAt,
                       std::vector<std::shared_ptr<CDCPRequest>>& ending)
{
    for (const auto& r : m_cancelled)
        if (takeForEnd(r))
            ending.push_back(r);
    m_cancelled.clear();
    if (now >= tidyAt) {
        for (const auto& r : m_answered)
            if (takeForEnd(r))
                ending.push_back(r);
        m_answered.clear();
        tidyAt = Clock::time_point::max();
    }
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        auto r = m_deadlines.begin()->second;
        if (takeForEnd(r))
            ending.push_back(std::move(r));
        else
            m_deadlines.erase(m_deadlines.begin());
    }
    // Places held by requests nobody answered yet go to those waiting.
    while (!m_placeDeadlines.empty() && m_placeDeadlines.begin()->first <= now)
        freePlace(m_placeDeadlines.begin()->second);
}

void CDCPPort::requestThread()
{
    std::unique_lock queue(m_queueLock);
    auto tidyAt = Clock::time_point::max();
    for (;;) {
        if (beginWaitingWork(queue))
            continue;
        const auto now = Clock::now();
        if (m_answered.empty())
            tidyAt = Clock::time_point::max();
        else if (tidyAt == Clock::time_point::max())
            tidyAt = now + detail::kTidyInterval;
        std::vector<std::shared_ptr<CDCPRequest>> ending;
        takeDue(now, tidyAt, ending);
        if (!m_unsent.empty() && now >= m_sendAt) {
            queue.unlock();
            sendWaiting(now, ending);
            queue.lock();
        }
        if (!ending.empty()) {
            queue.unlock();
            for (const auto& r : ending)
                end(r);
            queue.lock();
            continue;
        }
        if (m_closeAt <= now) {
            m_closeAt = Clock::time_point::max();
            queue.unlock();
            closeIfIdle();
            queue.lock();
            continue;
        }
        std::erase_if(m_unsent, [](const auto& r) { return r->m_ended; });
        if (!m_launchable.empty())
            continue;
        if (m_deadlines.empty() && m_answered.empty() && m_unsent.empty() && m_placeDeadlines.empty() &&
            m_closeAt == Clock::time_point::max()) {
            m_threadRunning = false;
            return;
        }
        m_wakeAt =
            std::min({tidyAt, m_deadlines.empty() ? Clock::time_point::max() : m_deadlines.begin()->first,
                      m_placeDeadlines.empty() ? Clock::time_point::max() : m_placeDeadlines.begin()->first,
                      m_unsent.empty() ? Clock::time_point::max() : m_sendAt, m_closeAt});
        m_queueCond.wait_until(queue, m_wakeAt);
        m_wakeAt = Clock::time_point::max();
    }
}

void CDCPPort::end(const std::shared_ptr<CDCPRequest>& r)
{
    if (r->m_registered) {
        m_dispatcher.remove(&r->m_receiver);
        r->m_registered = false;
    }
    const bool identify = r->m_kind == CDCPRequest::Kind::Identify;
    if (r->m_opened) {
        if (identify) {
            // Frames the ring could not hold while the scan listened: answers that are lost.
            uint32_t dropped = 0;
            {
                std::lock_guard lock(m_openLock);
                if (m_capture)
                    dropped = static_cast<uint32_t>(m_capture->drops()) - r->m_dropsAtStart;
            }
            recordScanLoss(Protocol::Dcp, QString::fromStdString(m_name), dropped);
        }
        promptEnds(*r);
        Release();
        r->m_opened = false;
    }
    r->m_frame.clear();
    r->m_frame.shrink_to_fit();
    const bool sent = r->m_sent;
    const bool unanswered =
        r->finishWaiting(sent ? CDCPRequest::State::TimedOut : CDCPRequest::State::NotSent);
    leave(*r);
    // The request has left the port before its completion runs: a completion that waits for
    // the user interface cannot hold up a cancel there.
    r->markFinished();
    if (!unanswered)
        return;
    if (!sent)
        AppendTrace(QStringLiteral("DCP: a request could not be sent on %1: %2\n")
                        .arg(QString::fromStdString(m_name),
                             r->m_sendError ? QString::fromLocal8Bit(std::strerror(r->m_sendError))
                                            : QStringLiteral("the adapter cannot be opened")));
    if (identify) {
        if (r->m_identifyCompletion)
            r->m_identifyCompletion(false, MacAddress{}, BlockList{});
    } else if (r->m_completion) {
        r->m_completion(sent ? RequestOutcome::TimedOut : RequestOutcome::NotSent, BlockList{});
    }
}

} // namespace dravon::DCP
