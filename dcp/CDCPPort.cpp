#include "dcp/CDCPPort.h"

#include "core/Bytes.h"
#include "dcp/DcpCapture.h"
#include "platform/Worker.h"

#include <algorithm>

namespace dravon::DCP
{

Xid NextXid()
{
    // A process-wide counter: no two running requests can share a value before it wraps
    // after 2^32 requests.
    static std::atomic<uint32_t> counter{
        static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count()) | 1u};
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

std::chrono::steady_clock::time_point CDCPPort::identifyAnswersDue() const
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

} // namespace dravon::DCP
