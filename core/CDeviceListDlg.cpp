#include "core/CDeviceListDlg.h"

#include "core/AddressRules.h"
#include "core/RequestRules.h"
#include "core/ScanLosses.h"
#include "core/Trace.h"
#include "names/Idna.h"
#include "names/NameOfStation.h"
#include "platform/PumpingWait.h"
#include "platform/ReplyReceiver.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QElapsedTimer>
#include <QMetaMethod>

#include <algorithm>

namespace dravon
{

namespace
{

// How long the list's end waits for request workers that outlived their requests.
constexpr qint64 kWorkerJoinMs = 3000;

int tagIndex(intptr_t lParam)
{
    switch (lParam) {
    case ScanTagDcp:
        return 0;
    case ScanTagVintrel:
        return 1;
    case ScanTagVintrelV2:
        return 2;
    default:
        return -1;
    }
}

} // namespace

std::atomic<uint32_t>& UsedProtocols()
{
    static std::atomic<uint32_t> value{ProtoDcp};
    return value;
}

std::atomic<uint32_t>& progressMaximum()
{
    static std::atomic<uint32_t> value{0};
    return value;
}

uint32_t protocolNumber(const QString& protocolText)
{
    if (protocolText == kProtocolVintrel)
        return 1;
    if (protocolText == kProtocolDcp)
        return 2;
    return 0;
}

CDeviceListDlg::CDeviceListDlg(ScanBackends backends, std::shared_ptr<const DeviceDescriptionLookup> lookup,
                               QObject* parent)
    : MessageTarget(parent), m_backends(std::move(backends)), m_lookup(std::move(lookup))
{
    m_traceFilePath = ReadTracePath();
    m_view.rescan = {LoadText(TextId::SearchDevices), true, true};
    m_view.configure = {LoadText(TextId::Configure), false, true};
    m_view.findNext = {LoadText(TextId::FindNext), false, true};
    m_view.findPrevious = {LoadText(TextId::FindPrevious), false, true};
    m_view.exportButton = {QStringLiteral("Export"), true, false};
    m_view.listLabel = LoadText(TextId::DevicesOnline);
    m_view.findLabel = LoadText(TextId::Find);
    m_view.progressLabel = LoadText(TextId::ScanInProgress);
}

CDeviceListDlg::~CDeviceListDlg()
{
    killTimer(kScanProgressTimer);
    // Every worker this list started ends (bounded) before the list does; what an abandoned
    // one still touches it owns.
    if (m_backends.stopV1)
        (void)m_backends.stopV1();
    if (m_pending[TagV2] != 0 && m_backends.stopV2)
        (void)m_backends.stopV2();
    if (m_backends.stopDcp)
        (void)m_backends.stopDcp();
    joinRequestWorkers();
}

void CDeviceListDlg::SetInterfaceScanTimeout(uint32_t ms)
{
    m_scanTimeout = ms;
    m_interfaceRequest = true;
}

void CDeviceListDlg::beginScan()
{
    m_view.progress.visible = m_showProgress;
    m_view.progressLabelVisible = m_showProgress;
    m_view.configure.enabled = false;
    if (!m_view.rescan.text.isEmpty())
        m_view.rescan.text = LoadText(TextId::StopSearching);
    setTimer(kScanProgressTimer, kProgressStepMs);
    ClearScanLosses();
    m_model.clear(m_requestDevices, m_keptDevices);
    std::fill(std::begin(m_scanResults), std::end(m_scanResults), 0u);
    m_selectedRow = -1;
    emit DeviceSelected(-1);
    updateFindButtons();
}

void CDeviceListDlg::startProtocol(TagIndex tag)
{
    if (m_runningScans++ == 0)
        emit scanActiveChanged(true);
    const ScanBackends::Start& start = tag == TagV1   ? m_backends.startV1
                                       : tag == TagV2 ? m_backends.startV2
                                                      : m_backends.startDcp;
    // A start that fails posts its finished message with the DCP tag.
    if (!start) {
        ++m_pending[TagDcp];
        ref().post(WM_SCAN_FINISHED, kReplyThreadFailed, ScanTagDcp);
        return;
    }
    const uint32_t timeout = m_scanTimeout;
    if (start(ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, timeout, m_lookup))
        ++m_pending[tag];
    else
        ++m_pending[TagDcp];
}

void CDeviceListDlg::setProgressMaximum(uint32_t budget, bool identProtocol)
{
    uint32_t t = m_scanTimeout != 0 ? m_scanTimeout : budget;
    if (identProtocol)
        t = (t + 3999) / 4000 * 4000;
    progressMaximum() = t / kProgressStepMs;
    m_view.progress.minimum = 0;
    m_view.progress.maximum = static_cast<int>(progressMaximum());
    m_view.progress.position = 0;
    m_view.progress.step = 1;
}

HRESULT CDeviceListDlg::StartScan()
{
    ClearTrace();
    m_scanAborted = false;
    const uint32_t used = UsedProtocols();
    // A start refused for want of a protocol leaves no interface mark behind: the user's
    // next Rescan would otherwise run as the programming interface's scan.
    if ((used & 0x7) == 0) {
        m_interfaceRequest = false;
        return DRAVON_E_NO_PROTOCOL;
    }
    if (m_runningScans != 0)
        return E_ACCESSDENIED;
    // This form never runs V2; with V2 alone nothing could start and no scan would end.
    if ((used & (ProtoVintrel | ProtoDcp)) == 0) {
        m_interfaceRequest = false;
        return DRAVON_E_NO_PROTOCOL;
    }

    beginScan();
    uint32_t budget = 0;
    bool identProtocol = false;
    if (used & ProtoVintrel) {
        startProtocol(TagV1);
        budget = 7000;
        identProtocol = true;
    }
    if (used & ProtoDcp) {
        startProtocol(TagDcp);
        budget = std::max<uint32_t>(budget, 5000);
    }
    setProgressMaximum(budget, identProtocol);
    changed();
    return S_OK;
}

void CDeviceListDlg::RescanClicked()
{
    if (m_runningScans != 0)
        stopAllScans();
    else
        startRescan();
}

void CDeviceListDlg::stopAllScans()
{
    if (m_runningScans == 0)
        return;
    AppendTrace(QStringLiteral("User request: stop scan.\n"));
    m_scanAborted = true;
    if (!stopRunningScans(true))
        requestMessage(LoadText(TextId::AbortScanError));
    AppendTrace(QStringLiteral("Scan aborted.\n"));
    m_view.progress.visible = false;
    m_view.progressLabelVisible = false;
    changed();
}

void CDeviceListDlg::startRescan()
{
    if (m_runningScans != 0)
        return;
    const uint32_t used = UsedProtocols();
    if ((used & 0x7) == 0) {
        requestMessage(LoadText(TextId::NoSearchProtocol));
        return;
    }
    ClearTrace();
    m_scanAborted = false;
    beginScan();
    uint32_t budget = 0;
    bool identProtocol = false;
    if (used & ProtoVintrel) {
        startProtocol(TagV1);
        budget = 7000;
        identProtocol = true;
    }
    if (used & ProtoVintrelV2) {
        if (used & ProtoVintrel) {
            budget = 12000; // V2 follows when V1 has finished
        } else {
            startProtocol(TagV2);
            budget = std::max<uint32_t>(budget, 5000);
        }
        identProtocol = true;
    }
    if (used & ProtoDcp) {
        startProtocol(TagDcp);
        budget = std::max<uint32_t>(budget, 5000);
    }
    setProgressMaximum(budget, identProtocol);
    changed();
}

bool CDeviceListDlg::stopRunningScans(bool includeV2)
{
    const auto stop = [](const ScanBackends::Stop& s) { return !s || s(); };
    if (!stop(m_backends.stopV1))
        return false;
    if (includeV2 && !stop(m_backends.stopV2))
        return false;
    return stop(m_backends.stopDcp);
}

HRESULT CDeviceListDlg::StopScan()
{
    if (m_runningScans == 0)
        return DRAVON_E_NO_SCAN;
    m_scanAborted = true;
    if (!stopRunningScans(false)) {
        if (!m_traceFilePath.isEmpty())
            (void)WriteTraceFile(m_traceFilePath, traceText());
        return E_FAIL;
    }
    AppendTrace(QStringLiteral("Scan aborted.\n"));
    m_view.progress.visible = false;
    m_view.progressLabelVisible = false;
    changed();
    return m_runningScans != 0 ? S_FALSE : S_OK;
}

uint32_t CDeviceListDlg::scanResult(intptr_t protocolTag) const
{
    const int tag = tagIndex(protocolTag);
    return tag < 0 ? 0 : m_scanResults[tag];
}

uint32_t CDeviceListDlg::CountDevices(uint32_t selector) const
{
    // Every row holds its device; the model keeps the counts, so reading a list of N
    // devices one by one through GetDevice costs N, not N squared.
    switch (selector) {
    case 0:
        return static_cast<uint32_t>(m_model.size());
    case 1:
        return static_cast<uint32_t>(m_model.countWithProtocol(kProtocolVintrel));
    case 2:
        return static_cast<uint32_t>(m_model.countWithProtocol(kProtocolDcp));
    default:
        return 0;
    }
}

HRESULT CDeviceListDlg::GetRowDevice(int row, RowDevice& out) const
{
    if (row < 0 || row >= m_model.size())
        return E_INVALIDARG;
    out.dhcpMode = -1;
    out.subnetMask = 0;
    out.gateway = 0;
    const CEthernetBaseDevice* d = m_model.device(row);
    if (!d)
        return S_NO_SUCH_DEVICE;
    out.protocol = protocolNumber(d->protocol);
    if (out.protocol == 2) {
        int32_t method = 0;
        QString clientId;
        if (d->dhcpInfo(method, clientId)) {
            out.dhcpMode = method;
            if (!clientId.isEmpty())
                out.clientId = clientId;
        }
        out.subnetMask = d->subnetMask;
        out.gateway = d->gateway;
    }
    out.ipAddress = d->ipAddress;
    out.deviceName = d->deviceName;
    out.deviceType = d->deviceType;
    out.macAddress = d->macText();
    return S_OK;
}

intptr_t CDeviceListDlg::handleMessage(Message& message)
{
    switch (message.id) {
    case WM_DEVICE_FOUND:
        return onDeviceFound(message);
    case WM_SCAN_FINISHED:
        return onScanFinished(static_cast<uint32_t>(message.wParam), message.lParam);
    case WM_REPLY_NAME:
    case WM_REPLY_ADDRESS:
    case WM_REPLY_SIGNAL:
    case WM_REPLY_DHCP:
        return onReply(message.id, static_cast<uint32_t>(message.wParam));
    default:
        return 0;
    }
}

intptr_t CDeviceListDlg::onDeviceFound(Message& message)
{
    auto* device = dynamic_cast<CEthernetBaseDevice*>(message.payload.get());
    if (!device)
        return 0;
    std::unique_ptr<CEthernetBaseDevice> owned(device);
    (void)message.payload.release();

    const QString mac = owned->macText();
    AppendTrace(QStringLiteral("Device: %1; %2\n").arg(mac, owned->protocol));
    if (m_model.contains(mac, owned->protocol))
        return 1; // a duplicate: the same MAC text over the same protocol
    m_model.insertTop(std::move(owned));
    if (m_selectedRow >= 0)
        ++m_selectedRow;
    updateFindButtons();
    changed();
    return 1;
}

intptr_t CDeviceListDlg::onScanFinished(uint32_t result, intptr_t lParam)
{
    const int tag = tagIndex(lParam);
    // Each started scan ends once: a second finished message of the same scan (a stop racing
    // the natural end) must not end the next scan early.
    if (tag < 0 || m_pending[tag] == 0)
        return 1;

    if (lParam == ScanTagVintrel && !m_interfaceRequest && !m_scanAborted &&
        (UsedProtocols() & ProtoVintrelV2))
        startProtocol(TagV2);
    --m_pending[tag];
    --m_runningScans;
    if (m_runningScans == 0)
        emit scanActiveChanged(false);

    if (m_runningScans == 0) {
        if (!m_view.rescan.text.isEmpty())
            m_view.rescan.text = LoadText(TextId::SearchDevices);
        m_view.rescan.enabled = true;
        m_view.progress.visible = false;
        m_view.progressLabelVisible = false;
        killTimer(kScanProgressTimer);
        emit ScanProgress(100);
        m_view.progress.position = 0;
        // The selection stays on its device, wherever the sort moves it.
        const CEthernetBaseDevice* selected = m_model.device(m_selectedRow);
        m_model.sortByKey(m_sortKey);
        int row = -1;
        if (m_model.size() > 0) {
            row = selected ? m_model.rowOf(selected) : 0;
            m_selectedRow = row;
            m_view.configure.enabled = true;
        }
        emit DeviceSelected(row);
        if (!m_findText.isEmpty())
            find(false, 0);
        // The list is readable now; a program learns here that it is incomplete.
        for ([[maybe_unused]] const ScanLoss& loss : ScanLosses())
            emit Error(static_cast<uint32_t>(DRAVON_E_ANSWERS_LOST));
    }

    m_scanResults[tag] = result;
    if (result != 0 && (lParam == ScanTagVintrel || lParam == ScanTagVintrelV2)) {
        if (m_interfaceRequest) {
            emit Error(static_cast<uint32_t>(DRAVON_E_VINTREL_SCAN));
            emit Error(result);
        } else {
            QString text = LoadText(TextId::VintrelScanError);
            const QString system = SystemErrorText(result);
            if (!system.isEmpty())
                text += QStringLiteral("\n - %1").arg(system);
            requestMessage(text);
        }
    }

    if (m_runningScans == 0) {
        m_interfaceRequest = false;
        if (!m_traceFilePath.isEmpty())
            (void)WriteTraceFile(m_traceFilePath, traceText());
    }
    changed();
    return 1;
}

void CDeviceListDlg::timerFired(uint32_t timerId)
{
    if (timerId != kScanProgressTimer)
        return;
    ProgressState& p = m_view.progress;
    p.position += p.step;
    if (p.position > p.maximum)
        p.position = p.minimum; // a full bar starts over
    const int width = p.maximum - p.minimum;
    if (width != 0) {
        int percent = p.position * 100 / width;
        if (percent >= 100)
            percent = 99;
        emit ScanProgress(percent);
    }
    if (p.position == static_cast<int>(progressMaximum()))
        killTimer(kScanProgressTimer);
    changed();
}

void CDeviceListDlg::updateFindButtons()
{
    const bool rows = m_model.size() > 0;
    m_view.findNext.enabled = rows;
    m_view.findPrevious.enabled = rows;
    m_view.findBoxEnabled = rows;
}

void CDeviceListDlg::setSelectedRow(int row)
{
    if (row >= m_model.size())
        row = -1;
    m_selectedRow = row;
    m_view.configure.enabled = row >= 0;
    if (m_runningScans == 0)
        emit DeviceSelected(row);
    changed();
}

void CDeviceListDlg::requestMessage(const QString& text, MessageKind kind)
{
    m_messages.request(text, kind);
}

uint32_t CDeviceListDlg::sortKeyOfColumn(int column)
{
    switch (column) {
    case DeviceListModel::ColMac:
        return 1;
    case DeviceListModel::ColType:
        return 3;
    case DeviceListModel::ColName:
        return 4;
    case DeviceListModel::ColIp:
        return 2;
    case DeviceListModel::ColProtocol:
        return 5;
    default:
        return 0;
    }
}

void CDeviceListDlg::headerClicked(int column)
{
    if (column < 0)
        return;
    const uint32_t key = sortKeyOfColumn(column);
    const bool ascending = (m_sortKey & 0x80000000u) == 0;
    const bool descending = key != 0 && key == (m_sortKey & 0x7FFFFFFFu) && ascending;
    m_view.sortMark = {column, descending};
    setSortKey(descending ? (key | 0x80000000u) : key);
    if (m_runningScans == 0)
        emit DeviceSelected(m_selectedRow);
}

void CDeviceListDlg::setSortKey(uint32_t key)
{
    m_sortKey = key;
    const CEthernetBaseDevice* selected = m_model.device(m_selectedRow);
    m_model.sortByKey(key);
    if (selected)
        m_selectedRow = m_model.rowOf(selected);
    changed();
}

bool CDeviceListDlg::find(bool backward, int skip)
{
    const int n = m_model.size();
    if (n == 0 || m_findText.isEmpty())
        return false;
    const QString needle = m_findText.toLower();
    const auto matches = [&](int row) {
        for (int c = 0; c < DeviceListModel::kColumns; ++c)
            if (m_model.text(row, c).toLower().contains(needle))
                return true;
        return false;
    };
    const int s = m_selectedRow >= 0 ? m_selectedRow : 0;
    int i = backward ? (s < skip ? n - 1 : s - skip) : (s + skip >= n ? 0 : s + skip);
    for (int count = 0; count < n; ++count) {
        if (matches(i)) {
            setSelectedRow(i);
            return true;
        }
        if (backward) {
            if (i == s + 1)
                break;
            if (--i < 0) {
                if (s == n - 1)
                    break;
                i = n - 1;
            }
        } else {
            if (++i >= n) {
                if (s == 0)
                    break;
                i = 0;
            }
            if (i == s)
                break;
        }
    }
    return false;
}

void CDeviceListDlg::setFindText(const QString& text)
{
    m_findText = text;
    const bool any = !text.isEmpty();
    m_view.findNext.enabled = any;
    m_view.findPrevious.enabled = any;
    if (any)
        find(false, 0);
    else if (m_model.size() > 0)
        setSelectedRow(m_selectedRow >= 0 ? m_selectedRow : 0);
    changed();
}

void CDeviceListDlg::findNext()
{
    if (!m_findText.isEmpty())
        find(false, 1);
}

void CDeviceListDlg::findPrevious()
{
    if (!m_findText.isEmpty())
        find(true, 1);
}

void CDeviceListDlg::RefreshTexts()
{
    const auto refresh = [](QString& text, uint32_t id) {
        if (!text.isEmpty())
            text = LoadText(id);
    };
    refresh(m_view.listLabel, TextId::DevicesOnline);
    refresh(m_view.findLabel, TextId::Find);
    refresh(m_view.findNext.text, TextId::FindNext);
    refresh(m_view.findPrevious.text, TextId::FindPrevious);
    refresh(m_view.configure.text, TextId::Configure);
    refresh(m_view.progressLabel, TextId::ScanInProgress);
    refresh(m_view.rescan.text, m_runningScans != 0 ? TextId::StopSearching : TextId::SearchDevices);
    m_model.refreshHeaders();
    changed();
}

// ---- Configuration requests ---------------------------------------------------------------

// One blocking request: its own reply receiver, event and result, so a request that starts
// while another waits (another client, an event handler) neither takes nor closes the other's
// reply, and no request reports a result that its own device did not give.
struct CDeviceListDlg::PendingRequest {
    ReplyReceiver receiver;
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

int CDeviceListDlg::findRow(uint32_t protocolFilter, Match match, const QString& mac, uint32_t ip,
                            bool& emptyMac) const
{
    emptyMac = false;
    for (int row = 0; row < m_model.size(); ++row) {
        const CEthernetBaseDevice* d = m_model.device(row);
        if (!d)
            continue;
        if (protocolFilter != 0xFFFFFFFFu && protocolNumber(d->protocol) != protocolFilter)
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

HRESULT CDeviceListDlg::locateDevice(uint32_t protocolFilter, Match match, const QString& mac, uint32_t ip,
                                     int32_t* result, CEthernetBaseDevice*& device) const
{
    bool emptyMac = false;
    const int row = findRow(protocolFilter, match, mac, ip, emptyMac);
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

void CDeviceListDlg::beginBlockingWait(PendingRequest& request, uint32_t timeoutMs,
                                       CEthernetBaseDevice& device, uint32_t operationTimeout)
{
    ++m_blockingWaits;
    m_view.progress = {0, static_cast<int>(timeoutMs / kProgressStepMs), 0, 1, m_showProgress};
    m_view.progressLabelVisible = m_showProgress;
    m_view.progressLabel = LoadText(TextId::ConfigurationInProgress);
    connect(&request.receiver, &ReplyReceiver::replied, this,
            [this, &request](uint32_t message, uint32_t result) {
                request.result = result;
                request.replied = true;
                request.event.set();
                replyArrived(message, result);
            });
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

void CDeviceListDlg::replyArrived(uint32_t message, uint32_t result)
{
    if (m_blockingWaits == 0) {
        m_view.rescan.enabled = true;
        m_view.configure.enabled = true;
    }
    // A signal request of the interface sets the mark: only the menu's own signal shows a box.
    if (message == WM_REPLY_SIGNAL && result != 0 && !m_interfaceRequest)
        requestMessage(LoadText(TextId::SignalSendError) + QChar(u'\n') + MessageText(result));
    changed();
}

intptr_t CDeviceListDlg::onReply(uint32_t message, uint32_t result)
{
    // Replies of operations that the list's own menu and dialogs started.
    replyArrived(message, result);
    return 0;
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
    if (const HRESULT hr = locateDevice(protocol, Match::MacIgnoreCase, mac, 0, result, device); hr != S_OK)
        return hr;
    RequestGuard guard(*this, device);
    if (protocol != 1 && protocol != 2)
        return E_INVALIDARG;
    // An answer cannot tell a temporary address from a stored one, so only a temporary request
    // for what the device already uses, set statically, may be skipped.
    if (!permanent && device->ipAddress == ip && device->subnetMask == mask && device->gateway == gateway &&
        !device->ipFromDhcp()) {
        *result = kRequestSameAddress;
        return S_FALSE;
    }
    if (protocol == 1 && !IsValidV1SubnetMask(mask)) {
        *result = kRequestInvalidMask;
        return E_INVALIDARG;
    }

    const uint32_t t = timeoutMs != 0 ? timeoutMs : (protocol == 1 ? kVintrelSetDefaultMs : kDcpSetDefaultMs);
    PendingRequest request;
    beginBlockingWait(request, t, *device, timeoutMs);
    const TargetRef reply = request.receiver.ref();
    const HRESULT started =
        protocol == 1 ? device->SetIpAddress(ip, mask, reply, WM_REPLY_ADDRESS, permanent)
                      : device->SetIpAddressEx(ip, mask, gateway, reply, WM_REPLY_ADDRESS, permanent);
    HRESULT hr = started;
    if (started == S_OK) {
        hr = waitForReply(request, t, result);
        if (hr == S_OK) {
            device->ipAddress = ip;
            device->subnetMask = mask;
            if (protocol == 2)
                device->gateway = gateway;
            m_model.refreshNameAndAddress(m_model.rowOf(device));
        }
    }
    endBlockingWait(*device);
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
    if (const HRESULT hr = locateDevice(2, Match::MacExact, mac, 0, result, device); hr != S_OK)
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
    PendingRequest request;
    beginBlockingWait(request, t, *device, timeoutMs);
    // The DHCP request reports only through its reply.
    (void)device->SetDhcpOption(mode, ace, request.receiver.ref(), WM_REPLY_DHCP, permanent);
    const HRESULT hr = waitForReply(request, t, result);
    endBlockingWait(*device);
    return hr;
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
    if (const HRESULT hr = locateDevice(2, byMac ? Match::MacIgnoreCase : Match::Ip, mac, ip, result, device);
        hr != S_OK)
        return hr;
    RequestGuard guard(*this, device);
    std::string ace;
    if (const int code = CheckNameOfStation(name, ace); code != 0) {
        *result = code;
        return E_INVALIDARG;
    }
    const uint32_t t = timeoutMs != 0 ? timeoutMs : kDcpSetDefaultMs;
    PendingRequest request;
    beginBlockingWait(request, t, *device, timeoutMs);
    HRESULT hr = device->SetName(ace, request.receiver.ref(), WM_REPLY_NAME, permanent);
    if (hr == S_OK) {
        hr = waitForReply(request, t, result);
        if (hr == S_OK) {
            std::string local = ace;
            if (!IDNA_convert_to_local(local, kIdnaLocalCapacity))
                local = ace; // shown as it went on the wire
            device->deviceName = QString::fromStdString(local);
            m_model.refreshNameAndAddress(m_model.rowOf(device));
        }
    }
    endBlockingWait(*device);
    return hr;
}

HRESULT CDeviceListDlg::RequestSignal(bool byMac, uint32_t ip, const QString& mac, uint32_t timeoutMs,
                                      int32_t* result)
{
    if (!result)
        return E_POINTER;
    CEthernetBaseDevice* device = nullptr;
    if (const HRESULT hr =
            locateDevice(0xFFFFFFFFu, byMac ? Match::MacIgnoreCase : Match::Ip, mac, ip, result, device);
        hr != S_OK)
        return hr;
    RequestGuard guard(*this, device);
    // Both identification generations reply by message and are waited for; DCP answers in
    // the call itself.
    const bool replies = device->protocol == kProtocolVintrel || device->protocol == kProtocolVintrelV2;
    const uint32_t t = timeoutMs != 0 ? timeoutMs : kVintrelSignalDefaultMs;
    const bool outerInterfaceRequest = m_interfaceRequest;
    m_interfaceRequest = true;
    HRESULT hr = S_OK;
    if (replies) {
        PendingRequest request;
        beginBlockingWait(request, t, *device, timeoutMs);
        // A start that failed has already replied (-1): the wait takes that as the result.
        (void)device->SendSignal(request.receiver.ref(), WM_REPLY_SIGNAL);
        hr = waitForReply(request, t, result);
        endBlockingWait(*device);
    } else {
        device->operationTimeout = timeoutMs;
        device->synchronousReply = true;
        const HRESULT sent = device->SendSignal(ref(), WM_REPLY_SIGNAL);
        device->synchronousReply = false;
        device->operationTimeout = 0;
        if (protocolNumber(device->protocol) == 2) {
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
    if (const HRESULT hr = locateDevice(2, byMac ? Match::MacIgnoreCase : Match::Ip, mac, ip, result, device);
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
