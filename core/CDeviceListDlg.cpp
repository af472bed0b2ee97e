/*
 * Keeps the state behind a device list: its rows, the selection, the texts and enabled buttons of
 * the view, and the message boxes it asks for. Found devices, finished scans and replies come in
 * through handleMessage, while menu commands act on the selected device. Methods that alter the
 * view or the rows finish with changed(), so that the display follows. Names and addresses set
 * temporarily are remembered by protocol and MAC address, so that a device found again can be
 * marked again.
 */
#include "core/CDeviceListDlg.h"

#include "core/DeviceMenus.h"
#include "core/ReplyDetails.h"
#include "core/Trace.h"
#include "strings/Language.h"
#include "strings/TextIds.h"

#include <QMetaMethod>

#include <algorithm>

namespace dravon
{

// One value for the whole process, DCP alone until something else is stored. Callers get a
// reference to the atomic itself, so a store through it is seen by later readers on any thread.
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
    // Every worker this list started ends (bounded) before the list does, the scans' here and
    // the requests' with the requests; what an abandoned one still touches it owns.
    if (m_backends.stopV1)
        (void)m_backends.stopV1();
    // V2 is stopped only while one of its scans is pending; V1 and DCP are stopped whenever their
    // stop function is set.
    if (m_pending[protocolIndex(Protocol::VintrelV2)] != 0 && m_backends.stopV2)
        (void)m_backends.stopV2();
    if (m_backends.stopDcp)
        (void)m_backends.stopDcp();
}

// A tag that names no protocol gives 0, the same as a stored result of 0.
uint32_t CDeviceListDlg::scanResult(intptr_t protocolTag) const
{
    const std::optional<Protocol> protocol = protocolOfScanTag(protocolTag);
    return protocol ? m_scanResults[protocolIndex(*protocol)] : 0;
}

uint32_t CDeviceListDlg::CountDevices(uint32_t selector) const
{
    // Every row holds its device; the model keeps the counts, so reading a list of N
    // devices one by one through GetDevice costs N, not N squared.
    if (selector == 0)
        return static_cast<uint32_t>(m_model.size());
    // Any selector but 0 is an interface number; one that belongs to no protocol counts 0 devices.
    const std::optional<Protocol> protocol = protocolOfInterfaceNumber(selector);
    return protocol ? static_cast<uint32_t>(m_model.countWithProtocol(*protocol)) : 0;
}

// out is written only when S_OK is returned.
HRESULT CDeviceListDlg::GetRowDevice(int row, ListedDevice& out) const
{
    if (row < 0 || row >= m_model.size())
        return E_INVALIDARG;
    const CEthernetBaseDevice* d = m_model.device(row);
    if (!d)
        return S_NO_SUCH_DEVICE;
    out = d->listed(static_cast<uint32_t>(row));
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

// Ownership of the message's devices passes straight into the list. The answer is 1 even when all
// of them turn out to be duplicates.
intptr_t CDeviceListDlg::onDeviceFound(Message& message)
{
    addFoundDevices(takeFoundDevices(message));
    return 1;
}

void CDeviceListDlg::clearDevices()
{
    // The requests may still be using some of these devices, such as the one a menu command holds
    // while its dialog is open, so the model is told which ones they are.
    m_model.clear(m_requests.heldDevices(), m_requests.keptDevices());
    changed();
}

int CDeviceListDlg::addFoundDevices(std::vector<std::unique_ptr<CEthernetBaseDevice>> devices)
{
    // The batch's lines go to the trace together, written piece by piece rather than
    // formatted: a scan has thousands.
    QString lines;
    // An estimate of 32 characters a line: the fixed parts take 11, which leaves 21 for the MAC
    // address and protocol. Longer lines only make the string grow.
    lines.reserve(static_cast<qsizetype>(devices.size()) * 32);
    for (const auto& device : devices) {
        lines += u"Device: ";
        lines += device->macText();
        lines += u"; ";
        lines += protocolText(device->protocol);
        lines += u'\n';
    }
    if (!lines.isEmpty())
        AppendTrace(lines);
    // Marked before insertion, while the batch still holds every device.
    for (const auto& device : devices)
        markTemporaryValues(*device);
    // A duplicate (the same MAC over the same protocol) is dropped.
    const int inserted = m_model.insertTopUnlisted(devices);
    if (inserted == 0)
        return 0;
    // The new rows go on top: after three insertions the device of row 2 is in row 5, so the
    // selection has to learn the count.
    m_selection.rowsInserted(inserted);
    changed();
    return inserted;
}

void CDeviceListDlg::requestMessage(const QString& text, MessageKind kind)
{
    m_messages.request(text, kind);
}

void CDeviceListDlg::setDeviceDialogs(DeviceDialogs dialogs, QWidget* parent)
{
    m_deviceDialogs = std::move(dialogs);
    m_dialogParent = parent;
}

// Returns the operation's own result, negative on failure. S_FALSE also stands for no selected
// device, an unknown command or a declined factory reset.
HRESULT CDeviceListDlg::runMenuCommand(uint32_t command)
{
    CEthernetBaseDevice* device = m_model.device(m_selection.selectedRow());
    if (!device)
        return S_FALSE;
    // Lasts until the method returns, on every path, because device is used again after the
    // dialogs and sends below.
    DeviceRequests::Hold hold(m_requests, device);
    HRESULT hr = S_FALSE;
    switch (command) {
    case MenuCommand::SetIpAddress:
    case MenuCommand::SetDeviceName:
        hr = command == MenuCommand::SetIpAddress
                 ? device->ShowIpConfigDialog(m_deviceDialogs, m_dialogParent)
                 : device->ShowNameConfigDialog(m_deviceDialogs, m_dialogParent);
        // The row is looked up again from the device, since devices found while the dialog was
        // open may have moved it.
        if (hr >= 0)
            m_model.refreshNameAndAddress(m_model.rowOf(device));
        break;
    case MenuCommand::Signal:
        // The reply enables it again.
        if (device->protocol == Protocol::Vintrel) {
            m_view.configure.enabled = false;
            changed();
        }
        // Kept before sending, because the reply brings only a result: replyArrived takes the MAC
        // address for its success text and the protocol for its failure text from here.
        m_signalMac = device->macText();
        m_signalProtocol = device->protocol;
        hr = device->SendSignal(Reply(ref(), WM_REPLY_SIGNAL));
        if (hr < 0)
            requestMessage(LoadText(TextId::SignalSendError) +
                           MessageTextWithCode(static_cast<uint32_t>(hr)));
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
        // The question is optional: without a confirm function the reset goes ahead unasked.
        if (m_deviceDialogs.confirm && !m_deviceDialogs.confirm(question, m_dialogParent))
            return S_FALSE;
        const QString mac = device->macText();
        hr = device->ResetToFactory();
        if (hr < 0) {
            requestMessage(LoadText(TextId::FactoryResetSendError) +
                           MessageTextWithCode(static_cast<uint32_t>(hr)));
            break;
        }
        // What the device holds now is known only from its next answer: the list asks again,
        // and the row shows it when the scan is done.
        requestMessage(LoadText(TextId::FactoryResetDoneRescan).arg(mac), MessageKind::Information);
        // A scan that is already running is left to go on.
        if (!IsScanActive())
            startRescan();
        break;
    }
    default:
        break;
    }
    return hr;
}

void CDeviceListDlg::replyArrived(uint32_t message, uint32_t result, bool fromInterface)
{
    // While a request still waits, its buttons stay disabled; requestWaitEnds enables them when
    // that wait is over.
    if (m_requests.waits() == 0) {
        m_view.rescan.enabled = true;
        m_view.configure.enabled = true;
    }
    // Only the menu's own signal shows a box.
    const bool quiet = fromInterface || m_interfaceRequest;
    if (message == WM_REPLY_SIGNAL && result != 0 && !quiet)
        requestMessage(LoadText(TextId::SignalSendError) + QChar(u'\n') +
                       SignalFailureText(m_signalProtocol == Protocol::VintrelV2, result));
    else if (message == WM_REPLY_SIGNAL && !quiet && !m_signalMac.isEmpty())
        requestMessage(LoadText(TextId::SignalShown).arg(m_signalMac), MessageKind::Information);
    // Cleared after quiet replies as well, so a further reply without a new signal shows no
    // success box.
    if (message == WM_REPLY_SIGNAL)
        m_signalMac.clear();
    changed();
}

intptr_t CDeviceListDlg::onReply(uint32_t message, uint32_t result)
{
    // Replies of operations that the list's own menu and dialogs started.
    replyArrived(message, result, false);
    return 0;
}

void CDeviceListDlg::requestWaitBegins(uint32_t waitMs)
{
    // The maximum is the number of whole steps in the wait. A wait shorter than one step gives 0,
    // which requestProgressStep has to allow for.
    m_view.progress = {0, static_cast<int>(waitMs / kProgressStepMs), 0, 1, m_showProgress};
    m_view.progressLabelVisible = m_showProgress;
    m_view.progressLabel = LoadText(TextId::ConfigurationInProgress);
    m_view.rescan.enabled = false;
    m_view.configure.enabled = false;
    changed();
}

void CDeviceListDlg::requestProgressStep()
{
    ProgressState& p = m_view.progress;
    // Held at the maximum, so steps that come late keep reporting 100 percent. With a maximum of
    // 30, the first step reports 3 (100 / 30, rounded down) and the thirtieth 100.
    p.position = std::min(p.position + p.step, p.maximum);
    const int width = p.maximum - p.minimum;
    emit ConfigProgress(width != 0 ? p.position * 100 / width : 0);
    changed();
}

void CDeviceListDlg::requestWaitEnds()
{
    m_view.progress.visible = false;
    m_view.progressLabelVisible = false;
    // Scans and requests share this label, so the scan's text is put back for the next scan.
    m_view.progressLabel = LoadText(TextId::ScanInProgress);
    m_view.rescan.enabled = true;
    m_view.configure.enabled = true;
    changed();
}

void CDeviceListDlg::RefreshTexts()
{
    // A text that is empty stays empty instead of gaining a label through a language change.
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
    // The same button starts and stops a scan, so its text depends on whether one is running.
    refresh(m_view.rescan.text, m_runningScans != 0 ? TextId::StopSearching : TextId::SearchDevices);
    m_view.statusText = m_statusLine ? m_statusLine() : QString();
    m_model.refreshHeaders();
    changed();
}

// The function is kept and called again on every RefreshTexts, so whatever it captures must stay
// valid until it is replaced. An empty function clears the status text.
void CDeviceListDlg::setStatusLine(std::function<QString()> line)
{
    m_statusLine = std::move(line);
    m_view.statusText = m_statusLine ? m_statusLine() : QString();
    changed();
}

namespace
{
// The protocol is part of the key because one MAC address can be listed once for each protocol.
QString temporaryKey(const CEthernetBaseDevice& device)
{
    return protocolText(device.protocol) + u' ' + device.macText();
}
} // namespace

// Brings the remembered values in line with the rows. Devices not in the list at the moment keep
// their earlier entries.
void CDeviceListDlg::rememberTemporaryValues()
{
    for (int row = 0; row < m_model.size(); ++row) {
        const CEthernetBaseDevice* d = m_model.device(row);
        if (!d)
            continue;
        // Neither value is temporary any more, so an old entry must not mark the device when it is
        // found again.
        if (!d->nameTemporary && !d->addressTemporary) {
            m_temporaryValues.erase(temporaryKey(*d));
            continue;
        }
        // Creates or updates the entry, and both halves are written each time: if only the address
        // is still temporary, the name kept earlier is emptied. No address is nullopt rather than
        // 0, since 0 is a value a device can answer with.
        TemporaryValues& kept = m_temporaryValues[temporaryKey(*d)];
        kept.name = d->nameTemporary ? d->deviceName : QString();
        kept.ip = d->addressTemporary ? std::optional(d->ipAddress) : std::nullopt;
    }
}

// A device without an entry keeps its flags as they are; with one, both flags are set anew.
void CDeviceListDlg::markTemporaryValues(CEthernetBaseDevice& device) const
{
    const auto kept = m_temporaryValues.find(temporaryKey(device));
    if (kept == m_temporaryValues.end())
        return;
    // Only while the device still answers with the value that was set.
    device.nameTemporary = !kept->second.name.isEmpty() && kept->second.name == device.deviceName;
    // An empty optional never equals a plain value, so an entry that holds only a name leaves this
    // false.
    device.addressTemporary = kept->second.ip == device.ipAddress;
}

} // namespace dravon
