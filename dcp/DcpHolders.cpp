#include "dcp/DcpHolders.h"

#include "core/Bytes.h"
#include "dcp/DcpDecode.h"
#include "dcp/DcpPortList.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>

namespace dravon::DCP
{

struct HolderQuery::State {
    std::mutex mutex;
    std::condition_variable cond;
    int running = 0;
    std::vector<Holder> holders;
    std::vector<std::pair<std::shared_ptr<CDCPPort>, std::shared_ptr<CDCPRequest>>> requests;
};

namespace
{

// The two fields a conflict names, from the blocks of one answer.
Holder holderOf(const MacAddress& source, const QString& adapter, const BlockList& blocks)
{
    Holder h{source, adapter, {}, 0};
    for (const auto& block : blocks) {
        if (!block)
            continue;
        ByteReader in(block->Data());
        if (block->Option() == kOptionIp && block->Suboption() == kSuboptionIpParameter) {
            in.skip(2); // BlockInfo
            const uint32_t ip = in.u32be();
            if (in.ok())
                h.ip = ip;
        } else if (block->Option() == kOptionDeviceProperties &&
                   block->Suboption() == kSuboptionNameOfStation && block->Data().size() > 2) {
            const auto text = block->Data().subspan(2);
            std::string name(text.begin(), std::find(text.begin(), text.end(), uint8_t{0}));
            (void)IdnaAceToLocal(name); // kept as sent when it is no ACE text
            h.name = QString::fromUtf8(name);
        }
    }
    return h;
}

} // namespace

HolderQuery::HolderQuery(const BlockList& filters, uint32_t waitMs) : m_state(std::make_shared<State>())
{
    PortList& list = PortList::instance();
    std::lock_guard ports(list.mutex());
    std::lock_guard counting(m_state->mutex);
    for (const PortEntry& entry : list.entries()) {
        if (!entry.selected)
            continue;
        const auto port = entry.port;
        const QString adapter = QString::fromStdString(port->name());
        std::weak_ptr<State> weak = m_state;
        auto completion = [weak, adapter](bool answered, const MacAddress& source, const BlockList& blocks) {
            const auto state = weak.lock();
            if (!state)
                return;
            std::lock_guard lock(state->mutex);
            if (!answered) {
                --state->running;
                state->cond.notify_all();
                return;
            }
            if (std::none_of(state->holders.begin(), state->holders.end(),
                             [&](const Holder& h) { return h.mac == source; }))
                state->holders.push_back(holderOf(source, adapter, blocks));
        };
        auto request = port->StartFilteredIdentifyRequest(filters, std::move(completion), waitMs);
        if (!request)
            continue;
        ++m_state->running;
        ++m_started;
        m_state->requests.emplace_back(port, std::move(request));
    }
}

HolderQuery::~HolderQuery()
{
    std::vector<std::pair<std::shared_ptr<CDCPPort>, std::shared_ptr<CDCPRequest>>> requests;
    {
        std::lock_guard lock(m_state->mutex);
        requests.swap(m_state->requests);
    }
    for (const auto& [port, request] : requests)
        (void)port->CancelIdentify(request); // false for one that has ended
}

std::vector<Holder> HolderQuery::wait()
{
    std::unique_lock lock(m_state->mutex);
    m_state->cond.wait(lock, [&] { return m_state->running <= 0; });
    return m_state->holders;
}

} // namespace dravon::DCP
