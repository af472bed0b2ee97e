/*
 * Matches incoming frames to the receivers registered for them. A receiver is filed under its Xid
 * read as a number; dispatch reads a frame's header, looks that number up and calls the first
 * receiver that fits, which stays registered until remove takes it out. One mutex guards the table
 * and the own address.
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
    m_byXid[key(receiver->xid)].push_back(std::move(receiver));
}

// The receiver's xid must still be the one it was added with. Its handler may be running in
// dispatch when this returns.
void Dispatcher::remove(const Receiver* receiver)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_byXid.find(key(receiver->xid));
    if (it == m_byXid.end())
        return;
    std::erase_if(it->second, [&](const auto& r) { return r.get() == receiver; });
    if (it->second.empty())
        m_byXid.erase(it);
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
    {
        std::lock_guard lock(m_mutex);
        if (answer->source == m_own)
            return false;
        const auto waiting = m_byXid.find(key(answer->xid));
        if (waiting == m_byXid.end())
            return false;
        for (const auto& r : waiting->second) {
            // Checked in the order of registration, so an earlier receiver for any sender wins
            // over a later one that names this source.
            if ((r->source == MacAddress{} || r->source == answer->source) &&
                r->serviceId == answer->serviceId && r->frameId == answer->frameId) {
                match = r;
                break;
            }
        }
    }
    // The handler runs outside the lock, so a handler that waits for the user interface never
    // holds up the other requests; the receiver stays alive while it runs.
    if (!match)
        return false;
    match->handler(*answer);
    return true;
}

} // namespace dravon::DCP
