// The answer side of a port: what a receive thread does with an answer, and cancels. Apart
// from the request thread because it runs on the capture's thread and must never wait for it.
#include "dcp/CDCPPort.h"
#include "dcp/CDCPPortInternal.h"

#include <optional>

namespace dravon::DCP
{

namespace
{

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
        if (m_answered.size() == 1 && m_wakeAt > Clock::now() + detail::kTidyInterval)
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
