/*
 * Routes incoming answer frames to the receiver registered under the same Xid, and hands Identify
 * answers to the watchers as well. Registration, removal and dispatch share one mutex. Dispatch
 * picks its targets under that mutex and keeps them alive by shared pointer, then calls watchers
 * first and the receiver last. A handler may therefore still run after its remove or removeWatcher
 * has returned.
 */
#include "dcp/DcpDispatcher.h"

#include "core/Bytes.h"

#include <algorithm>

namespace dravon::DCP
{

namespace
{

uint32_t key(const Xid& xid)
{
    return readBE32(xid);
}

} // namespace

void Dispatcher::add(std::shared_ptr<Receiver> receiver)
{
    std::lock_guard lock(m_mutex);
    Waiting& waiting = m_byXid[key(receiver->xid)];
    if (!waiting.first)
        waiting.first = std::move(receiver);
    else
        waiting.more.push_back(std::move(receiver));
}

void Dispatcher::remove(const Receiver* receiver)
{
    std::lock_guard lock(m_mutex);
    // Reads the Xid through the pointer, so the receiver must still be alive and its Xid unchanged
    // since add.
    const auto it = m_byXid.find(key(receiver->xid));
    if (it == m_byXid.end())
        return;
    Waiting& waiting = it->second;
    std::erase_if(waiting.more, [&](const auto& r) { return r.get() == receiver; });
    if (waiting.first.get() != receiver)
        return;
    if (waiting.more.empty()) {
        m_byXid.erase(it);
        return;
    }
    // The oldest of the rest moves up, because dispatch dereferences first without a null check;
    // an entry left with no receiver is erased above instead.
    waiting.first = std::move(waiting.more.front());
    waiting.more.erase(waiting.more.begin());
}

void Dispatcher::addWatcher(std::shared_ptr<Watcher> watcher)
{
    std::lock_guard lock(m_mutex);
    m_watchers.push_back(std::move(watcher));
}

void Dispatcher::removeWatcher(const Watcher* watcher)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_watchers, [&](const auto& w) { return w.get() == watcher; });
}

void Dispatcher::setOwnAddress(const MacAddress& mac)
{
    std::lock_guard lock(m_mutex);
    m_own = mac;
}

bool Dispatcher::dispatch(std::span<const uint8_t> frame)
{
    const auto answer = ReadAnswer(frame);
    if (!answer)
        return false;
    std::shared_ptr<Receiver> match;
    std::vector<std::shared_ptr<Watcher>> watchers;
    {
        std::lock_guard lock(m_mutex);
        if (answer->source == m_own)
            return false;
        if (!m_watchers.empty() && answer->frameId == kFrameIdIdentifyAnswer &&
            answer->serviceId == kServiceIdentify)
            watchers = m_watchers;
        const auto matches = [&](const Receiver& r) {
            return (r.source == MacAddress{} || r.source == answer->source) &&
                   r.serviceId == answer->serviceId && r.frameId == answer->frameId;
        };
        if (const auto waiting = m_byXid.find(key(answer->xid)); waiting == m_byXid.end()) {
            // Nobody waits for it; a watcher may still want it.
        } else if (matches(*waiting->second.first)) {
            match = waiting->second.first;
        } else {
            // With a Set and then a Get receiver under one Xid, an answer with service 3 passes
            // over the first and goes to the second.
            const auto& more = waiting->second.more;
            const auto it =
                std::find_if(more.begin(), more.end(), [&](const auto& r) { return matches(*r); });
            if (it != more.end())
                match = *it;
        }
    }
    // The handlers run outside the lock, so a handler that waits for the user interface never
    // holds up the other requests; the receiver stays alive while it runs.
    for (const auto& w : watchers)
        w->handler(*answer);
    // Watchers do not count: the result is false even when they have just handled the answer.
    if (!match)
        return false;
    match->handler(*answer);
    return true;
}

} // namespace dravon::DCP
