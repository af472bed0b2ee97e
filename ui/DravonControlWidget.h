#pragma once

#include "control/ControlBackends.h"

#include <QWidget>

#include <memory>

namespace dravon
{

class CDravonCtrl;
class DeviceListWindow;

// The control as a widget: it owns a CDravonCtrl and fills its area with the device list
// window. Its meta-object is the control's dispatch surface (the properties UsedProtocols and
// CheckConflicts and the invokable GetVersion, ShowDCPConfigDialog, SetLanguage and AboutBox, forwarded to
// the control) and carries the control's events as signals.
class DravonControlWidget : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(uint UsedProtocols READ usedProtocols WRITE setUsedProtocols)
    Q_PROPERTY(bool CheckConflicts READ checkConflicts WRITE setCheckConflicts)
public:
    explicit DravonControlWidget(QWidget* parent = nullptr);
    DravonControlWidget(ControlBackends backends, QWidget* parent);
    ~DravonControlWidget() override;

    CDravonCtrl& control() const { return *m_control; }
    DeviceListWindow* listWindow() const { return m_window; }

    uint usedProtocols() const;
    void setUsedProtocols(uint value);
    bool checkConflicts() const;
    void setCheckConflicts(bool on);
    Q_INVOKABLE QString GetVersion() const;
    Q_INVOKABLE void ShowDCPConfigDialog();
    // What the list's Export button does (hidden unless a host shows it): asks for a file and
    // writes the device list into it.
    Q_INVOKABLE void ExportDeviceList();
    Q_INVOKABLE bool SetLanguage(uint lcidLanguage);
    Q_INVOKABLE void AboutBox();

signals:
    void DeviceSelected(int index);
    void ScanProgress(uint percent);
    void ConfigProgress(uint percent);
    void Error(uint code);

private:
    std::unique_ptr<CDravonCtrl> m_control;
    DeviceListWindow* m_window = nullptr;
};

} // namespace dravon
