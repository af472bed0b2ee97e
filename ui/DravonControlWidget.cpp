#include "ui/DravonControlWidget.h"

#include "control/CDravonCtrl.h"
#include "dcp/CEthDCPDevice.h"
#include "ident/CEthVintrelV2Device.h"
#include "strings/Language.h"
#include "ui/AboutDialog.h"
#include "ui/CDCPIpConfigDlg.h"
#include "ui/CDCPNameConfigDlg.h"
#include "ui/CDCPNetworkConfigDlg.h"
#include "ui/CEthVintrelCfgDlg.h"
#include "ui/DeviceListWindow.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QPointer>
#include <QTableView>
#include <QVBoxLayout>

namespace dravon
{

namespace
{

// The window a device's dialog belongs to: the one the user works in.
QWidget* dialogParent()
{
    return QApplication::activeWindow();
}

HRESULT openIpDialog(CEthernetBaseDevice& device)
{
    if (auto* dcp = dynamic_cast<CEthDCPDevice*>(&device)) {
        CDCPIpConfigDlg dialog(*dcp, dialogParent());
        dialog.exec();
        return S_OK;
    }
    auto* v1 = dynamic_cast<CEthVintrelDevice*>(&device);
    if (v1 && !dynamic_cast<CEthVintrelV2Device*>(&device)) {
        CEthVintrelCfgDlg dialog(*v1, dialogParent());
        dialog.exec();
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT openNameDialog(CEthernetBaseDevice& device)
{
    auto* dcp = dynamic_cast<CEthDCPDevice*>(&device);
    if (!dcp)
        return E_NOTIMPL;
    CDCPNameConfigDlg dialog(*dcp, dialogParent());
    dialog.exec();
    return S_OK;
}

} // namespace

void installWidgetDialogs()
{
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    deviceDialogs().ipConfig = openIpDialog;
    deviceDialogs().nameConfig = openNameDialog;
    // Both without owner.
    controlDialogs().dcpConfig = [] {
        CDCPNetworkConfigDlg dialog;
        dialog.exec();
    };
    controlDialogs().about = [] {
        AboutDialog dialog;
        dialog.exec();
    };
    // The coordinator asks for a box from inside its handlers; it opens once they returned.
    (void)setMessageSink([](const QString&, const QString& text) {
        QMetaObject::invokeMethod(
            qApp, [text] { showMessageBox(dialogParent(), text); }, Qt::QueuedConnection);
    });
}

DravonControlWidget::DravonControlWidget(QWidget* parent)
    : DravonControlWidget(defaultControlBackends(), parent)
{
}

DravonControlWidget::DravonControlWidget(ControlBackends backends, QWidget* parent)
    : QWidget(parent), m_control(std::make_unique<CDravonCtrl>(std::move(backends)))
{
    installWidgetDialogs();
    (void)m_control->CreateControlWindow();
    m_window = new DeviceListWindow(*m_control->listWindow(), this);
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

DravonControlWidget::~DravonControlWidget()
{
    // The window renders the list: it goes first.
    delete m_window;
    m_window = nullptr;
}

uint DravonControlWidget::usedProtocols() const
{
    return m_control->usedProtocolsGet();
}

void DravonControlWidget::setUsedProtocols(uint value)
{
    m_control->usedProtocolsPut(value);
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
