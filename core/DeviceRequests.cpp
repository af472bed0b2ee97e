#include "core/DeviceRequests.h"

#include "core/AddressRules.h"
#include "core/ListViewState.h"
#include "core/RequestRules.h"
#include "names/Idna.h"
#include "names/NameOfStation.h"
#include "names/StationNameText.h"
#include "platform/PumpingWait.h"
#include "platform/Reply.h"
#include "strings/TextIds.h"

#include <QElapsedTimer>

#include <algorithm>

namespace dravon
{

namespace
{

// How long the end of the requests waits for workers that outlived their requests.
constexpr qint64 kWorkerJoinMs = 3000;

} // namespace

// One blocking request: its own reply context, event and result, so a request that starts
// while another waits (another client, an event handler) neither takes nor closes the other's
// reply, and no request reports a result that its own device did not give.
struct DeviceRequests::PendingRequest {
    ReplyContext replies;
    AutoResetEvent event;
    bool replied = false;
    bool cancelled = false;
    uint32_t result = 0;
};

DeviceRequests::Hold::Hold(DeviceRequests& requests, CEthernetBaseDevice* device)
    : m_requests(requests), m_device(device)
{
    m_requests.m_heldDevices.push_back(device);
}

DeviceRequests::Hold::~Hold()
{
    auto& devices = m_requests.m_heldDevices;
    devices.erase(std::find(devices.begin(), devices.end(), m_device));
    // A device that a scan took out of the list lives on only while a request holds it.
    if (std::find(devices.begin(), devices.end(), m_device) == devices.end())
        std::erase_if(m_requests.m_keptDevices, [&](const auto& kept) { return kept.get() == m_device; });
}

DeviceRequests::DeviceRequests(DeviceListModel& model, Listener& listener)
    : m_model(model), m_listener(listener)
{
}

DeviceRequests::~DeviceRequests()
{
    joinWorkers();
}

int DeviceRequests::findRow(uint32_t protocolBits, Match match, const QString& mac, uint32_t ip,
                            bool& emptyMac) const
{
    emptyMac = false;
    for (int row = 0; row < m_model.size(); ++row) {
        const CEthernetBaseDevice* d = m_model.device(row);
        if (!d)
            continue;
        if ((usedBit(d->protocol) & protocolBits) == 0)
            continue;
        if (match == Match::Ip) {
            if (d->ipAddress == ip)
                return row;
            continue;
        }
        if (mac.isEmpty()) {
            emptyMac = true;
            return -1;
        }
        const Qt::CaseSensitivity cs = match == Match::MacExact ? Qt::CaseSensitive : Qt::CaseInsensitive;
        if (m_model.text(row, DeviceListModel::ColMac).compare(mac, cs) == 0)
            return row;
    }
    return -1;
}

HRESULT DeviceRequests::locateDevice(uint32_t protocolBits, Match match, const QString& mac, uint32_t ip,
                                     int32_t* result, CEthernetBaseDevice*& device) const
{
    bool emptyMac = false;
    const int row = findRow(protocolBits, match, mac, ip, emptyMac);
    if (emptyMac) {
        *result = -1;
        return E_INVALIDARG;
    }
    if (row < 0)
        return S_NO_SUCH_DEVICE;
    device = m_model.device(row);
    if (!device) {
        *result = -1;
        return S_NO_SUCH_DEVICE;
    }
    return S_OK;
}

void DeviceRequests::beginBlockingWait(uint32_t timeoutMs, CEthernetBaseDevice& device,
                                       uint32_t operationTimeout)
{
    ++m_blockingWaits;
    device.synchronousReply = true;
    device.operationTimeout = operationTimeout;
    m_listener.requestWaitBegins(timeoutMs);
}

HRESULT DeviceRequests::waitForReply(PendingRequest& request, uint32_t timeoutMs, int32_t* result)
{
    m_waiting.push_back(&request);
    QElapsedTimer clock;
    clock.start();
    qint64 mark = 0;
    while (!request.replied && !request.cancelled && clock.elapsed() < timeoutMs) {
        const qint64 now = clock.elapsed();
        if (now >= mark + kProgressStepMs) {
            mark += kProgressStepMs;
            m_listener.requestProgressStep();
        }
        // Handles messages, sends from the worker (its reply among them) and timers until the
        // next progress step is due.
        const qint64 untilStep = mark + kProgressStepMs - clock.elapsed();
        const qint64 untilEnd = static_cast<qint64>(timeoutMs) - clock.elapsed();
        const int slice =
            static_cast<int>(std::clamp<qint64>(std::min(untilStep, untilEnd), 0, kProgressStepMs));
        (void)pumpingWait(request.event, slice);
    }
    std::erase(m_waiting, &request);
    if (request.cancelled && !request.replied) {
        *result = E_ABORT;
        return S_FALSE;
    }
    if (!request.replied) {
        *result = DRAVON_E_TIMEOUT;
        return S_FALSE;
    }
    *result = static_cast<int32_t>(request.result);
    return request.result != 0 ? S_FALSE : S_OK;
}

void DeviceRequests::endBlockingWait(CEthernetBaseDevice& device)
{
    device.synchronousReply = false;
    device.operationTimeout = 0;
    keepWorker(device);
    // The outer of two nested requests still waits: its progress stays.
    if (--m_blockingWaits == 0)
        m_listener.requestWaitEnds();
}

void DeviceRequests::keepWorker(const CEthernetBaseDevice& device)
{
    std::erase_if(m_workers, [](const auto& w) { return w.expired(); });
    if (auto worker = device.lastRequestWorker(); worker && !worker->isDone())
        m_workers.push_back(worker);
}

void DeviceRequests::joinWorkers()
{
    // Stopped together, then waited for within one bound: a worker polls its stop between
    // short receive passes.
    std::vector<std::shared_ptr<WorkerControl>> running;
    for (const auto& w : m_workers)
        if (auto worker = w.lock())
            running.push_back(std::move(worker));
    m_workers.clear();
    for (const auto& worker : running)
        worker->requestStop();
    QElapsedTimer clock;
    clock.start();
    for (const auto& worker : running)
        (void)worker->waitDone(static_cast<int>(std::max<qint64>(0, kWorkerJoinMs - clock.elapsed())));
}

void DeviceRequests::cancelAll()
{
    for (PendingRequest* request : m_waiting) {
        request->cancelled = true;
        request->event.set();
    }
}

HRESULT DeviceRequests::runBlockingRequest(CEthernetBaseDevice& device, uint32_t replyMessage,
                                           uint32_t waitMs, uint32_t operationTimeout, int32_t* result,
                                           const std::function<HRESULT(const Reply& reply)>& start)
{
    PendingRequest request;
    beginBlockingWait(waitMs, device, operationTimeout);
    const Reply reply = request.replies.reply([this, &request, replyMessage](uint32_t replied) {
        request.result = replied;
        request.replied = true;
        request.event.set();
        m_listener.requestReplied(replyMessage, replied);
    });
    HRESULT hr = start(reply);
    if (hr == S_OK)
        hr = waitForReply(request, waitMs, result);
    endBlockingWait(device);
    return hr;
}

HRESULT DeviceRequests::setAddress(uint32_t protocol, const QString& mac, bool permanent, uint32_t ip,
                                   uint32_t mask, uint32_t gateway, uint32_t timeoutMs, int32_t* result)
{
    if (!result)
        return E_POINTER;
    if (mac.isEmpty())
        return E_INVALIDARG;
    CEthernetBaseDevice* device = nullptr;
    if (const HRESULT hr = locateDevice(protocolBitsOfInterfaceNumber(protocol), Match::MacIgnoreCase, mac, 0,
                                        result, device);
        hr != S_OK)
        return hr;
    Hold hold(*this, device);
    if (device->protocol != Protocol::Vintrel && device->protocol != Protocol::Dcp)
        return E_INVALIDARG;
    const bool v1 = device->protocol == Protocol::Vintrel;
    // An answer cannot tell a temporary address from a stored one, so only a temporary request
    // for what the device already uses, set statically, may be skipped.
    // An address the device's answer did not carry is never the one asked for.
    if (!permanent && device->addressKnown == KnownAddress && device->ipAddress == ip &&
        device->subnetMask == mask && device->gateway == gateway && !device->ipFromDhcp()) {
        *result = kRequestSameAddress;
        return S_FALSE;
    }
    if (v1 && !isValidV1SubnetMask(mask)) {
        *result = kRequestInvalidMask;
        return E_INVALIDARG;
    }

    if (m_heldCheck && m_heldCheck(*device, std::nullopt, std::array{ip, mask, gateway})) {
        *result = DRAVON_E_VALUE_HELD;
        return DRAVON_E_VALUE_HELD;
    }

    const uint32_t t = timeoutMs != 0 ? timeoutMs : (v1 ? kVintrelSetDefaultMs : kDcpSetDefaultMs);
    const HRESULT hr =
        runBlockingRequest(*device, WM_REPLY_ADDRESS, t, timeoutMs, result, [&](const Reply& reply) {
            return v1 ? device->SetIpAddress(ip, mask, reply, permanent)
                      : device->SetIpAddressEx(ip, mask, gateway, reply, permanent);
        });
    if (hr == S_OK) {
        device->ipAddress = ip;
        device->subnetMask = mask;
        device->addressKnown |= KnownIp | KnownMask;
        if (!v1) {
            device->gateway = gateway;
            device->addressKnown |= KnownGateway;
        }
        device->addressTemporary = !permanent;
        m_model.refreshNameAndAddress(m_model.rowOf(device));
    }
    return hr;
}

HRESULT DeviceRequests::setDhcp(const QString& mac, bool permanent, uint32_t mode, const QString& clientId,
                                uint32_t timeoutMs, int32_t* result)
{
    if (!result)
        return E_POINTER;
    if (mac.isEmpty() || mode > 2)
        return E_INVALIDARG;
    CEthernetBaseDevice* device = nullptr;
    if (const HRESULT hr = locateDevice(ProtoDcp, Match::MacExact, mac, 0, result, device); hr != S_OK)
        return hr;
    Hold hold(*this, device);
    // An empty client ID would go out as the by-name form: the caller meant something else.
    if (mode == 2 && clientId.isEmpty()) {
        *result = ClientIdCode::Empty;
        return E_INVALIDARG;
    }
    std::string ace;
    const int converted = ConvertClientId(clientId, ace);
    if (mode == 2 && converted != 0) {
        *result = converted;
        return E_INVALIDARG;
    }
    const uint32_t t = timeoutMs != 0 ? timeoutMs : kDcpSetDefaultMs;
    const HRESULT hr =
        runBlockingRequest(*device, WM_REPLY_DHCP, t, timeoutMs, result, [&](const Reply& reply) {
            // The DHCP request reports only through its reply.
            (void)device->SetDhcpOption(mode, ace, reply, permanent);
            return S_OK;
        });
    if (hr == S_OK && *result == 0) {
        device->addressTemporary = !permanent;
        m_model.refreshNameAndAddress(m_model.rowOf(device));
    }
    return hr;
}

HRESULT DeviceRequests::setName(bool byMac, uint32_t ip, const QString& mac, const QString& name,
                                bool permanent, uint32_t timeoutMs, int32_t* result)
{
    if (!result)
        return E_POINTER;
    if (name.isEmpty()) {
        *result = kRequestEmptyName;
        return E_INVALIDARG;
    }
    CEthernetBaseDevice* device = nullptr;
    if (const HRESULT hr =
            locateDevice(ProtoDcp, byMac ? Match::MacIgnoreCase : Match::Ip, mac, ip, result, device);
        hr != S_OK)
        return hr;
    Hold hold(*this, device);
    std::string ace;
    if (const int code = CheckNameOfStation(name, ace); code != 0) {
        *result = code;
        return E_INVALIDARG;
    }
    if (m_heldCheck && m_heldCheck(*device, std::pair{name, ace}, std::nullopt)) {
        *result = DRAVON_E_VALUE_HELD;
        return DRAVON_E_VALUE_HELD;
    }
    const uint32_t t = timeoutMs != 0 ? timeoutMs : kDcpSetDefaultMs;
    const HRESULT hr =
        runBlockingRequest(*device, WM_REPLY_NAME, t, timeoutMs, result,
                           [&](const Reply& reply) { return device->SetName(ace, reply, permanent); });
    if (hr == S_OK) {
        std::string local = ace;
        if (!IDNA_convert_to_local(local, kIdnaLocalCapacity))
            local = ace; // shown as it went on the wire
        device->deviceName = stationNameShown(ace, local);
        device->nameTemporary = !permanent;
        m_model.refreshNameAndAddress(m_model.rowOf(device));
    }
    return hr;
}

HRESULT DeviceRequests::signal(bool byMac, uint32_t ip, const QString& mac, uint32_t timeoutMs,
                               int32_t* result)
{
    if (!result)
        return E_POINTER;
    CEthernetBaseDevice* device = nullptr;
    if (const HRESULT hr =
            locateDevice(kAllProtocolBits, byMac ? Match::MacIgnoreCase : Match::Ip, mac, ip, result, device);
        hr != S_OK)
        return hr;
    Hold hold(*this, device);
    // DCP answers in the call itself; both identification generations reply by message and are
    // waited for.
    HRESULT hr = S_OK;
    if (device->protocol == Protocol::Dcp) {
        hr = runAnsweringCall(*device, timeoutMs, result, [&] { return device->SendSignal(Reply()); });
    } else {
        const uint32_t t = timeoutMs != 0 ? timeoutMs : kVintrelSignalDefaultMs;
        hr = runBlockingRequest(*device, WM_REPLY_SIGNAL, t, timeoutMs, result, [&](const Reply& reply) {
            // A start that failed has already replied (-1): the wait takes that as the result.
            (void)device->SendSignal(reply);
            return S_OK;
        });
    }
    m_listener.requestChanged();
    return hr;
}

HRESULT DeviceRequests::factoryReset(bool byMac, uint32_t ip, const QString& mac, uint32_t timeoutMs,
                                     int32_t* result)
{
    if (!result)
        return E_POINTER;
    CEthernetBaseDevice* device = nullptr;
    if (const HRESULT hr =
            locateDevice(ProtoDcp, byMac ? Match::MacIgnoreCase : Match::Ip, mac, ip, result, device);
        hr != S_OK)
        return hr;
    Hold hold(*this, device);
    return runAnsweringCall(*device, timeoutMs, result, [&] { return device->ResetToFactory(); });
}

HRESULT DeviceRequests::runAnsweringCall(CEthernetBaseDevice& device, uint32_t timeoutMs, int32_t* result,
                                         const std::function<HRESULT()>& call)
{
    device.operationTimeout = timeoutMs;
    device.synchronousReply = true;
    const HRESULT answered = call();
    device.synchronousReply = false;
    device.operationTimeout = 0;
    *result = answered;
    return answered != 0 ? S_FALSE : S_OK;
}

} // namespace dravon
