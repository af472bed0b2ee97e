#include "dcp/DcpHolders.h"

#include "core/Bytes.h"
#include "dcp/DcpDecode.h"
#include "dcp/DcpPortList.h"
#include "platform/Event.h"
#include "platform/PumpingWait.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace dravon::DCP
{

struct HolderSurvey::State {
    std::mutex mutex;
    std::condition_variable cond;
    int running = 0;
    std::vector<Holder> seen; // every Identify answer, once per sender and values
    std::unordered_set<std::string> seenKeys;
    struct Asked {
        size_t question = 0;
        std::shared_ptr<CDCPPort> port;
        std::shared_ptr<CDCPRequest> request;
    };
    std::vector<Asked> asked;
    std::vector<std::pair<std::shared_ptr<CDCPPort>, std::shared_ptr<Dispatcher::Watcher>>> watchers;
};

namespace
{

// The two fields a conflict names, from the blocks of one answer.
Holder holderOf(const MacAddress& source, const QString& adapter, const BlockList& blocks)
{
    Holder h{source, adapter, {}, {}, 0};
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
            h.nameOnWire.assign(text.begin(), std::find(text.begin(), text.end(), uint8_t{0}));
            std::string name = h.nameOnWire;
            (void)IdnaAceToLocal(name); // kept as sent when it is no ACE text
            h.name = QString::fromUtf8(name);
        }
    }
    return h;
}

// A device that still holds back its answer to our Identify of all devices ignores a question
// meanwhile: wait until the last such answer is due, also of a scan started while waiting.
void waitForPendingIdentifyAnswers(const std::vector<std::shared_ptr<CDCPPort>>& ports)
{
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        auto due = now;
        for (const auto& port : ports)
            due = std::max(due, port->identifyAnswersDue());
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(due - now).count();
        if (left <= 0)
            return;
        AutoResetEvent never;
        (void)pumpingWait(never, static_cast<int>(left) + 1);
    }
}

} // namespace

HolderSurvey::HolderSurvey(const std::vector<HolderQuestion>& questions, uint32_t waitMs)
    : m_state(std::make_shared<State>()), m_questions(questions)
{
    const std::vector<std::shared_ptr<CDCPPort>> ports = PortList::instance().SelectedPorts();
    const bool anything = std::any_of(questions.begin(), questions.end(), [](const HolderQuestion& q) {
        return q.nameAce || (q.address && (*q.address)[0] != 0);
    });
    if (ports.empty() || !anything)
        return;
    waitForPendingIdentifyAnswers(ports);

    std::weak_ptr<State> weak = m_state;
    for (const auto& port : ports) {
        auto watcher = std::make_shared<Dispatcher::Watcher>();
        watcher->handler = [weak, adapter = QString::fromStdString(port->name())](const Answer& answer) {
            const auto state = weak.lock();
            if (!state)
                return;
            const BlockList blocks = ParseBlocks(answer.blockArea, answer.dcpDataLength);
            Holder h = holderOf(answer.source, adapter, blocks);
            std::string key(h.mac.begin(), h.mac.end());
            key += std::to_string(h.ip) + '/' + h.nameOnWire;
            std::lock_guard lock(state->mutex);
            if (state->seenKeys.insert(std::move(key)).second)
                state->seen.push_back(std::move(h));
        };
        port->watchIdentifyAnswers(watcher);
        m_state->watchers.emplace_back(port, std::move(watcher));
    }

    const auto ask = [&](size_t question, const BlockList& filters) {
        for (const auto& port : ports) {
            auto completion = [weak](bool answered, const MacAddress&, const BlockList&) {
                // The watcher takes every answer; only the end is counted here.
                if (answered)
                    return;
                const auto state = weak.lock();
                if (!state)
                    return;
                std::lock_guard lock(state->mutex);
                --state->running;
                state->cond.notify_all();
            };
            {
                std::lock_guard lock(m_state->mutex);
                ++m_state->running; // before the request can end
            }
            auto request = port->StartFilteredIdentifyRequest(filters, std::move(completion), waitMs);
            std::lock_guard lock(m_state->mutex);
            if (!request) {
                --m_state->running;
                m_state->asked.push_back({question, port, nullptr});
                continue;
            }
            m_state->asked.push_back({question, port, std::move(request)});
        }
    };
    for (size_t q = 0; q < questions.size(); ++q) {
        if (questions[q].nameAce)
            ask(q, MakeBlockList(NameOfStationFilter(*questions[q].nameAce)));
        if (questions[q].address && (*questions[q].address)[0] != 0) {
            const auto& [ip, mask, gateway] = *questions[q].address;
            ask(q, MakeBlockList(IpParameterFilter(ip, mask, gateway)));
        }
    }
    m_adapters = static_cast<int>(ports.size());
}

HolderSurvey::~HolderSurvey()
{
    std::vector<State::Asked> asked;
    decltype(State::watchers) watchers;
    {
        std::lock_guard lock(m_state->mutex);
        asked.swap(m_state->asked);
        watchers.swap(m_state->watchers);
    }
    for (const auto& a : asked)
        if (a.request)
            (void)a.port->CancelIdentify(a.request); // false for one that has ended
    for (const auto& [port, watcher] : watchers)
        port->stopWatching(watcher.get());
}

std::vector<HolderAnswer> HolderSurvey::wait()
{
    std::vector<HolderAnswer> answers(m_questions.size());
    std::unique_lock lock(m_state->mutex);
    m_state->cond.wait(lock, [&] { return m_state->running <= 0; });
    decltype(State::watchers) watchers;
    watchers.swap(m_state->watchers);
    const std::vector<Holder> seen = m_state->seen;
    std::vector<State::Asked> asked;
    asked.swap(m_state->asked);
    lock.unlock();
    for (const auto& [port, watcher] : watchers)
        port->stopWatching(watcher.get());

    for (const State::Asked& a : asked) {
        if (a.request && a.request->state() != CDCPRequest::State::NotSent)
            continue;
        auto& notSent = answers[a.question].notSent;
        const QString adapter = QString::fromStdString(a.port->name());
        if (std::find(notSent.begin(), notSent.end(), adapter) == notSent.end())
            notSent.push_back(adapter);
    }
    // A plan asks about thousands of values: the answers are looked up, not walked.
    std::unordered_multimap<std::string, const Holder*> byName;
    std::unordered_multimap<uint32_t, const Holder*> byIp;
    for (const Holder& h : seen) {
        if (!h.nameOnWire.empty())
            byName.emplace(h.nameOnWire, &h);
        if (h.ip != 0)
            byIp.emplace(h.ip, &h);
    }
    for (size_t q = 0; q < m_questions.size(); ++q) {
        std::vector<Holder>& holders = answers[q].holders;
        const auto add = [&](const auto& range) {
            for (auto it = range.first; it != range.second; ++it)
                if (std::none_of(holders.begin(), holders.end(),
                                 [&](const Holder& h) { return h.mac == it->second->mac; }))
                    holders.push_back(*it->second);
        };
        if (m_questions[q].nameAce)
            add(byName.equal_range(*m_questions[q].nameAce));
        if (m_questions[q].address && (*m_questions[q].address)[0] != 0)
            add(byIp.equal_range((*m_questions[q].address)[0]));
    }
    return answers;
}

} // namespace dravon::DCP
