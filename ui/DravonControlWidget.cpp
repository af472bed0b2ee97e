/*
 * Hosts the control in a widget: the constructor wires it to a list window and gives it the
 * functions that open dialogs. Requests for a dialog come back through those functions, while the
 * control's events leave as signals of the widget. The property accessors and invokable methods
 * pass straight on to the control. The window and the device dialogs refer to the list held by the
 * control, so the control has to outlive both.
 */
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

HRESULT openDcpIpDialog(CEthernetBaseDevice& device, QWidget* parent, const DeviceListModel* listed)
{
    // The object's real class decides: for another class the cast gives null and the caller gets
    // E_NOTIMPL with no dialog shown.
    auto* dcp = dynamic_cast<CEthDCPDevice*>(&device);
    if (!dcp)
        return E_NOTIMPL;
    CDCPIpConfigDlg dialog(*dcp, parent);
    dialog.setListedDevices(listed);
    dialog.exec();
    return S_OK;
}

HRESULT openDcpNameDialog(CEthernetBaseDevice& device, QWidget* parent, const DeviceListModel* listed)
{
    auto* dcp = dynamic_cast<CEthDCPDevice*>(&device);
    if (!dcp)
        return E_NOTIMPL;
    CDCPNameConfigDlg dialog(*dcp, parent);
    // Has to come before exec(), which blocks until the dialog closes.
    dialog.setListedDevices(listed);
    dialog.exec();
    return S_OK;
}

HRESULT openVintrelIpDialog(CEthernetBaseDevice& device, QWidget* parent, const DeviceListModel* listed)
{
    auto* v1 = dynamic_cast<CEthVintrelDevice*>(&device);
    if (!v1)
        return E_NOTIMPL;
    CEthVintrelCfgDlg dialog(*v1, parent);
    dialog.setListedDevices(listed);
    // The result of exec() is dropped, so S_OK says that the dialog was shown, not that the user
    // accepted it.
    dialog.exec();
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
    // listWindow() is dereferenced here and the window keeps the reference, so the list must exist
    // by now.
    m_window = new DeviceListWindow(*m_control->listWindow(), this);
    // The control's own dialogs have no owner; the devices' belong to this window.
    m_control->setDialogs({[](CDravonCtrl&, QWidget*) { AboutDialog(nullptr).exec(); },
                           [](CDravonCtrl&, QWidget*) { CDCPNetworkConfigDlg(nullptr).exec(); }},
                          this);
    DeviceDialogs devices;
    // Each dialog asks before it sends a value another listed device holds.
    const DeviceListModel* listed = &m_control->listWindow()->model();
    // Turns a three-argument opener into the two-argument callback. Pointer and function are
    // captured by value, because the callbacks outlive this constructor's locals.
    const auto withList = [listed](auto open) {
        return [listed, open](CEthernetBaseDevice& device, QWidget* owner) {
            return open(device, owner, listed);
        };
    };
    devices.dcpIpConfig = withList(openDcpIpDialog);
    devices.dcpNameConfig = withList(openDcpNameDialog);
    devices.vintrelIpConfig = withList(openVintrelIpDialog);
    devices.vintrelV2Config = withList(OpenV2ConfigDialog);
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
    // Signal-to-signal connections: the widget emits its own signal with the same argument.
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

bool DravonControlWidget::SetLanguage(uint lcidLanguage)
{
    return m_control->SetLanguage(lcidLanguage);
}

void DravonControlWidget::AboutBox()
{
    m_control->AboutBox();
}

} // namespace dravon
