#include "dcp/CDCPPort.h"

#include "core/Bytes.h"
#include "core/ScanLosses.h"
#include "core/Trace.h"
#include "dcp/DcpCapture.h"
#include "platform/Worker.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace dravon::DCP
{

namespace
{

using Clock = std::chrono::steady_clock;

// A frame the kernel refused is tried again after this pause, doubled up to the longest
// while it keeps refusing: the link's backlog drains in about a millisecond.
constexpr auto kShortestSendPause = std::chrono::microseconds(50);
constexpr auto kLongestSendPause = std::chrono::milliseconds(5);
// Answered requests wait this long to be tidied up together.
constexpr auto kTidyInterval = std::chrono::milliseconds(20);

// The blocks of the answers a receive thread parses, kept for its next answer: a scan's
// thousands of answers cost no allocation per block. A completion sees them only during its
// call (as a const list), so nobody holds them after.
struct AnswerBlocks {
    // Block objects kept for later answers beyond this are freed.
    static constexpr size_t kMostSpare = 16;
    BlockList blocks;
    BlockList spare;
    bool inUse = false;
};

thread_local AnswerBlocks t_answerBlocks;

// The parsed blocks of one answer, in the thread's kept blocks unless a completion on this
// thread is still using them.
class ParsedAnswer
{
public:
    explicit ParsedAnswer(const Answer& answer)
    {
        AnswerBlocks& kept = t_answerBlocks;
        if (kept.inUse) {
            m_own = ParseBlocks(answer.blockArea, answer.dcpDataLength);
            return;
        }
        kept.inUse = true;
        m_kept = &kept;
        ParseBlocksReusing(answer.blockArea, answer.dcpDataLength, kept.blocks, kept.spare);
    }
    ~ParsedAnswer()
    {
        if (!m_kept)
            return;
        for (auto& block : m_kept->blocks)
            if (m_kept->spare.size() < AnswerBlocks::kMostSpare)
                m_kept->spare.push_back(std::move(block));
        m_kept->blocks.clear();
        m_kept->inUse = false;
    }
    ParsedAnswer(const ParsedAnswer&) = delete;
    ParsedAnswer& operator=(const ParsedAnswer&) = delete;

    const BlockList& blocks() const { return m_kept ? m_kept->blocks : m_own; }

private:
    AnswerBlocks* m_kept = nullptr;
    BlockList m_own;
};

} // namespace

Xid NextXid()
{
    // A process-wide counter: no two running requests can share a value before it wraps
    // after 2^32 requests.
    static std::atomic<uint32_t> counter{static_cast<uint32_t>(Clock::now().time_since_epoch().count()) | 1u};
    const uint32_t value = counter.fetch_add(1);
    return bytesBE32(value);
}

// ---- CDCPRequest ----

CDCPRequest::State CDCPRequest::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool CDCPRequest::finishWaiting(State to)
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::Waiting || (to == State::Cancelled && m_state == State::Starting)) {
        m_state = to;
        return true;
    }
    return false;
}

void CDCPRequest::markFinished()
{
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
    }
    m_cond.notify_all();
}

bool CDCPRequest::waitFinished(int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_cond.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_finished; });
}

// ---- the port: opening and closing ----

std::shared_ptr<CDCPPort> CDCPPort::Create(std::string name, std::string description)
{
    return std::shared_ptr<CDCPPort>(new CDCPPort(std::move(name), std::move(description)));
}

CDCPPort::CDCPPort(std::string name, std::string description)
    : m_name(std::move(name)), m_description(std::move(description))
{
}

// A capture still open is stopped by its CaptureThread, which leaves the handle to its thread.
CDCPPort::~CDCPPort() = default;

MacAddress CDCPPort::adapterMac() const
{
    std::lock_guard lock(m_openLock);
    return m_adapterMac;
}

bool CDCPPort::captureOpen() const
{
    std::lock_guard lock(m_openLock);
    return m_capture != nullptr;
}

bool CDCPPort::Open()
{
    std::lock_guard lock(m_openLock);
    if (m_capture) {
        m_users.fetch_add(1);
        return true;
    }
    // The adapter's MAC is read once per opening of the capture, not per request: a scan's
    // thousands of DHCP queries all go out from the same address.
    MacAddress mac{};
    if (!QueryAdapterMac(m_name, mac))
        return false;
    std::weak_ptr<CDCPPort> weak = weak_from_this();
    auto capture =
        CaptureThread::Start(m_name, m_captureBufferKiB.load(), [weak](std::span<const uint8_t> frame) {
            if (auto port = weak.lock())
                (void)port->m_dispatcher.dispatch(frame);
        });
    if (!capture)
        return false;
    m_adapterMac = mac;
    m_dispatcher.setOwnAddress(mac);
    m_capture = std::move(capture);
    m_users.fetch_add(1);
    return true;
}

void CDCPPort::Release()
{
    std::lock_guard lock(m_openLock);
    if (m_users.fetch_sub(1) - 1 != 0 || !m_capture)
        return;
    // Kept open a while: the next request of a scan, a plan or a dialog comes soon.
    std::lock_guard queue(m_queueLock);
    m_closeAt = Clock::now() + std::chrono::milliseconds(kLingerMs);
    if (!ensureThread()) {
        // Nobody could close it later.
        m_capture->stop(kStopWaitMs);
        m_capture.reset();
        m_closeAt = Clock::time_point::max();
        return;
    }
    if (m_closeAt < m_wakeAt)
        m_queueCond.notify_all();
}

void CDCPPort::closeIfIdle()
{
    std::unique_ptr<CaptureThread> closing;
    {
        std::lock_guard lock(m_openLock);
        if (m_users.load() == 0)
            closing = std::move(m_capture);
    }
    if (closing)
        closing->stop(kStopWaitMs);
}

bool CDCPPort::ensureThread()
{
    if (m_threadRunning)
        return true;
    if (!startWorkerThread([self = shared_from_this()](WorkerControl&) { self->requestThread(); }))
        return false;
    m_threadRunning = true;
    return true;
}

size_t CDCPPort::runningRequests() const
{
    std::lock_guard lock(m_requestsLock);
    return m_running;
}

size_t CDCPPort::requestsInFlight()
{
    std::lock_guard queue(m_queueLock);
    return m_placesUsed;
}

Clock::time_point CDCPPort::identifyAnswersDue() const
{
    // A device may wait ResponseDelay x 10 ms before it answers.
    constexpr auto kWindow = std::chrono::milliseconds(kIdentifyResponseDelay * 10);
    const Clock::rep sent = m_identifyAllSentAt.load();
    return sent == 0 ? Clock::time_point::min() : Clock::time_point(Clock::duration(sent)) + kWindow;
}

// ---- starting requests ----

std::shared_ptr<CDCPRequest> CDCPPort::StartGetRequest(const BlockList& blocks, const MacAddress& target,
                                                       RequestCompletion completion, uint32_t timeoutMs,
                                                       Delivery delivery)
{
    const Xid xid = NextXid();
    return startRequest(CDCPRequest::Kind::Get, BuildGetRequest(target, xid, blocks), xid, target, timeoutMs,
                        {delivery, true, false}, std::move(completion), {});
}

std::shared_ptr<CDCPRequest> CDCPPort::StartSetRequest(const BlockList& blocks, const MacAddress& target,
                                                       RequestCompletion completion, uint32_t timeoutMs)
{
    const Xid xid = NextXid();
    return startRequest(CDCPRequest::Kind::Set, BuildSetRequest(target, xid, blocks), xid, target, timeoutMs,
                        {}, std::move(completion), {});
}

std::shared_ptr<CDCPRequest> CDCPPort::StartIdentifyRequest(const BlockList& blocks,
                                                            IdentifyCompletion completion, uint32_t timeoutMs)
{
    const Xid xid = NextXid();
    return startRequest(CDCPRequest::Kind::Identify, BuildIdentifyRequest({}, xid, blocks), xid, {},
                        timeoutMs, {Delivery::Gathered, false, false}, {}, std::move(completion));
}

std::shared_ptr<CDCPRequest> CDCPPort::StartFilteredIdentifyRequest(const BlockList& filters,
                                                                    IdentifyCompletion completion,
                                                                    uint32_t timeoutMs)
{
    const Xid xid = NextXid();
    return startRequest(CDCPRequest::Kind::Identify, BuildFilteredIdentifyRequest(xid, filters), xid, {},
                        timeoutMs, {Delivery::Prompt, true, true}, {}, std::move(completion));
}

std::shared_ptr<CDCPRequest> CDCPPort::startRequest(CDCPRequest::Kind kind, std::vector<uint8_t> frame,
                                                    const Xid& xid, const MacAddress& target,
                                                    uint32_t timeoutMs, Pace pace,
                                                    RequestCompletion completion,
                                                    IdentifyCompletion identifyCompletion)
{
    if (frame.empty())
        return nullptr;
    auto request = std::make_shared<CDCPRequest>(CDCPRequest::PortKey{}, kind, xid);
    request->m_frame = std::move(frame);
    request->m_target = target;
    request->m_completion = std::move(completion);
    request->m_identifyCompletion = std::move(identifyCompletion);
    request->m_timeout = std::chrono::milliseconds(timeoutMs);
    request->m_deadline = Clock::now() + request->m_timeout;
    request->m_delivery = pace.delivery;
    request->m_paced = pace.paced;
    request->m_multicast = pace.multicast;
    {
        std::lock_guard lock(m_requestsLock);
        request->m_runningOn = this;
        ++m_running;
    }
    if (request->m_paced) {
        std::unique_lock queue(m_queueLock);
        if (m_placesUsed >= kRequestsInFlight) {
            // Its time runs from its sending; a freed place launches it.
            (request->m_delivery == Delivery::Prompt ? m_waitingPrompt : m_waitingGathered)
                .push_back(request);
            request->m_waitsForPlace = true;
            // The request thread gives back the places nobody answers: it must wake for the first.
            if (!m_placeDeadlines.empty() && m_placeDeadlines.begin()->first < m_wakeAt)
                m_queueCond.notify_all();
            return request;
        }
        ++m_placesUsed;
        request->m_holdsSlot = true;
    }
    if (!launch(request))
        return nullptr;
    return request;
}

bool CDCPPort::launch(const std::shared_ptr<CDCPRequest>& request)
{
    const bool begun = beginOnOpenCapture(request);
    std::unique_lock queue(m_queueLock);
    request->m_launching = false;
    if (request->m_endWhenLaunched) {
        // Cancelled while it was begun: the request thread ends it now, with what beginning
        // it took.
        request->m_endWhenLaunched = false;
        m_cancelled.push_back(request);
        m_queueCond.notify_all();
        return true;
    }
    if (begun)
        schedule(request);
    else
        m_queued.push_back(request);
    if (!ensureThread()) {
        // Nobody could end it: the request is taken back as never started, without a call.
        (void)request->finishWaiting(CDCPRequest::State::Cancelled);
        if (begun) {
            (void)takeForEnd(request);
            std::erase(m_unsent, request);
            queue.unlock();
            end(request);
            return false;
        }
        m_queued.pop_back();
        if (request->m_holdsSlot)
            freePlace(request);
        queue.unlock();
        leave(*request);
        launchWaiting();
        return false;
    }
    // The request thread sleeps until the earliest deadline; only a request that ends
    // sooner, or one it has to begin, needs to wake it.
    if (!begun || request->m_deadline < m_wakeAt)
        m_queueCond.notify_all();
    return true;
}

void CDCPPort::freePlace(const std::shared_ptr<CDCPRequest>& r)
{
    if (!r->m_holdsSlot)
        return;
    r->m_holdsSlot = false;
    if (r->m_slotFiled) {
        m_placeDeadlines.erase(r->m_slotAt);
        r->m_slotFiled = false;
    }
    --m_placesUsed;
    while (m_placesUsed < kRequestsInFlight && !(m_waitingPrompt.empty() && m_waitingGathered.empty())) {
        auto& from = m_waitingPrompt.empty() ? m_waitingGathered : m_waitingPrompt;
        std::shared_ptr<CDCPRequest> next = std::move(from.front());
        from.pop_front();
        next->m_waitsForPlace = false;
        if (next->m_ended)
            continue;
        next->m_holdsSlot = true;
        ++m_placesUsed;
        m_launchable.push_back(std::move(next));
    }
}

void CDCPPort::launchWaiting()
{
    std::vector<std::shared_ptr<CDCPRequest>> launching;
    {
        std::lock_guard queue(m_queueLock);
        if (m_launchable.empty())
            return;
        launching.swap(m_launchable);
        for (const auto& r : launching)
            r->m_launching = true;
    }
    for (const auto& r : launching) {
        if (r->state() == CDCPRequest::State::Cancelled) {
            // A cancel that came while it waited: its end gives the place back.
            std::lock_guard queue(m_queueLock);
            r->m_launching = false;
            r->m_endWhenLaunched = false;
            m_cancelled.push_back(r);
            m_queueCond.notify_all();
            continue;
        }
        // Never taken back without a word: nobody could end it, so it ends unsent.
        if (launch(r))
            continue;
        if (r->m_kind == CDCPRequest::Kind::Identify && r->m_identifyCompletion)
            r->m_identifyCompletion(false, MacAddress{}, BlockList{});
        else if (r->m_kind != CDCPRequest::Kind::Identify && r->m_completion)
            r->m_completion(RequestOutcome::NotSent, BlockList{});
    }
}

bool CDCPPort::beginOnOpenCapture(const std::shared_ptr<CDCPRequest>& r)
{
    {
        // Never waits: a port that is opening or closing its capture leaves the request to
        // the request thread, and a receive thread that starts a request cannot block a close.
        std::unique_lock lock(m_openLock, std::try_to_lock);
        if (!lock.owns_lock() || !m_capture)
            return false;
        m_users.fetch_add(1);
        if (r->m_kind == CDCPRequest::Kind::Identify)
            r->m_dropsAtStart = static_cast<uint32_t>(m_capture->drops());
        promptBegins(*r);
        std::copy(m_adapterMac.begin(), m_adapterMac.end(), r->m_frame.begin() + kOffsetSource);
    }
    r->m_opened = true;
    registerReceiver(r);
    send(r);
    return true;
}

void CDCPPort::begin(const std::shared_ptr<CDCPRequest>& r)
{
    if (r->state() == CDCPRequest::State::Cancelled)
        return;
    r->m_opened = Open();
    if (!r->m_opened) {
        {
            std::lock_guard lock(r->m_mutex);
            if (r->m_state == CDCPRequest::State::Starting)
                r->m_state = CDCPRequest::State::Waiting;
        }
        // An adapter that cannot be used: Get and Set end at once, unsent; an Identify finds
        // nothing within its time.
        if (r->m_kind != CDCPRequest::Kind::Identify)
            r->m_deadline = Clock::now();
        return;
    }
    {
        std::lock_guard lock(m_openLock);
        if (r->m_kind == CDCPRequest::Kind::Identify)
            r->m_dropsAtStart = static_cast<uint32_t>(m_capture->drops());
        promptBegins(*r);
        std::copy(m_adapterMac.begin(), m_adapterMac.end(), r->m_frame.begin() + kOffsetSource);
    }
    registerReceiver(r);
    send(r);
}

void CDCPPort::promptBegins(CDCPRequest& r)
{
    if (r.m_delivery == Delivery::Prompt && m_capture && !r.m_promptCounted) {
        m_capture->promptBegins();
        r.m_promptCounted = true;
    }
}

void CDCPPort::promptEnds(CDCPRequest& r)
{
    std::lock_guard lock(m_openLock);
    if (r.m_promptCounted && m_capture)
        m_capture->promptEnds();
    r.m_promptCounted = false;
}

void CDCPPort::registerReceiver(const std::shared_ptr<CDCPRequest>& r)
{
    const bool identify = r->m_kind == CDCPRequest::Kind::Identify;
    Dispatcher::Receiver& receiver = r->m_receiver;
    receiver.source = identify ? MacAddress{} : r->m_target;
    receiver.serviceId = r->m_kind == CDCPRequest::Kind::Get   ? kServiceGet
                         : r->m_kind == CDCPRequest::Kind::Set ? kServiceSet
                                                               : kServiceIdentify;
    receiver.frameId = identify ? kFrameIdIdentifyAnswer : kFrameIdGetSet;
    receiver.xid = r->m_xid;
    // Two pointers fit into the handler without an allocation. The dispatcher keeps the
    // request alive while the handler runs: it holds the receiver through the request's count.
    CDCPRequest* request = r.get();
    receiver.handler = [this, request](const Answer& answer) {
        if (request->m_kind == CDCPRequest::Kind::Identify)
            onIdentifyAnswer(request->shared_from_this(), answer);
        else
            onUnicastAnswer(request->shared_from_this(), answer);
    };
    r->m_registered = true;
    m_dispatcher.add(std::shared_ptr<Dispatcher::Receiver>(r, &receiver));
    // Waiting before the frame leaves, so an early answer is taken exactly once.
    std::lock_guard lock(r->m_mutex);
    if (r->m_state == CDCPRequest::State::Starting)
        r->m_state = CDCPRequest::State::Waiting;
}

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
    m_sendPause = std::clamp<Clock::duration>(m_sendPause * 2, kShortestSendPause, kLongestSendPause);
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
            m_sendPause = std::clamp<Clock::duration>(m_sendPause * 2, kShortestSendPause, kLongestSendPause);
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

void CDCPPort::requestThread()
{
    std::unique_lock queue(m_queueLock);
    auto tidyAt = Clock::time_point::max();
    for (;;) {
        if (!m_launchable.empty()) {
            // What freed places let go, before anything else: it waited already.
            queue.unlock();
            launchWaiting();
            queue.lock();
            continue;
        }
        if (!m_queued.empty()) {
            auto starting = std::move(m_queued);
            m_queued.clear();
            queue.unlock();
            for (const auto& r : starting)
                begin(r);
            queue.lock();
            for (const auto& r : starting)
                schedule(r);
            continue;
        }
        const auto now = Clock::now();
        if (m_answered.empty())
            tidyAt = Clock::time_point::max();
        else if (tidyAt == Clock::time_point::max())
            tidyAt = now + kTidyInterval;
        std::vector<std::shared_ptr<CDCPRequest>> ending;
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

// ---- answers and cancels ----

void CDCPPort::onUnicastAnswer(const std::shared_ptr<CDCPRequest>& r, const Answer& answer)
{
    // A refusal carries no blocks that could say more than that it is one.
    const bool refused = answer.serviceType == kServiceTypeNotSupported;
    // A Set answer keeps a block cut short; its own parse is rare enough to allocate.
    std::optional<ParsedAnswer> parsed;
    BlockList setBlocks;
    if (!refused && r->m_kind == CDCPRequest::Kind::Set)
        setBlocks = ParseSetAnswerBlocks(answer.blockArea, answer.dcpDataLength);
    else if (!refused)
        parsed.emplace(answer);
    const BlockList& blocks = parsed ? parsed->blocks() : setBlocks;
    // At most once: a later answer, a cancel or the time-out already ended it.
    if (!r->finishWaiting(CDCPRequest::State::Answered))
        return;
    bool launchable = false;
    {
        // Tidied up with others on the request thread's next round; nothing waits for it.
        std::lock_guard queue(m_queueLock);
        m_answered.push_back(r);
        freePlace(r);
        launchable = !m_launchable.empty();
        // Its use of the capture ends soon, not at its deadline: the first of a batch wakes
        // the thread.
        if (m_answered.size() == 1 && m_wakeAt > Clock::now() + kTidyInterval)
            m_queueCond.notify_all();
    }
    // The next request goes out at once, from here: no thread switch per request.
    if (launchable)
        launchWaiting();
    if (r->m_completion)
        r->m_completion(refused ? RequestOutcome::NotSupported : RequestOutcome::Answered, blocks);
}

void CDCPPort::onIdentifyAnswer(const std::shared_ptr<CDCPRequest>& r, const Answer& answer)
{
    // A device that refuses an Identify tells nothing about itself.
    if (answer.serviceType != kServiceTypeSuccess)
        return;
    if (r->m_multicast) {
        // A holder answered: nobody else will, so its place goes to the next question.
        bool launchable = false;
        {
            std::lock_guard queue(m_queueLock);
            freePlace(r);
            launchable = !m_launchable.empty();
        }
        if (launchable)
            launchWaiting();
    }
    const ParsedAnswer parsed(answer);
    const BlockList& blocks = parsed.blocks();
    // Held across the call, so once a cancel returns no answer reports any more.
    std::lock_guard calls(r->m_callMutex);
    if (r->state() != CDCPRequest::State::Waiting)
        return;
    if (r->m_identifyCompletion)
        r->m_identifyCompletion(true, answer.source, blocks);
}

bool CDCPPort::cancel(const std::shared_ptr<CDCPRequest>& r)
{
    if (!r)
        return false;
    {
        std::lock_guard lock(m_requestsLock);
        if (r->m_runningOn != this)
            return false;
    }
    // Answered, it has completed and only waits to be tidied up with others.
    if (r->state() == CDCPRequest::State::Answered)
        return false;
    {
        std::unique_lock calls(r->m_callMutex, std::defer_lock);
        if (r->m_kind == CDCPRequest::Kind::Identify)
            calls.lock();
        // An answer or the time-out that came first has ended it, and its completion runs.
        if (!r->finishWaiting(CDCPRequest::State::Cancelled))
            return false;
    }
    {
        std::lock_guard queue(m_queueLock);
        m_cancelled.push_back(r);
        m_queueCond.notify_all();
    }
    // The request thread ends it; one that is held up is left to end it later, and the
    // request stays alive for it by shared ownership.
    (void)r->waitFinished(kStopWaitMs);
    leave(*r);
    return true;
}

void CDCPPort::leave(CDCPRequest& r)
{
    std::lock_guard lock(m_requestsLock);
    if (r.m_runningOn != this)
        return;
    r.m_runningOn = nullptr;
    --m_running;
}

bool CDCPPort::CancelIdentify(const std::shared_ptr<CDCPRequest>& request)
{
    return request && request->m_kind == CDCPRequest::Kind::Identify && cancel(request);
}

bool CDCPPort::CancelSet(const std::shared_ptr<CDCPRequest>& request)
{
    return request && request->m_kind == CDCPRequest::Kind::Set && cancel(request);
}

bool CDCPPort::CancelGet(const std::shared_ptr<CDCPRequest>& request)
{
    return request && request->m_kind == CDCPRequest::Kind::Get && cancel(request);
}

} // namespace dravon::DCP
