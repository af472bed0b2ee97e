#include "dcp/CEthDCPDevice.h"

#include "core/ScanLosses.h"
#include "core/Trace.h"
#include "dcp/DcpCapture.h"
#include "dcp/DcpPortList.h"
#include "platform/Event.h"

#include <map>

namespace dravon
{

namespace
{

// One DCP scan at a time in the process.
struct ScanState {
    std::mutex mutex;
    TargetRef window; // null while no scan runs
    uint32_t foundMessage = 0;
    uint32_t finishedMessage = 0;
    int running = 0;                            // Identify requests
    int dhcpPending = 0;                        // DHCP queries of found devices: the scan ends after them
    std::map<QString, uint64_t> dhcpUnanswered; // by adapter
    uint64_t generation = 0;
    std::shared_ptr<FoundDevices> found; // of the running scan: a batch per message
};

ScanState& scanState()
{
    static ScanState* state = new ScanState; // used by port threads that may outlive main()
    return *state;
}

// What the end of a scan tells its window; no window while the scan goes on.
struct ScanEnd {
    TargetRef window;
    uint32_t foundMessage = 0;
    uint32_t finishedMessage = 0;
    std::shared_ptr<FoundDevices> found;
};

void postFound(const TargetRef& window, uint32_t foundMessage, const std::shared_ptr<FoundDevices>& found)
{
    window.post(Message{foundMessage, 0, 0, std::make_unique<FoundDevicesMessage>(found)});
}

// Under the scan-state lock: once its Identify requests and its devices' DHCP queries are all
// done, the scan ends.
ScanEnd takeFinishedScan(ScanState& s)
{
    if (s.window.isNull() || s.running > 0 || s.dhcpPending > 0)
        return {};
    for (const auto& [adapter, devices] : s.dhcpUnanswered)
        recordUnansweredDhcpQueries(adapter, devices);
    s.dhcpUnanswered.clear();
    return {std::exchange(s.window, TargetRef()), s.foundMessage, s.finishedMessage, s.found};
}

void postFinished(const ScanEnd& end)
{
    if (end.window.isNull())
        return;
    AppendTrace(QStringLiteral("DCP scan finished.\n"));
    // Devices whose message still waits for the end of their capture batch go first: the
    // window must have every device before it learns that the scan is over.
    if (end.found && !end.found->empty())
        postFound(end.window, end.foundMessage, end.found);
    // Posted: this runs on the port's request thread, which must go on starting and ending
    // requests while the user-interface thread is busy (a request made from the scan's end
    // event runs on this very port).
    end.window.post(end.finishedMessage, 0, ScanTagDcp);
}

void onDhcpQueryDone(uint64_t generation, const QString& adapter, bool answered)
{
    ScanState& s = scanState();
    ScanEnd end;
    {
        std::lock_guard lock(s.mutex);
        if (s.generation != generation)
            return;
        --s.dhcpPending;
        if (!answered)
            ++s.dhcpUnanswered[adapter];
        end = takeFinishedScan(s);
    }
    postFinished(end);
}

// An answer to one Identify request of a scan: a new device, its DHCP query, and the device
// to the window.
void onIdentifyAnswer(const std::shared_ptr<DCP::CDCPPort>& port, const QString& adapter,
                      const TargetRef& window, uint32_t foundMessage,
                      const std::shared_ptr<FoundDevices>& found, uint64_t generation,
                      const MacAddress& source, const DCP::BlockList& blocks)
{
    auto device = std::make_unique<CEthDCPDevice>(port);
    DCP::DhcpInfo info;
    DCP::DecodeIdentifyAnswer(source, blocks, *device, info);
    device->setDhcp(info);
    ScanState& s = scanState();
    {
        std::lock_guard lock(s.mutex);
        if (s.generation == generation)
            ++s.dhcpPending;
    }
    if (!device->StartDhcpQuery(kDcpDhcpQueryMs, [generation, adapter](bool answered) {
            onDhcpQueryDone(generation, adapter, answered);
        }))
        onDhcpQueryDone(generation, adapter, false);
    if (found->add(std::move(device)))
        DCP::AtBatchEnd([window, foundMessage, found] { postFound(window, foundMessage, found); });
}

// The end of one Identify request of a scan: the last one ends the scan once the DHCP
// queries it started are done.
void onIdentifyFinished(uint64_t generation)
{
    ScanState& s = scanState();
    ScanEnd end;
    {
        std::lock_guard lock(s.mutex);
        if (s.generation != generation || s.window.isNull())
            return;
        --s.running;
        end = takeFinishedScan(s);
    }
    postFinished(end);
}

} // namespace

CEthDCPDevice::CEthDCPDevice(std::shared_ptr<DCP::CDCPPort> port)
    : m_port(std::move(port)), m_dhcp(std::make_shared<DhcpFields>())
{
    protocol = Protocol::Dcp;
    capabilities = CapSetIp | CapSetName | CapSignal | CapFactoryReset;
}

CEthDCPDevice::~CEthDCPDevice() = default;

HRESULT CEthDCPDevice::ShowIpConfigDialog(const DeviceDialogs& dialogs, QWidget* parent)
{
    return openDialog(dialogs.dcpIpConfig, parent);
}

HRESULT CEthDCPDevice::ShowNameConfigDialog(const DeviceDialogs& dialogs, QWidget* parent)
{
    return openDialog(dialogs.dcpNameConfig, parent);
}

DCP::DhcpInfo CEthDCPDevice::dhcp() const
{
    std::lock_guard lock(m_dhcp->mutex);
    return m_dhcp->info;
}

void CEthDCPDevice::setDhcp(const DCP::DhcpInfo& info)
{
    std::lock_guard lock(m_dhcp->mutex);
    m_dhcp->info = info;
}

bool CEthDCPDevice::dhcpInfo(int32_t& method, QString& clientId) const
{
    std::lock_guard lock(m_dhcp->mutex);
    if (!m_dhcp->info.dhcpCapable)
        return false;
    method = m_dhcp->info.dhcpMethod;
    clientId = m_dhcp->info.clientId;
    return true;
}

namespace
{

// One device's DHCP query: asked again when an attempt gets no answer, since in a burst of
// thousands a Get or its answer may be dropped on the way.
struct DhcpQuery {
    std::shared_ptr<DCP::CDCPPort> port;
    MacAddress target{};
    std::shared_ptr<CEthDCPDevice::DhcpFields> fields;
    uint32_t attemptMs = 0;
    int attemptsLeft = 0;
    DCP::Delivery delivery = DCP::Delivery::Gathered;
    std::function<void(bool answered)> done;
};

bool startDhcpAttempt(DhcpQuery query)
{
    --query.attemptsLeft;
    const std::shared_ptr<DCP::CDCPPort> port = query.port;
    const MacAddress target = query.target;
    const uint32_t attemptMs = query.attemptMs;
    const DCP::Delivery delivery = query.delivery;
    // The query holds the DHCP fields, not the device: a device deleted meanwhile is never
    // touched, and the fields change only as a whole under their lock. The completion holds
    // the query itself, in its one allocation; another attempt gets a copy.
    auto completion = [query = std::move(query)](DCP::RequestOutcome outcome, const DCP::BlockList& blocks) {
        // A device that does not support the query has answered it: not capable, not asked again.
        const bool answered =
            outcome == DCP::RequestOutcome::Answered || outcome == DCP::RequestOutcome::NotSupported;
        if (!answered && query.attemptsLeft > 0 && startDhcpAttempt(query))
            return;
        if (!answered)
            AppendTrace(
                QStringLiteral("DCP: no answer to the DHCP query from %1.\n").arg(macText(query.target)));
        DCP::DhcpInfo answer;
        DCP::DecodeDhcpAnswer(!answered, blocks, answer);
        {
            std::lock_guard lock(query.fields->mutex);
            query.fields->info.dhcpCapable = answer.dhcpCapable;
            if (answer.dhcpCapable) {
                query.fields->info.dhcpMethod = answer.dhcpMethod;
                query.fields->info.clientId = answer.clientId;
            }
        }
        if (query.done)
            query.done(answered);
    };
    // The same one block for every device of a scan.
    static const DCP::BlockList kQuery = DCP::MakeBlockList(DCP::DhcpClientIdQuery());
    return port->StartGetRequest(kQuery, target, std::move(completion), attemptMs, delivery) != nullptr;
}

} // namespace

bool CEthDCPDevice::StartDhcpQuery(uint32_t timeoutMs, std::function<void(bool answered)> done,
                                   DCP::Delivery delivery)
{
    if (!m_port)
        return false;
    constexpr int kAttempts = 3;
    DhcpQuery query;
    query.port = m_port;
    query.target = macAddress;
    query.fields = m_dhcp;
    query.attemptMs = std::max<uint32_t>(timeoutMs / kAttempts, 1);
    query.attemptsLeft = kAttempts;
    query.done = std::move(done);
    query.delivery = delivery;
    return startDhcpAttempt(std::move(query));
}

HRESULT CEthDCPDevice::startSet(DCP::BlockList blocks, const Reply& reply, bool becomesPending)
{
    if (!m_port)
        return E_FAIL;
    // The reply goes where the caller said, whatever becomes of the device. It is always posted, even for a
    // caller that asked for a synchronous reply: the completion runs on the port's receive or request thread,
    // which never waits for the user interface. The caller's wait dispatches posted messages as well.
    auto completion = [reply](DCP::RequestOutcome outcome, const DCP::BlockList& answer) {
        reply.post(static_cast<uint32_t>(DCP::ResultFromAnswer(outcome, answer)));
    };
    auto request =
        m_port->StartSetRequest(blocks, macAddress, std::move(completion), setTimeout(kDcpSetDefaultMs));
    if (!request)
        return E_FAIL;
    if (becomesPending)
        m_pendingSet = std::move(request);
    return S_OK;
}

HRESULT CEthDCPDevice::waitedSet(DCP::BlockList blocks)
{
    if (!m_port)
        return E_FAIL;
    struct Waiter {
        AutoResetEvent done;
        std::atomic<HRESULT> result{DRAVON_E_TIMEOUT};
    };
    auto waiter = std::make_shared<Waiter>();
    const uint32_t timeout = setTimeout(kDcpWaitedDefaultMs);
    auto request = m_port->StartSetRequest(
        blocks, macAddress,
        [waiter](DCP::RequestOutcome outcome, const DCP::BlockList& answer) {
            waiter->result = DCP::ResultFromAnswer(outcome, answer);
            waiter->done.set();
        },
        timeout);
    if (!request)
        return E_FAIL;
    // The request ends by its own time-out; the extra wait only covers a port held up.
    if (!waiter->done.wait(static_cast<int>(timeout) + DCP::CDCPPort::kStopWaitMs)) {
        (void)m_port->CancelSet(request);
        return DRAVON_E_TIMEOUT;
    }
    return waiter->result;
}

HRESULT CEthDCPDevice::SetIpAddress(uint32_t ip, uint32_t mask, const Reply& reply, bool permanent)
{
    return SetIpAddressEx(ip, mask, 0, reply, permanent);
}

HRESULT CEthDCPDevice::SetIpAddressEx(uint32_t ip, uint32_t mask, uint32_t newGateway, const Reply& reply,
                                      bool permanent)
{
    return startSet(DCP::MakeBlockList(DCP::CSetIpAddressReq(ip, mask, newGateway, permanent)), reply, true);
}

HRESULT CEthDCPDevice::SetName(const std::string& name, const Reply& reply, bool permanent)
{
    return startSet(DCP::MakeBlockList(DCP::CSetNameOfStationReq(name, permanent)), reply, true);
}

HRESULT CEthDCPDevice::SetDhcpOption(uint32_t method, const std::string& clientId, const Reply& reply,
                                     bool permanent)
{
    DCP::BlockList blocks;
    const auto* id = reinterpret_cast<const uint8_t*>(clientId.data());
    switch (method) {
    case DCP::DhcpMethodMac:
        blocks = DCP::MakeBlockList(DCP::CSetDHCPOption(1, permanent));
        break;
    case DCP::DhcpMethodName:
        blocks = DCP::MakeBlockList(DCP::CSetDHCPOption(0, permanent));
        break;
    case DCP::DhcpMethodClientId:
        blocks = DCP::MakeBlockList(DCP::CSetDHCPOption(0, {id, clientId.size()}, permanent));
        break;
    default:
        break; // a request without a block
    }
    return startSet(std::move(blocks), reply, false);
}

HRESULT CEthDCPDevice::SendSignal(const Reply&)
{
    return waitedSet(DCP::MakeBlockList(DCP::CSignalRequest(1)));
}

HRESULT CEthDCPDevice::ResetToFactory()
{
    return waitedSet(DCP::MakeBlockList(DCP::FactoryResetBlock()));
}

bool CEthDCPDevice::CancelPendingSet()
{
    if (!m_pendingSet)
        return false;
    const bool cancelled = m_port && m_port->CancelSet(m_pendingSet);
    m_pendingSet.reset();
    return cancelled;
}

bool CEthDCPDevice::StartScan(const TargetRef& window, uint32_t foundMessage, uint32_t finishedMessage,
                              uint32_t timeoutMs, std::shared_ptr<const DeviceDescriptionLookup>)
{
    ScanState& s = scanState();
    std::lock_guard lock(s.mutex);
    if (!s.window.isNull()) {
        // The scan belongs to another window (another control of this process): this one is
        // told at once, or its scan would wait for an end that never comes.
        window.post(finishedMessage, static_cast<uint32_t>(E_ACCESSDENIED), ScanTagDcp);
        return false;
    }
    s.window = window;
    s.foundMessage = foundMessage;
    s.finishedMessage = finishedMessage;
    s.running = 0;
    s.dhcpPending = 0;
    s.dhcpUnanswered.clear();
    s.found = std::make_shared<FoundDevices>();
    const uint64_t generation = ++s.generation;
    AppendTrace(QStringLiteral("Scan started: DCP\n"));
    const uint32_t timeout = timeoutMs ? timeoutMs : kDcpScanDefaultMs;
    const DCP::BlockList blocks = DCP::MakeBlockList(DCP::CIdentifyAllPdu());
    {
        DCP::PortList& list = DCP::PortList::instance();
        std::lock_guard ports(list.mutex());
        for (DCP::PortEntry& entry : list.entries()) {
            if (!entry.selected)
                continue;
            auto port = entry.port;
            // Named once per scan, not per device found.
            auto completion = [port, adapter = QString::fromStdString(port->name()), window, foundMessage,
                               found = s.found, generation](bool answered, const MacAddress& source,
                                                            const DCP::BlockList& answer) {
                if (answered)
                    onIdentifyAnswer(port, adapter, window, foundMessage, found, generation, source, answer);
                else
                    onIdentifyFinished(generation);
            };
            // Counted before the request runs: the scan-state lock keeps any request from
            // counting down before all are counted.
            entry.pendingIdentify = port->StartIdentifyRequest(blocks, std::move(completion), timeout);
            if (entry.pendingIdentify)
                ++s.running;
        }
    }
    if (s.running == 0) {
        s.window = TargetRef();
        window.post(finishedMessage, 0, ScanTagDcp);
    }
    return true;
}

bool CEthDCPDevice::StopScan()
{
    ScanState& s = scanState();
    TargetRef window;
    uint32_t finished = 0;
    std::vector<std::pair<std::shared_ptr<DCP::CDCPPort>, std::shared_ptr<DCP::CDCPRequest>>> pending;
    {
        std::lock_guard lock(s.mutex);
        window = s.window;
        finished = s.finishedMessage;
        s.window = TargetRef();
        ++s.generation; // a request that finishes from now on counts nothing down
        DCP::PortList& list = DCP::PortList::instance();
        std::lock_guard ports(list.mutex());
        for (DCP::PortEntry& entry : list.entries())
            if (entry.pendingIdentify)
                pending.emplace_back(entry.port, std::exchange(entry.pendingIdentify, nullptr));
    }
    for (const auto& [port, request] : pending)
        (void)port->CancelIdentify(request);
    if (!window.isNull())
        window.send(finished, 0, ScanTagDcp);
    return true;
}

} // namespace dravon
