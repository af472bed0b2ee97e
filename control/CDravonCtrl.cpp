#include "control/CDravonCtrl.h"

#include "control/WireCheck.h"
#include "control/descriptions/CHWDescriptions.h"
#include "core/CDeviceListDlg.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "xml/CFileVersion.h"

#include <QMetaMethod>

namespace dravon
{

HRESULT CDravonCtrl::CreateControlWindow()
{
    if (m_list)
        return S_OK;
    if (m_backends.captureAvailable && m_backends.captureAvailable() && m_backends.initPorts)
        m_backends.initPorts();
    auto descriptions = std::make_shared<CHWDescriptions>();
    descriptions->LoadHWDescriptions();
    m_list = std::make_unique<CDeviceListDlg>(m_backends.scans, std::move(descriptions));
    m_list->setHeldCheck([this](const CEthernetBaseDevice& device,
                                const std::optional<std::pair<QString, std::string>>& name,
                                const std::optional<std::array<uint32_t, 3>>& address) {
        if (!m_checkConflicts)
            return false;
        // A question that could not be sent refuses as a holder does: nobody was asked.
        const WireCheck check =
            askAll(m_list->model(), {WireQuestion{device.macAddress, name, address}}).front();
        return !check.holders.empty() || !check.notSent.isEmpty();
    });
    connect(m_list.get(), &CDeviceListDlg::DeviceSelected, this, &CDravonCtrl::DeviceSelected);
    connect(m_list.get(), &CDeviceListDlg::ScanProgress, this, [this](int p) { emit ScanProgress(uint(p)); });
    connect(m_list.get(), &CDeviceListDlg::ConfigProgress, this,
            [this](int p) { emit ConfigProgress(uint(p)); });
    connect(m_list.get(), &CDeviceListDlg::Error, this, [this](uint32_t code) { emit Error(code); });
    // Already out of the handler that asked for it: shown now, by the face or the sink.
    connect(m_list.get(), &CDeviceListDlg::messageRequested, this,
            [this](const QString& text, MessageKind kind) {
                if (isSignalConnected(QMetaMethod::fromSignal(&CDravonCtrl::messageRequested)))
                    emit messageRequested(text, kind);
                else
                    ShowMessage(text);
            });
    return S_OK;
}

HRESULT CDravonCtrl::checkWindow() const
{
    return m_list ? S_OK : OLE_E_NOTRUNNING;
}

HRESULT CDravonCtrl::checkWindowAndScan() const
{
    if (!m_list)
        return OLE_E_NOTRUNNING;
    return m_list->IsScanActive() ? E_ACCESSDENIED : S_OK;
}

uint CDravonCtrl::usedProtocolsGet() const
{
    return UsedProtocols();
}

void CDravonCtrl::usedProtocolsPut(uint value)
{
    if ((value & ProtoDcp) && !(m_backends.captureAvailable && m_backends.captureAvailable())) {
        QString text = LoadText(TextId::CaptureUnavailable);
        if (m_backends.captureProblem)
            text += QStringLiteral("\n") + m_backends.captureProblem();
        requestMessage(text);
        value &= ~uint(ProtoDcp);
    }
    if (value & (ProtoVintrel | ProtoVintrelV2)) {
        const int error = m_backends.startSockets ? m_backends.startSockets() : 0;
        if (error != 0) {
            QString text = LoadText(TextId::StartupError);
            const QString system = SystemErrorText(static_cast<uint32_t>(error));
            if (!system.isEmpty())
                text += QStringLiteral("\n %1").arg(system);
            requestMessage(text);
            value &= ~uint(ProtoVintrel | ProtoVintrelV2);
        }
    }
    UsedProtocols() = value;
    m_modified = true;
}

HRESULT CDravonCtrl::SetUsedProtocols(uint32_t value)
{
    HRESULT result = S_OK;
    if ((value & ProtoDcp) && !(m_backends.captureAvailable && m_backends.captureAvailable())) {
        value &= ~uint32_t(ProtoDcp);
        result = S_DCP_DROPPED;
    }
    if (value & ProtoVintrel) {
        const int error = m_backends.startSockets ? m_backends.startSockets() : 0;
        if (error != 0) {
            emit Error(static_cast<uint>(error));
            value &= ~uint32_t(ProtoVintrel);
            result = DRAVON_E_VINTREL_STARTUP;
        }
    }
    UsedProtocols() = value;
    m_modified = true;
    return result;
}

bool CDravonCtrl::SetLanguage(uint lcidLanguage)
{
    if (!dravon::SetLanguage(lcidLanguage))
        return false;
    if (m_list)
        m_list->RefreshTexts();
    return true;
}

QString CDravonCtrl::GetVersion() const
{
    CFileVersion version;
    if (!version.ReadModule(CFileVersion::OwnModule()))
        return QString();
    return version.FormatFileVersion(QStringLiteral("%u.%u.%u.%u"));
}

void CDravonCtrl::setDialogs(ControlDialogs dialogs, QWidget* parent)
{
    m_dialogs = std::move(dialogs);
    m_dialogParent = parent;
}

void CDravonCtrl::ShowDCPConfigDialog()
{
    if (m_dialogs.dcpConfig)
        m_dialogs.dcpConfig(*this, m_dialogParent);
}

void CDravonCtrl::AboutBox()
{
    if (m_dialogs.about)
        m_dialogs.about(*this, m_dialogParent);
}

void CDravonCtrl::requestMessage(const QString& text)
{
    m_messages.request(text);
}

HRESULT CDravonCtrl::ShowControlElement(uint32_t element, bool show)
{
    ListViewState& v = m_list->mutableViewState();
    const auto toggle = [show](ButtonState& b, const QString& text) {
        const bool wasVisible = b.visible;
        b.text = show ? text : QString();
        b.visible = show;
        return wasVisible;
    };
    bool wasVisible = false;
    switch (element) {
    case Kelmar::enButtonScan:
        wasVisible = toggle(v.rescan,
                            LoadText(m_list->IsScanActive() ? TextId::StopSearching : TextId::SearchDevices));
        break;
    case Kelmar::enButtonConfig:
        wasVisible = toggle(v.configure, LoadText(TextId::Configure));
        break;
    case Kelmar::enProgressBar:
        m_list->setShowProgress(show);
        return S_OK;
    case Kelmar::enButtonExport:
        wasVisible = toggle(v.exportButton, QStringLiteral("&Export"));
        break;
    case Kelmar::enGroupFindInList:
        wasVisible = v.findNext.visible || v.findPrevious.visible || v.findLabelVisible || v.findBoxVisible;
        toggle(v.findNext, LoadText(TextId::FindNext));
        toggle(v.findPrevious, LoadText(TextId::FindPrevious));
        v.findLabel = show ? LoadText(TextId::Find) : QString();
        v.findLabelVisible = show;
        v.findBoxVisible = show;
        break;
    case Kelmar::enDeviceList:
        wasVisible = v.listLabelVisible || v.listVisible;
        v.listLabel = show ? LoadText(TextId::DevicesOnline) : QString();
        v.listLabelVisible = show;
        v.listVisible = show;
        break;
    default:
        return S_FALSE;
    }
    emit m_list->viewStateChanged();
    return wasVisible ? S_OK : S_FALSE;
}

} // namespace dravon
