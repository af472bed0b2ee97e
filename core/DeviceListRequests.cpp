#include "core/CDeviceListDlg.h"

#include "core/AddressRules.h"
#include "core/DeviceMenus.h"
#include "core/RequestRules.h"
#include "names/Idna.h"
#include "names/NameOfStation.h"
#include "platform/PumpingWait.h"
#include "platform/Reply.h"
#include "strings/TextIds.h"

#include <QElapsedTimer>

#include <algorithm>

// The configuration requests of the programming interface: each finds its device, checks its
// arguments, then waits for the device's reply while messages keep flowing.
namespace dravon
{

namespace
{

// How long the list's end waits for request workers that outlived their requests.
constexpr qint64 kWorkerJoinMs = 3000;

} // namespace

// One blocking request: its own reply context, event and result, so a request that starts
// while another waits (another client, an event handler) neither takes nor closes the other's
// reply, and no request reports a result that its own device did not give.
struct CDeviceListDlg::PendingRequest {
    ReplyContext replies;
    AutoResetEvent event;
    bool replied = false;
    bool cancelled = false;
    uint32_t result = 0;
};

class CDeviceListDlg::RequestGuard
{
public:
    RequestGuard(CDeviceListDlg& list, CEthernetBaseDevice* device) : m_list(list), m_device(device)
    {
        m_list.m_requestDevices.push_back(device);
    }
    ~RequestGuard()
    {
        auto& devices = m_list.m_requestDevices;
        devices.erase(std::find(devices.begin(), devices.end(), m_device));
        // A device that a scan took out of the list lives on only while a request holds it.
        if (std::find(devices.begin(), devices.end(), m_device) == devices.end())
            std::erase_if(m_list.m_keptDevices, [&](const auto& kept) { return kept.get() == m_device; });
    }
    RequestGuard(const RequestGuard&) = delete;
    RequestGuard& operator=(const RequestGuard&) = delete;

private:
    CDeviceListDlg& m_list;
    CEthernetBaseDevice* m_device;
};

int CDeviceListDlg::findRow(uint32_t protocolBits, Match match, const QString& mac, uint32_t ip,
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

HRESULT CDeviceListDlg::locateDevice(uint32_t protocolBits, Match match, const QString& mac, uint32_t ip,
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

void CDeviceListDlg::beginBlockingWait(uint32_t timeoutMs, CEthernetBaseDevice& device,
                                       uint32_t operationTimeout)
{
    ++m_blockingWaits;
    m_view.progress = {0, static_cast<int>(timeoutMs / kProgressStepMs), 0, 1, m_showProgress};
    m_view.progressLabelVisible = m_showProgress;
    m_view.progressLabel = LoadText(TextId::ConfigurationInProgress);
    m_view.rescan.enabled = false;
    m_view.configure.enabled = false;
    device.synchronousReply = true;
    device.operationTimeout = operationTimeout;
    changed();
}

HRESULT CDeviceListDlg::waitForReply(PendingRequest& request, uint32_t timeoutMs, int32_t* result)
{
    m_waiting.push_back(&request);
    QElapsedTimer clock;
    clock.start();
    qint64 mark = 0;
    while (!request.replied && !request.cancelled && clock.elapsed() < timeoutMs) {
        const qint64 now = clock.elapsed();
        if (now >= mark + kProgressStepMs) {
            mark += kProgressStepMs;
            ProgressState& p = m_view.progress;
            p.position = std::min(p.position + p.step, p.maximum);
            const int width = p.maximum - p.minimum;
            emit ConfigProgress(width != 0 ? p.position * 100 / width : 0);
            changed();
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

void CDeviceListDlg::endBlockingWait(CEthernetBaseDevice& device)
{
    device.synchronousReply = false;
    device.operationTimeout = 0;
    keepWorker(device);
    // The outer of two nested requests still waits: its progress stays.
    if (--m_blockingWaits > 0)
        return;
    m_view.progress.visible = false;
    m_view.progressLabelVisible = false;
    m_view.progressLabel = LoadText(TextId::ScanInProgress);
    m_view.rescan.enabled = true;
    m_view.configure.enabled = true;
    changed();
}

void CDeviceListDlg::keepWorker(const CEthernetBaseDevice& device)
{
    std::erase_if(m_requestWorkers, [](const auto& w) { return w.expired(); });
    if (auto worker = device.lastRequestWorker(); worker && !worker->isDone())
        m_requestWorkers.push_back(worker);
}

void CDeviceListDlg::joinRequestWorkers()
{
    // Stopped together, then waited for within one bound: a worker polls its stop between
    // short receive passes.
    std::vector<std::shared_ptr<WorkerControl>> running;
    for (const auto& w : m_requestWorkers)
        if (auto worker = w.lock())
            running.push_back(std::move(worker));
    m_requestWorkers.clear();
    for (const auto& worker : running)
        worker->requestStop();
    QElapsedTimer clock;
    clock.start();
    for (const auto& worker : running)
        (void)worker->waitDone(static_cast<int>(std::max<qint64>(0, kWorkerJoinMs - clock.elapsed())));
}

void CDeviceListDlg::CancelRequests()
{
    for (PendingRequest* request : m_waiting) {
        request->cancelled = true;
        request->event.set();
    }
}

void CDeviceListDlg::setDeviceDialogs(DeviceDialogs dialogs, QWidget* parent)
{
    m_deviceDialogs = std::move(dialogs);
    m_dialogParent = parent;
}

HRESULT CDeviceListDlg::RunMenuCommand(uint32_t command)
{
    CEthernetBaseDevice* device = m_model.device(m_selection.selectedRow());
    if (!device)
        return S_FALSE;
    RequestGuard guard(*this, device);
    HRESULT hr = S_FALSE;
    switch (command) {
    case MenuCommand::SetIpAddress:
    case MenuCommand::SetDeviceName:
        hr = command == MenuCommand::SetIpAddress
                 ? device->ShowIpConfigDialog(m_deviceDialogs, m_dialogParent)
                 : device->ShowNameConfigDialog(m_deviceDialogs, m_dialogParent);
        if (hr >= 0)
            m_model.refreshNameAndAddress(m_model.rowOf(device));
        break;
    case MenuCommand::Signal:
        // The reply enables it again.
        if (device->protocol == Protocol::Vintrel) {
            m_view.configure.enabled = false;
            changed();
        }
        m_signalMac = device->macText();
        hr = device->SendSignal(Reply(ref(), WM_REPLY_SIGNAL));
        if (hr < 0)
            requestMessage(LoadText(TextId::SignalSendError) + MessageText(static_cast<uint32_t>(hr)));
        // A DCP signal has been answered when it returns; the others say so in their reply.
        else if (device->protocol == Protocol::Dcp)
            requestMessage(LoadText(TextId::SignalShown).arg(m_signalMac), MessageKind::Information);
        break;
    case MenuCommand::SetProperties:
        hr = m_deviceDialogs.vintrelV2Config ? m_deviceDialogs.vintrelV2Config(*device, m_dialogParent)
                                             : E_FAIL;
        // The dialog wrote what the device took into it.
        if (hr >= 0)
            m_model.refreshNameAndAddress(m_model.rowOf(device));
        break;
    case MenuCommand::FactoryReset: {
        // The device loses its name and address: the user says which device, knowingly.
        const QString question =
            LoadText(TextId::FactoryResetQuestion)
                .arg(device->macText(), DeviceListModel::nameColumnText(device->deviceName),
                     device->ipText());
        if (m_deviceDialogs.confirm && !m_deviceDialogs.confirm(question, m_dialogParent))
            return S_FALSE;
        const QString mac = device->macText();
        hr = device->ResetToFactory();
        if (hr < 0) {
            requestMessage(LoadText(TextId::FactoryResetSendError) + MessageText(static_cast<uint32_t>(hr)));
            break;
        }
        // What the device holds now is known only from its next answer: the list asks again,
        // and the row shows it when the scan is done.
        requestMessage(LoadText(TextId::FactoryResetDoneRescan).arg(mac), MessageKind::Information);
        if (!IsScanActive())
            startRescan();
        break;
    }
    default:
        break;
    }
    return hr;
}

void CDeviceListDlg::replyArrived(uint32_t message, uint32_t result)
{
    if (m_blockingWaits == 0) {
        m_view.rescan.enabled = true;
        m_view.configure.enabled = true;
    }
    // A signal request of the interface sets the mark: only the menu's own signal shows a box.
    if (message == WM_REPLY_SIGNAL && result != 0 && !m_interfaceRequest)
        requestMessage(LoadText(TextId::SignalSendError) + QChar(u'\n') + MessageText(result));
    else if (message == WM_REPLY_SIGNAL && !m_interfaceRequest && !m_signalMac.isEmpty())
        requestMessage(LoadText(TextId::SignalShown).arg(m_signalMac), MessageKind::Information);
    if (message == WM_REPLY_SIGNAL)
        m_signalMac.clear();
    changed();
}

intptr_t CDeviceListDlg::onReply(uint32_t message, uint32_t result)
{
    // Replies of operations that the list's own menu and dialogs started.
    replyArrived(message, result);
    return 0;
}

HRESULT CDeviceListDlg::runBlockingRequest(CEthernetBaseDevice& device, uint32_t replyMessage,
                                           uint32_t waitMs, uint32_t operationTimeout, int32_t* result,
                                           const std::function<HRESULT(const Reply& reply)>& start)
{
    PendingRequest request;
    beginBlockingWait(waitMs, device, operationTimeout);
    const Reply reply = request.replies.reply([this, &request, replyMessage](uint32_t replied) {
        request.result = replied;
        request.replied = true;
        request.event.set();
        replyArrived(replyMessage, replied);
    });
    HRESULT hr = start(reply);
    if (hr == S_OK)
        hr = waitForReply(request, waitMs, result);
    endBlockingWait(device);
    return hr;
}

HRESULT CDeviceListDlg::RequestSetAddress(uint32_t protocol, const QString& mac, bool permanent, uint32_t ip,
                                          uint32_t mask, uint32_t gateway, uint32_t timeoutMs,
                                          int32_t* result)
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
    RequestGuard guard(*this, device);
    if (device->protocol != Protocol::Vintrel && device->protocol != Protocol::Dcp)
        return E_INVALIDARG;
    const bool v1 = device->protocol == Protocol::Vintrel;
    // An answer cannot tell a temporary address from a stored one, so only a temporary request
    // for what the device already uses, set statically, may be skipped.
    if (!permanent && device->ipAddress == ip && device->subnetMask == mask && device->gateway == gateway &&
        !device->ipFromDhcp()) {
        *result = kRequestSameAddress;
        return S_FALSE;
    }
    if (v1 && !IsValidV1SubnetMask(mask)) {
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
        if (!v1)
            device->gateway = gateway;
        m_model.refreshNameAndAddress(m_model.rowOf(device));
    }
    return hr;
}

HRESULT CDeviceListDlg::RequestSetDhcp(const QString& mac, bool permanent, uint32_t mode,
                                       const QString& clientId, uint32_t timeoutMs, int32_t* result)
{
    if (!result)
        return E_POINTER;
    if (mac.isEmpty() || mode > 2)
        return E_INVALIDARG;
    CEthernetBaseDevice* device = nullptr;
    if (const HRESULT hr = locateDevice(ProtoDcp, Match::MacExact, mac, 0, result, device); hr != S_OK)
        return hr;
    RequestGuard guard(*this, device);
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
    return runBlockingRequest(*device, WM_REPLY_DHCP, t, timeoutMs, result, [&](const Reply& reply) {
        // The DHCP request reports only through its reply.
        (void)device->SetDhcpOption(mode, ace, reply, permanent);
        return S_OK;
    });
}

HRESULT CDeviceListDlg::RequestSetName(bool byMac, uint32_t ip, const QString& mac, const QString& name,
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
    RequestGuard guard(*this, device);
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
        device->deviceName = QString::fromStdString(local);
        m_model.refreshNameAndAddress(m_model.rowOf(device));
    }
    return hr;
}

HRESULT CDeviceListDlg::RequestSignal(bool byMac, uint32_t ip, const QString& mac, uint32_t timeoutMs,
                                      int32_t* result)
{
    if (!result)
        return E_POINTER;
    CEthernetBaseDevice* device = nullptr;
    if (const HRESULT hr =
            locateDevice(kAllProtocolBits, byMac ? Match::MacIgnoreCase : Match::Ip, mac, ip, result, device);
        hr != S_OK)
        return hr;
    RequestGuard guard(*this, device);
    // Both identification generations reply by message and are waited for; DCP answers in
    // the call itself.
    const bool replies = device->protocol == Protocol::Vintrel || device->protocol == Protocol::VintrelV2;
    const uint32_t t = timeoutMs != 0 ? timeoutMs : kVintrelSignalDefaultMs;
    const bool outerInterfaceRequest = m_interfaceRequest;
    m_interfaceRequest = true;
    HRESULT hr = S_OK;
    if (replies) {
        hr = runBlockingRequest(*device, WM_REPLY_SIGNAL, t, timeoutMs, result, [&](const Reply& reply) {
            // A start that failed has already replied (-1): the wait takes that as the result.
            (void)device->SendSignal(reply);
            return S_OK;
        });
    } else {
        device->operationTimeout = timeoutMs;
        device->synchronousReply = true;
        const HRESULT sent = device->SendSignal(Reply(ref(), WM_REPLY_SIGNAL));
        device->synchronousReply = false;
        device->operationTimeout = 0;
        if (device->protocol == Protocol::Dcp) {
            *result = sent;
            hr = sent != 0 ? S_FALSE : S_OK;
        } else {
            hr = sent;
        }
    }
    m_interfaceRequest = outerInterfaceRequest;
    changed();
    return hr;
}

HRESULT CDeviceListDlg::RequestFactoryReset(bool byMac, uint32_t ip, const QString& mac, uint32_t timeoutMs,
                                            int32_t* result)
{
    if (!result)
        return E_POINTER;
    CEthernetBaseDevice* device = nullptr;
    if (const HRESULT hr =
            locateDevice(ProtoDcp, byMac ? Match::MacIgnoreCase : Match::Ip, mac, ip, result, device);
        hr != S_OK)
        return hr;
    RequestGuard guard(*this, device);
    device->operationTimeout = timeoutMs;
    const HRESULT reset = device->ResetToFactory();
    device->operationTimeout = 0;
    *result = reset;
    return reset != 0 ? S_FALSE : S_OK;
}

} // namespace dravon
