// The list's scans: starting them over the chosen protocols, their progress, and their end.
// Apart from the list's rows and requests because a scan runs on its own timing, message by
// message, while the list stays in use.
#include "core/CDeviceListDlg.h"

#include "core/ScanLosses.h"
#include "core/Trace.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <algorithm>

namespace dravon
{

void CDeviceListDlg::setInterfaceScanTimeout(uint32_t ms)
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
    clearScanLosses();
    m_linkWatch = std::make_unique<LinkWatch>();
    for (auto& down : m_linksDown)
        down.clear();
    m_selection.scanBegins();
    rememberTemporaryValues();
    m_model.clear(m_requests.heldDevices(), m_requests.keptDevices());
    std::fill(std::begin(m_scanResults), std::end(m_scanResults), 0u);
    setStatusLine({});
    emit DeviceSelected(-1);
    m_selection.updateFindButtons();
}

void CDeviceListDlg::startProtocol(Protocol protocol)
{
    watchLinks();
    if (m_linkWatch)
        m_linksDown[protocolIndex(protocol)] = m_linkWatch->downNow();
    if (m_runningScans++ == 0)
        emit scanActiveChanged(true);
    const ScanBackends::Start& start = protocol == Protocol::Vintrel     ? m_backends.startV1
                                       : protocol == Protocol::VintrelV2 ? m_backends.startV2
                                                                         : m_backends.startDcp;
    // A start that fails posts its finished message with the DCP tag.
    if (!start) {
        ++m_pending[protocolIndex(Protocol::Dcp)];
        ref().post(WM_SCAN_FINISHED, kReplyThreadFailed, ScanTagDcp);
        return;
    }
    const uint32_t timeout = m_scanTimeout;
    if (start(ref(), WM_DEVICE_FOUND, WM_SCAN_FINISHED, timeout, m_lookup))
        ++m_pending[protocolIndex(protocol)];
    else
        ++m_pending[protocolIndex(Protocol::Dcp)];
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
    if ((used & kAllProtocolBits) == 0) {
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

    startProtocols(used & ~ProtoVintrelV2);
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

// Starts the scans of these protocols (V2 after V1 when both run) and sizes the progress to
// the time they take.
void CDeviceListDlg::startProtocols(uint32_t used)
{
    beginScan();
    uint32_t budget = 0;
    bool identProtocol = false;
    if (used & ProtoVintrel) {
        startProtocol(Protocol::Vintrel);
        budget = 7000;
        identProtocol = true;
    }
    if (used & ProtoVintrelV2) {
        if (used & ProtoVintrel) {
            budget = 12000; // V2 follows when V1 has finished
        } else {
            startProtocol(Protocol::VintrelV2);
            budget = std::max<uint32_t>(budget, 5000);
        }
        identProtocol = true;
    }
    if (used & ProtoDcp) {
        startProtocol(Protocol::Dcp);
        budget = std::max<uint32_t>(budget, 5000);
    }
    setProgressMaximum(budget, identProtocol);
    changed();
}

void CDeviceListDlg::startRescan()
{
    if (m_runningScans != 0)
        return;
    const uint32_t used = UsedProtocols();
    if ((used & kAllProtocolBits) == 0) {
        requestMessage(LoadText(TextId::NoSearchProtocol));
        return;
    }
    ClearTrace();
    m_scanAborted = false;
    startProtocols(used);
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

intptr_t CDeviceListDlg::onScanFinished(uint32_t result, intptr_t lParam)
{
    const std::optional<Protocol> protocol = protocolOfScanTag(lParam);
    // Each started scan ends once: a second finished message of the same scan (a stop racing
    // the natural end) must not end the next scan early.
    if (!protocol || m_pending[protocolIndex(*protocol)] == 0)
        return 1;
    const std::size_t tag = protocolIndex(*protocol);
    recordLinkLosses(*protocol);

    if (*protocol == Protocol::Vintrel && !m_interfaceRequest && !m_scanAborted &&
        (UsedProtocols() & ProtoVintrelV2))
        startProtocol(Protocol::VintrelV2);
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
        emit DeviceSelected(m_selection.scanEnded());
        m_selection.findAgain();
        // The list is readable now; a program learns here that it is incomplete.
        const std::vector<ScanLoss> losses = scanLosses();
        const auto linkDown = [](const ScanLoss& loss) { return loss.kind == ScanLoss::Kind::LinkDown; };
        for (const ScanLoss& loss : losses)
            emit Error(static_cast<uint32_t>(linkDown(loss) ? DRAVON_E_LINK_DOWN : DRAVON_E_ANSWERS_LOST));
        const int found = m_model.size();
        setStatusLine([found, stopped = m_scanAborted,
                       lost = !std::all_of(losses.begin(), losses.end(), linkDown),
                       linkLost = std::any_of(losses.begin(), losses.end(), linkDown)] {
            QString line =
                found == 1 ? LoadText(TextId::OneDeviceFound) : LoadText(TextId::DevicesFound).arg(found);
            if (stopped)
                line += LoadText(TextId::ScanStoppedEarly);
            if (lost)
                line += LoadText(TextId::ScanLostAnswers);
            if (linkLost)
                line += LoadText(TextId::ScanLinkDown);
            return line;
        });
    }

    m_scanResults[tag] = result;
    if (result != 0 && *protocol != Protocol::Dcp) {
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

void CDeviceListDlg::watchLinks()
{
    if (!m_linkWatch)
        return;
    const std::set<std::string> fresh = m_linkWatch->takeDowns();
    for (std::size_t p = 0; p < m_linksDown.size(); ++p)
        if (m_pending[p] != 0)
            m_linksDown[p].insert(fresh.begin(), fresh.end());
}

void CDeviceListDlg::recordLinkLosses(Protocol protocol)
{
    watchLinks();
    const std::set<std::string> down = std::exchange(m_linksDown[protocolIndex(protocol)], {});
    if (down.empty() || !m_linkWatch)
        return;
    // DCP asks on the selected adapters, the identification protocols from every IPv4 address.
    std::set<std::string> used;
    if (protocol != Protocol::Dcp) {
        used = m_linkWatch->addressed();
    } else if (m_backends.dcpAdapters) {
        for (const QString& name : m_backends.dcpAdapters())
            used.insert(name.toStdString());
    } else {
        used = down;
    }
    for (const std::string& name : down)
        if (used.count(name))
            recordLinkDown(protocol, QString::fromStdString(name));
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

} // namespace dravon
