#include "ui/DravonControlWidget.h"

#include "control/CDravonCtrl.h"
#include "core/CDeviceListDlg.h"
#include "dcp/CEthDCPDevice.h"
#include "ident/CEthVintrelDevice.h"
#include "strings/Language.h"
#include "ui/AboutDialog.h"
#include "ui/CDCPIpConfigDlg.h"
#include "ui/CDCPNameConfigDlg.h"
#include "ui/CDCPNetworkConfigDlg.h"
#include "ui/CEthVintrelCfgDlg.h"
#include "ui/CVintrelV2ConfigDlg.h"
#include "ui/DeviceListWindow.h"
#include "ui/MessageBoxes.h"

#include <QTableView>
#include <QVBoxLayout>

namespace dravon
{

namespace
{

// Runs a device's dialog and tells in the list's status line what it did: a dialog that
// closes looks the same whether it sent something or not.
template <typename Dialog, typename Device>
HRESULT runDeviceDialog(CEthernetBaseDevice& device, QWidget* parent, CDeviceListDlg& list)
{
    auto* typed = dynamic_cast<Device*>(&device);
    if (!typed)
        return E_NOTIMPL;
    Dialog dialog(*typed, parent);
    dialog.setListedDevices(&list.model());
    dialog.exec();
    if (const DialogOutcome outcome = dialog.outcome(); outcome.kind != DialogOutcome::Kind::None)
        list.setStatusLine([outcome] { return outcome.text(); });
    return S_OK;
}

} // namespace

DravonControlWidget::DravonControlWidget(QWidget* parent)
    : DravonControlWidget(defaultControlBackends(), parent)
{
}

DravonControlWidget::DravonControlWidget(ControlBackends backends, QWidget* parent)
    : QWidget(parent), m_control(std::make_unique<CDravonCtrl>(std::move(backends)))
{
    (void)m_control->CreateControlWindow();
    m_window = new DeviceListWindow(*m_control->listWindow(), this);
    // The control's own dialogs have no owner; the devices' belong to this window.
    m_control->setDialogs({[](CDravonCtrl&, QWidget*) { AboutDialog(nullptr).exec(); },
                           [](CDravonCtrl&, QWidget*) { CDCPNetworkConfigDlg(nullptr).exec(); }},
                          this);
    DeviceDialogs devices;
    // Each dialog asks before it sends a value another listed device holds.
    CDeviceListDlg* list = m_control->listWindow();
    devices.dcpIpConfig = [list](CEthernetBaseDevice& device, QWidget* owner) {
        return runDeviceDialog<CDCPIpConfigDlg, CEthDCPDevice>(device, owner, *list);
    };
    devices.dcpNameConfig = [list](CEthernetBaseDevice& device, QWidget* owner) {
        return runDeviceDialog<CDCPNameConfigDlg, CEthDCPDevice>(device, owner, *list);
    };
    devices.vintrelIpConfig = [list](CEthernetBaseDevice& device, QWidget* owner) {
        return runDeviceDialog<CEthVintrelCfgDlg, CEthVintrelDevice>(device, owner, *list);
    };
    devices.vintrelV2Config = [list](CEthernetBaseDevice& device, QWidget* owner) {
        return OpenV2ConfigDialog(device, owner, &list->model());
    };
    devices.confirm = [](const QString& question, QWidget* owner) { return askYesNo(owner, question); };
    m_control->listWindow()->setDeviceDialogs(std::move(devices), this);
    // Asked for from the event loop, never inside a handler; shown on this window.
    connect(m_control.get(), &CDravonCtrl::messageRequested, this,
            [this](const QString& text, MessageKind kind) { showMessageBox(this, text, kind); });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_window);
    // The control's window takes part in its dialog's tab order.
    setFocusProxy(m_window->table());
    CDravonCtrl* c = m_control.get();
    connect(c, &CDravonCtrl::DeviceSelected, this, &DravonControlWidget::DeviceSelected);
    connect(c, &CDravonCtrl::ScanProgress, this, &DravonControlWidget::ScanProgress);
    connect(c, &CDravonCtrl::ConfigProgress, this, &DravonControlWidget::ConfigProgress);
    connect(c, &CDravonCtrl::Error, this, &DravonControlWidget::Error);
}

// Members are destroyed before the QWidget base deletes its children. Left to the base, the window
// would still be alive after m_control was gone, holding a dangling reference to the list.
DravonControlWidget::~DravonControlWidget()
{
    // The window renders the list: it goes first.
    delete m_window;
    // Keeps listWindow() from returning a deleted window while m_control is being destroyed.
    m_window = nullptr;
}

uint DravonControlWidget::usedProtocols() const
{
    // m_control is set in the initialiser list and never reset, so the forwarding methods need no
    // null test.
    return m_control->usedProtocolsGet();
}

void DravonControlWidget::setUsedProtocols(uint value)
{
    m_control->usedProtocolsPut(value);
}

bool DravonControlWidget::checkConflicts() const
{
    return m_control->checkConflicts();
}

void DravonControlWidget::setCheckConflicts(bool on)
{
    m_control->setCheckConflicts(on);
}

QString DravonControlWidget::GetVersion() const
{
    return m_control->GetVersion();
}

void DravonControlWidget::ShowDCPConfigDialog()
{
    m_control->ShowDCPConfigDialog();
}

void DravonControlWidget::ExportDeviceList()
{
    m_window->exportDeviceList();
}

bool DravonControlWidget::SetLanguage(uint lcidLanguage)
{
    return m_control->SetLanguage(lcidLanguage);
}

void DravonControlWidget::AboutBox()
{
    m_control->AboutBox();
}

} // namespace dravon
