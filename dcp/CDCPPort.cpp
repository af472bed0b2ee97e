#include "dcp/CDCPPort.h"

#include "core/Bytes.h"
#include "core/ScanLosses.h"
#include "dcp/PacketCapture.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <system_error>
#include <thread>

namespace dravon::DCP
{

namespace
{

using Clock = std::chrono::steady_clock;

constexpr size_t kEthernetHeader = 14;
constexpr size_t kVlanTag = 4;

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

// ---- capture and receive thread ----

struct CDCPPort::Capture {
    pcap_t* handle = nullptr;
    std::weak_ptr<CDCPPort> port;
    std::mutex mutex;
    std::condition_variable cond;
    bool done = false;

    // Breaking the loop writes to the handle's wake-up descriptor, and the loop may see the
    // break before that write is done: the close waits for the break under the same lock, so
    // it never closes (and the system never reuses) a descriptor that is still written to.
    void breakLoop()
    {
        std::lock_guard lock(mutex);
        if (!done)
            BreakReceiveLoop(handle);
    }
    void close()
    {
        {
            std::lock_guard lock(mutex);
            CloseCapture(handle);
            done = true;
        }
        cond.notify_all();
    }

    static void handler(void* user, std::span<const uint8_t> frame)
    {
        auto* capture = static_cast<Capture*>(user);
        if (auto port = capture->port.lock())
            port->Dispatch(frame);
    }
};

std::shared_ptr<CDCPPort> CDCPPort::Create(std::string name, std::string description)
{
    return std::shared_ptr<CDCPPort>(new CDCPPort(std::move(name), std::move(description)));
}

CDCPPort::CDCPPort(std::string name, std::string description)
    : m_name(std::move(name)), m_description(std::move(description))
{
}

CDCPPort::~CDCPPort()
{
    // A capture still open (a user that never released) is closed by its receive thread.
    if (m_capture)
        m_capture->breakLoop();
}

MacAddress CDCPPort::adapterMac() const
{
    std::lock_guard lock(m_openLock);
    return m_adapterMac;
}

bool CDCPPort::Open()
{
    std::lock_guard lock(m_openLock);
    if (m_users.load() > 0 && m_capture) {
        m_users.fetch_add(1);
        return true;
    }
    // The adapter's MAC is read once per opening of the capture, not per request: a scan's
    // thousands of DHCP queries all go out from the same address.
    MacAddress mac{};
    if (!QueryAdapterMac(m_name, mac))
        return false;
    {
        std::lock_guard receivers(m_receiversLock);
        m_adapterMac = mac;
    }
    if (m_users.fetch_add(1) + 1 != 1)
        return true;
    pcap_t* handle = OpenCapture(m_name, m_captureBufferKiB.load());
    if (!handle) {
        m_users.fetch_sub(1);
        return false;
    }
    auto capture = std::make_shared<Capture>();
    capture->handle = handle;
    capture->port = weak_from_this();
    try {
        std::thread([capture] {
            RunReceiveLoop(capture->handle, &Capture::handler, capture.get());
            // The thread closes its own handle: a close that gave up waiting for it never
            // frees the handle under a running loop.
            capture->close();
        }).detach();
    } catch (const std::system_error&) {
        CloseCapture(handle);
        m_users.fetch_sub(1);
        return false;
    }
    m_capture = std::move(capture);
    return true;
}

void CDCPPort::Release()
{
    std::lock_guard lock(m_openLock);
    if (m_users.fetch_sub(1) - 1 != 0)
        return;
    const auto capture = std::move(m_capture);
    m_capture.reset();
    if (!capture)
        return;
    capture->breakLoop();
    std::unique_lock done(capture->mutex);
    // A receive thread that does not end in time is left to end by itself.
    (void)capture->cond.wait_for(done, std::chrono::milliseconds(kStopWaitMs), [&] { return capture->done; });
}

namespace
{

uint32_t xidKey(const Xid& xid)
{
    return readBE32(xid);
}

} // namespace

void CDCPPort::RegisterReceiver(std::shared_ptr<Receiver> receiver)
{
    std::lock_guard lock(m_receiversLock);
    m_receivers[xidKey(receiver->xid)].push_back(std::move(receiver));
}

void CDCPPort::UnregisterReceiver(const Receiver* receiver)
{
    std::lock_guard lock(m_receiversLock);
    const auto it = m_receivers.find(xidKey(receiver->xid));
    if (it == m_receivers.end())
        return;
    std::erase_if(it->second, [&](const auto& r) { return r.get() == receiver; });
    if (it->second.empty())
        m_receivers.erase(it);
}

void CDCPPort::Dispatch(std::span<const uint8_t> frame)
{
    if (frame.size() < kEthernetHeader)
        return;
    size_t typeOffset = 12;
    if (frame[12] == 0x81 && frame[13] == 0x00)
        typeOffset += kVlanTag;
    const size_t header = typeOffset + 2;
    // ServiceID at header + 2, Xid at header + 4 .. + 7.
    if (frame.size() < header + 8 || frame[typeOffset] != 0x88 || frame[typeOffset + 1] != 0x92)
        return;
    MacAddress source{};
    std::copy_n(frame.begin() + 6, 6, source.begin());
    const uint8_t serviceId = frame[header + 2];
    Xid xid{};
    std::copy_n(frame.begin() + static_cast<std::ptrdiff_t>(header + 4), 4, xid.begin());

    std::shared_ptr<Receiver> match;
    {
        std::lock_guard lock(m_receiversLock);
        // Our own frames are never answers, whatever the capture lets through.
        if (source == m_adapterMac)
            return;
        const auto waiting = m_receivers.find(xidKey(xid));
        if (waiting == m_receivers.end())
            return;
        for (const auto& r : waiting->second) {
            if ((r->source == MacAddress{} || r->source == source) && r->serviceId == serviceId) {
                match = r;
                break;
            }
        }
    }
    // The handler runs outside the lock, so a handler that waits for the user interface
    // never holds up the requests of the port; the receiver stays alive while it runs.
    if (match)
        match->handler(frame);
}

std::map<const CDCPRequest*, std::shared_ptr<CDCPRequest>>& CDCPPort::mapOf(CDCPRequest::Kind kind)
{
    return kind == CDCPRequest::Kind::Get   ? m_getRequests
           : kind == CDCPRequest::Kind::Set ? m_setRequests
                                            : m_identifyRequests;
}

std::mutex& CDCPPort::lockOf(CDCPRequest::Kind kind)
{
    return kind == CDCPRequest::Kind::Get   ? m_getLock
           : kind == CDCPRequest::Kind::Set ? m_setLock
                                            : m_identifyLock;
}

size_t CDCPPort::runningRequests() const
{
    std::scoped_lock lock(m_getLock, m_setLock, m_identifyLock);
    return m_getRequests.size() + m_setRequests.size() + m_identifyRequests.size();
}

std::shared_ptr<CDCPRequest> CDCPPort::StartGetRequest(const BlockList& blocks, const MacAddress& target,
                                                       RequestCompletion completion, uint32_t timeoutMs)
{
    const Xid xid = NextXid();
    return startRequest(CDCPRequest::Kind::Get, BuildGetRequest(target, xid, blocks), xid, target, timeoutMs,
                        std::move(completion), {});
}

std::shared_ptr<CDCPRequest> CDCPPort::StartSetRequest(const BlockList& blocks, const MacAddress& target,
                                                       RequestCompletion completion, uint32_t timeoutMs)
{
    const Xid xid = NextXid();
    return startRequest(CDCPRequest::Kind::Set, BuildSetRequest(target, xid, blocks), xid, target, timeoutMs,
                        std::move(completion), {});
}

std::shared_ptr<CDCPRequest> CDCPPort::StartIdentifyRequest(const BlockList& blocks,
                                                            IdentifyCompletion completion, uint32_t timeoutMs)
{
    const Xid xid = NextXid();
    return startRequest(CDCPRequest::Kind::Identify, BuildIdentifyRequest({}, xid, blocks), xid, {},
                        timeoutMs, {}, std::move(completion));
}

std::shared_ptr<CDCPRequest> CDCPPort::StartFilteredIdentifyRequest(const BlockList& filters,
                                                                    IdentifyCompletion completion,
                                                                    uint32_t timeoutMs)
{
    const Xid xid = NextXid();
    return startRequest(CDCPRequest::Kind::Identify, BuildFilteredIdentifyRequest(xid, filters), xid, {},
                        timeoutMs, {}, std::move(completion));
}

std::shared_ptr<CDCPRequest> CDCPPort::startRequest(CDCPRequest::Kind kind, std::vector<uint8_t> frame,
                                                    const Xid& xid, const MacAddress& target,
                                                    uint32_t timeoutMs, RequestCompletion completion,
                                                    IdentifyCompletion identifyCompletion)
{
    if (frame.empty())
        return nullptr;
    std::shared_ptr<CDCPRequest> request(new CDCPRequest(kind, xid));
    request->m_frame = std::move(frame);
    request->m_target = target;
    request->m_completion = std::move(completion);
    request->m_identifyCompletion = std::move(identifyCompletion);
    request->m_timeout = std::chrono::milliseconds(timeoutMs);
    request->m_deadline = Clock::now() + request->m_timeout;
    {
        std::lock_guard lock(lockOf(kind));
        mapOf(kind)[request.get()] = request;
    }
    const bool begun = beginOnOpenCapture(request);
    std::unique_lock queue(m_queueLock);
    if (begun)
        schedule(request);
    else
        m_queued.push_back(request);
    if (!m_threadRunning) {
        try {
            std::thread([self = shared_from_this()] { self->requestThread(); }).detach();
            m_threadRunning = true;
        } catch (const std::system_error&) {
            // Nobody could end it: the request is taken back as never started, without a call.
            (void)request->finishWaiting(CDCPRequest::State::Cancelled);
            if (begun) {
                (void)takeForEnd(request);
                queue.unlock();
                end(request);
                return nullptr;
            }
            m_queued.pop_back();
            queue.unlock();
            std::lock_guard lock(lockOf(kind));
            mapOf(kind).erase(request.get());
            return nullptr;
        }
    }
    // The request thread sleeps until the earliest deadline; only a request that ends
    // sooner, or one it has to begin, needs to wake it.
    if (!begun || request->m_deadline < m_wakeAt)
        m_queueCond.notify_all();
    return request;
}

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
    r->m_ended = true;
    if (r->m_scheduled) {
        m_deadlines.erase(r->m_slot);
        r->m_scheduled = false;
    }
    return true;
}

void CDCPPort::requestThread()
{
    // Answered requests wait this long to be tidied up together.
    constexpr auto kTidyInterval = std::chrono::milliseconds(20);
    std::unique_lock queue(m_queueLock);
    auto tidyAt = Clock::time_point::max();
    for (;;) {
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
        if (!ending.empty()) {
            queue.unlock();
            for (const auto& r : ending)
                end(r);
            queue.lock();
            continue;
        }
        if (m_deadlines.empty() && m_answered.empty()) {
            m_threadRunning = false;
            return;
        }
        m_wakeAt =
            std::min(tidyAt, m_deadlines.empty() ? Clock::time_point::max() : m_deadlines.begin()->first);
        m_queueCond.wait_until(queue, m_wakeAt);
        m_wakeAt = Clock::time_point::max();
    }
}

bool CDCPPort::beginOnOpenCapture(const std::shared_ptr<CDCPRequest>& r)
{
    pcap_t* handle = nullptr;
    MacAddress own{};
    {
        // Never waits: a port that is opening or closing its capture leaves the request to
        // the request thread, and a receive thread that starts a request cannot block a close.
        std::unique_lock lock(m_openLock, std::try_to_lock);
        if (!lock.owns_lock() || m_users.load() == 0 || !m_capture)
            return false;
        m_users.fetch_add(1);
        handle = m_capture->handle;
        own = m_adapterMac;
        if (r->m_kind == CDCPRequest::Kind::Identify)
            r->m_dropsAtStart = static_cast<uint32_t>(CaptureDrops(handle));
    }
    r->m_opened = true;
    send(r, handle, own);
    return true;
}

void CDCPPort::begin(const std::shared_ptr<CDCPRequest>& r)
{
    if (r->state() == CDCPRequest::State::Cancelled)
        return;
    const bool identify = r->m_kind == CDCPRequest::Kind::Identify;
    pcap_t* handle = nullptr;
    MacAddress own{};
    r->m_opened = Open();
    if (r->m_opened) {
        std::lock_guard lock(m_openLock);
        handle = m_capture ? m_capture->handle : nullptr;
        own = m_adapterMac;
        if (handle && identify)
            r->m_dropsAtStart = static_cast<uint32_t>(CaptureDrops(handle));
    }
    if (!handle) {
        if (r->m_opened) {
            Release();
            r->m_opened = false;
        }
        {
            std::lock_guard lock(r->m_mutex);
            if (r->m_state == CDCPRequest::State::Starting)
                r->m_state = CDCPRequest::State::Waiting;
        }
        // An adapter that cannot be used: Get and Set end at once as timed out, an Identify
        // finds nothing within its time.
        if (!identify)
            r->m_deadline = Clock::now();
        return;
    }
    send(r, handle, own);
}

void CDCPPort::send(const std::shared_ptr<CDCPRequest>& r, pcap_t* handle, const MacAddress& own)
{
    const bool identify = r->m_kind == CDCPRequest::Kind::Identify;
    auto receiver = std::make_shared<Receiver>();
    receiver->source = identify ? MacAddress{} : r->m_target;
    receiver->serviceId = r->m_kind == CDCPRequest::Kind::Get   ? kServiceGet
                          : r->m_kind == CDCPRequest::Kind::Set ? kServiceSet
                                                                : kServiceIdentify;
    receiver->frameId = identify ? kFrameIdIdentifyRequest : kFrameIdGetSet;
    receiver->xid = r->m_xid;
    std::weak_ptr<CDCPRequest> weak = r;
    receiver->handler = [this, weak, identify](std::span<const uint8_t> frame) {
        if (auto request = weak.lock()) {
            if (identify)
                onIdentifyAnswer(request, frame);
            else
                onUnicastAnswer(request, frame);
        }
    };
    r->m_receiver = receiver;
    RegisterReceiver(receiver);
    {
        // Waiting before the frame leaves, so an early answer is taken exactly once.
        std::lock_guard lock(r->m_mutex);
        if (r->m_state == CDCPRequest::State::Starting)
            r->m_state = CDCPRequest::State::Waiting;
    }
    std::copy(own.begin(), own.end(), r->m_frame.begin() + kOffsetSource);
    // The time runs from the moment the frame leaves: opening the capture first takes tens
    // of milliseconds, which a scan must not lose from its listening.
    r->m_deadline = Clock::now() + r->m_timeout;
    SendFrame(handle, r->m_frame);
}

void CDCPPort::end(const std::shared_ptr<CDCPRequest>& r)
{
    if (r->m_receiver) {
        UnregisterReceiver(static_cast<const Receiver*>(r->m_receiver.get()));
        r->m_receiver.reset();
    }
    if (r->m_opened) {
        if (r->m_kind == CDCPRequest::Kind::Identify) {
            // Frames the ring could not hold while the scan listened: answers that are lost.
            uint32_t dropped = 0;
            {
                std::lock_guard lock(m_openLock);
                if (m_capture)
                    dropped = static_cast<uint32_t>(CaptureDrops(m_capture->handle)) - r->m_dropsAtStart;
            }
            RecordScanLoss(kProtocolDcp, QString::fromStdString(m_name), dropped);
        }
        Release();
        r->m_opened = false;
    }
    r->m_frame.clear();
    r->m_frame.shrink_to_fit();
    const bool timedOut = r->finishWaiting(CDCPRequest::State::TimedOut);
    {
        std::lock_guard lock(lockOf(r->m_kind));
        mapOf(r->m_kind).erase(r.get());
    }
    // The request has left the port before its completion runs: a completion that waits for
    // the user interface cannot hold up a cancel there.
    r->markFinished();
    if (!timedOut)
        return;
    if (r->m_kind == CDCPRequest::Kind::Identify) {
        if (r->m_identifyCompletion)
            r->m_identifyCompletion(false, MacAddress{}, BlockList{});
    } else if (r->m_completion) {
        r->m_completion(true, BlockList{});
    }
}

void CDCPPort::onUnicastAnswer(const std::shared_ptr<CDCPRequest>& r, std::span<const uint8_t> frame)
{
    const auto answer = AcceptAnswer(frame, kFrameIdGetSet);
    if (!answer)
        return;
    const BlockList blocks = r->m_kind == CDCPRequest::Kind::Set
                                 ? ParseSetAnswerBlocks(answer->blockArea, answer->dcpDataLength)
                                 : ParseBlocks(answer->blockArea, answer->dcpDataLength);
    // At most once: a later answer, a cancel or the time-out already ended it.
    if (!r->finishWaiting(CDCPRequest::State::Answered))
        return;
    {
        // Tidied up with others on the request thread's next round; nothing waits for it.
        std::lock_guard queue(m_queueLock);
        m_answered.push_back(r);
    }
    if (r->m_completion)
        r->m_completion(false, blocks);
}

void CDCPPort::onIdentifyAnswer(const std::shared_ptr<CDCPRequest>& r, std::span<const uint8_t> frame)
{
    const auto answer = AcceptAnswer(frame, kFrameIdIdentifyAnswer);
    if (!answer)
        return;
    const BlockList blocks = ParseBlocks(answer->blockArea, answer->dcpDataLength);
    // Held across the call, so once a cancel returns no answer reports any more.
    std::lock_guard calls(r->m_callMutex);
    if (r->state() != CDCPRequest::State::Waiting)
        return;
    if (r->m_identifyCompletion)
        r->m_identifyCompletion(true, answer->source, blocks);
}

bool CDCPPort::cancel(const std::shared_ptr<CDCPRequest>& r)
{
    if (!r)
        return false;
    {
        std::lock_guard lock(lockOf(r->m_kind));
        if (!mapOf(r->m_kind).count(r.get()))
            return false;
    }
    // Answered, it has completed and only waits to be tidied up with others.
    if (r->state() == CDCPRequest::State::Answered)
        return false;
    {
        std::unique_lock calls(r->m_callMutex, std::defer_lock);
        if (r->m_kind == CDCPRequest::Kind::Identify)
            calls.lock();
        (void)r->finishWaiting(CDCPRequest::State::Cancelled);
    }
    {
        std::lock_guard queue(m_queueLock);
        m_cancelled.push_back(r);
        m_queueCond.notify_all();
    }
    // The request thread ends it; one that is held up is left to end it later, and the
    // request stays alive for it by shared ownership.
    (void)r->waitFinished(kStopWaitMs);
    std::lock_guard lock(lockOf(r->m_kind));
    mapOf(r->m_kind).erase(r.get());
    return true;
}

bool CDCPPort::CancelIdentify(const std::shared_ptr<CDCPRequest>& request)
{
    return request && request->m_kind == CDCPRequest::Kind::Identify && cancel(request);
}

bool CDCPPort::CancelSet(const std::shared_ptr<CDCPRequest>& request)
{
    return request && request->m_kind == CDCPRequest::Kind::Set && cancel(request);
}

} // namespace dravon::DCP
