#pragma once

#include "ui/DialogOutcome.h"

#include <QDialog>

#include <memory>

class QPushButton;

namespace dravon
{

class DeviceListModel;

class CEthVintrelDevice;
class IpAddressEdit;
class ReplyContext;
class RequestProgress;

// Gives one V1 device a new IP address and subnet mask. The V1 set thread writes the new
// address into the device on success. Object names: ipAddress, subnetMask, ok, cancel,
// progress, progressLabel.
class CEthVintrelCfgDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CEthVintrelCfgDlg(CEthVintrelDevice& device, QWidget* parent = nullptr);
    ~CEthVintrelCfgDlg() override;

    // The listed devices, asked before a value another of them holds is sent; none: no question.
    void setListedDevices(const DeviceListModel* rows) { m_listed = rows; }

    bool waiting() const { return m_waiting; }
    // What the dialog did, once it closed.
    const DialogOutcome& outcome() const { return m_outcome; }

public slots:
    void reject() override;

private:
    void onOk();
    void onReply(uint32_t result);

    CEthVintrelDevice& m_device;
    bool m_waiting = false;
    DialogOutcome m_outcome;
    IpAddressEdit* m_ip;
    IpAddressEdit* m_mask;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    RequestProgress* m_progress;
    std::unique_ptr<ReplyContext> m_replies;
    const DeviceListModel* m_listed = nullptr;
};

} // namespace dravon
