#pragma once

#include "platform/ResultCodes.h"
#include "ui/DialogOutcome.h"

#include <QDialog>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;

namespace dravon
{

class DeviceListModel;

namespace DCP
{
struct DhcpInfo;
}

class CEthDCPDevice;
class IpAddressEdit;
class ReplyContext;
class RequestProgress;

// Sets the IP parameters of one DCP device, fixed or by DHCP with a client identification.
// Idle (OK enabled) or waiting for the one reply of its request (OK disabled, progress
// running); Cancel ends a running request without a reply. The device stays the list's.
// OK sends what the dialog shows with the storage chosen, except a temporary Set of the
// static address the device already uses (it would only make a stored address temporary).
// The box starts as this program last set the device's address (temporary or not).
// Its controls carry object names (staticMode, dhcpMode, ipAddress, subnetMask, gateway,
// method, clientId, temporary, ok, cancel, progress, progressLabel).
class CDCPIpConfigDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CDCPIpConfigDlg(CEthDCPDevice& device, QWidget* parent = nullptr);
    ~CDCPIpConfigDlg() override;

    // The listed devices, asked before a value another of them holds is sent; none: no question.
    void setListedDevices(const DeviceListModel* rows) { m_listed = rows; }

    bool waiting() const { return m_waiting; }
    // What the dialog did, once it closed.
    const DialogOutcome& outcome() const { return m_outcome; }

public slots:
    // Cancel, Escape and the window's close button.
    void reject() override;

private:
    enum class Mode { Static, Dhcp };
    // The constructor's steps, in its order.
    void createFields();
    void nameControls(QLabel* progressLabel, QProgressBar* bar);
    void showValues(const DCP::DhcpInfo& dhcp);
    QGridLayout* fieldGrid();
    void layOut(QLabel* progressLabel, QProgressBar* bar, QDialogButtonBox* buttons);
    void connectControls();
    void focusFirstField();
    int selectedMethod() const;
    // Every enabled state follows from the mode, the device's DHCP capability and whether a
    // request runs.
    void updateWidgets();
    void onOk();
    // Runs the request's start; a start that fails is reported and leaves the dialog idle.
    void startRequest(const std::function<HRESULT()>& start);
    void onReply(uint32_t result);
    void report(uint32_t result);

    CEthDCPDevice& m_device;
    bool m_dhcpCapable = false;
    Mode m_mode = Mode::Static;
    bool m_waiting = false;
    // The storage the running request asked for.
    bool m_sentTemporary = false;
    DialogOutcome m_outcome;

    QRadioButton* m_static;
    QRadioButton* m_dhcp;
    IpAddressEdit* m_ip;
    IpAddressEdit* m_mask;
    IpAddressEdit* m_gateway;
    QComboBox* m_method;
    QLineEdit* m_clientId;
    QCheckBox* m_temporary;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    RequestProgress* m_progress;
    std::unique_ptr<ReplyContext> m_replies;
    const DeviceListModel* m_listed = nullptr;
};

} // namespace dravon
