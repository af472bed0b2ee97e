#pragma once

#include "control/ControlBackends.h"
#include "core/CDeviceListDlg.h"
#include "strings/PendingMessages.h"

#include <kelmar/KelmarInterfaces.h>

#include <QObject>

#include <functional>

#include <memory>

class QWidget;

namespace dravon
{

class CDravonCtrl;

// The control's own dialogs, given by the widget face with the window they belong to;
// headless they are empty and open nothing.
struct ControlDialogs {
    std::function<void(CDravonCtrl& control, QWidget* parent)> about;
    std::function<void(CDravonCtrl& control, QWidget* parent)> dcpConfig;
};

// The control: its programming interfaces check arguments and state and hand the work to
// the list window or the DCP adapters. Headless; the widget face attaches to it. The five
// custom interfaces are parts of it, reached from one another by QueryInterface; the
// dispatch interface is its meta-object (properties and invokable methods by name).
class CDravonCtrl : public QObject
{
    Q_OBJECT
    Q_PROPERTY(uint UsedProtocols READ usedProtocolsGet WRITE usedProtocolsPut)
    Q_PROPERTY(bool CheckConflicts READ checkConflicts WRITE setCheckConflicts)
public:
    explicit CDravonCtrl(ControlBackends backends = defaultControlBackends(), QObject* parent = nullptr);
    ~CDravonCtrl() override;

    // The control's window: creates the list window once (DCP ports, descriptions, trace path).
    [[nodiscard]] HRESULT CreateControlWindow();
    CDeviceListDlg* listWindow() const { return m_list.get(); }

    Kelmar::HRESULT QueryInterface(const Kelmar::IID& iid, void** object);
    Kelmar::IKelmarBase* kelmarBase();
    Kelmar::IDravonDevices* devices();
    Kelmar::IDravonInformation* information();
    Kelmar::IDravonControl2* control();

    // Dispatch interface.
    uint usedProtocolsGet() const;
    void usedProtocolsPut(uint value);
    // On: before a name or address request is sent, the segment is asked who holds the value
    // (the list, a filtered DCP Identify, an ARP probe for an address); a held value refuses
    // the request with DRAVON_E_VALUE_HELD, nothing sent. Off by default.
    bool checkConflicts() const { return m_checkConflicts; }
    void setCheckConflicts(bool on) { m_checkConflicts = on; }
    Q_INVOKABLE bool SetLanguage(uint lcidLanguage);
    Q_INVOKABLE QString GetVersion() const;
    Q_INVOKABLE void ShowDCPConfigDialog();
    Q_INVOKABLE void AboutBox();

    // The widget face: its dialogs and the window they open on; the list window's device
    // dialogs are set on listWindow().
    void setDialogs(ControlDialogs dialogs, QWidget* parent);

    bool isModified() const { return m_modified; }
    const ControlBackends& backends() const { return m_backends; }

signals:
    void DeviceSelected(int index);
    void ScanProgress(uint percent);
    void ConfigProgress(uint percent);
    void Error(uint code);
    // A message box for the face to show (the list window's too); raised from the event loop,
    // never inside a message handler. Without a receiver the text goes to ShowMessage.
    void messageRequested(const QString& text, dravon::MessageKind kind);

private:
    class XKelmarBase;
    class XDravonDevices;
    class XDravonInformation;
    class XDravonControl;

    // "No list window", then "scan active".
    HRESULT checkWindow() const;
    HRESULT checkWindowAndScan() const;
    HRESULT SetUsedProtocols(uint32_t value);
    HRESULT ShowControlElement(uint32_t element, bool show);
    void requestMessage(const QString& text);

    ControlBackends m_backends;
    std::unique_ptr<CDeviceListDlg> m_list;
    std::unique_ptr<XKelmarBase> m_xKelmarBase;
    std::unique_ptr<XDravonDevices> m_xDravonDevices;
    std::unique_ptr<XDravonInformation> m_xDravonInformation;
    std::unique_ptr<XDravonControl> m_xDravonControl;
    bool m_modified = false;
    bool m_checkConflicts = false;
    ControlDialogs m_dialogs;
    QWidget* m_dialogParent = nullptr;
    PendingMessages m_messages{
        this, [this](const QString& text, MessageKind kind) {
            if (!isSignalConnected(QMetaMethod::fromSignal(&CDravonCtrl::messageRequested)))
                return false;
            emit messageRequested(text, kind);
            return true;
        }};
};

} // namespace dravon
