#pragma once

#include "platform/MessageTarget.h"
#include "platform/ResultCodes.h"

#include <QDialog>
#include <QTimer>

#include <memory>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;

namespace dravon
{

class DeviceListModel;

class AutoResetEvent;
class CEthernetBaseDevice;
class CEthVintrelV2Device;
class CTableEntry;
class CVintrelV2CfgGridCtrl;
class ReplyContext;

// Lets the user send new values for properties of one V2 device: the ticked rows of its property
// grid become a property document that the device's configuration request carries.
class CVintrelV2ConfigDlg : public QDialog
{
    Q_OBJECT
public:
    // What exec() returns: the request succeeded, or the user cancelled or closed the dialog.
    static constexpr int kEndedDone = 0;
    static constexpr int kEndedCancel = 2;

    // The device is borrowed and must outlive the dialog.
    explicit CVintrelV2ConfigDlg(CEthVintrelV2Device* device, QWidget* parent = nullptr);
    ~CVintrelV2ConfigDlg() override;

    // The listed devices, asked before a value another of them holds is sent; none: no question.
    void setListedDevices(const DeviceListModel* rows) { m_listed = rows; }

    // Fills the grid from the device's property document; false without a device or document.
    bool OnInitDialog();

    CVintrelV2CfgGridCtrl* Grid() const { return m_grid; }
    QPushButton* ApplyButton() const { return m_apply; }
    QPushButton* CancelButton() const { return m_cancel; }
    QProgressBar* ProgressBar() const { return m_progress; }
    QLabel* ProgressText() const { return m_progressText; }
    bool RequestRunning() const { return m_running; }

    void OnApply();
    // Cancel, Escape: stops a running request with a message, then ends the dialog.
    void reject() override;

protected:
    // Closing by the frame stops a running request without a message.
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void OnReply(uint32_t result);
    void OnProgressStep();
    void StopWaiting();
    void Report(const QString& text, bool information = false);

    CEthVintrelV2Device* m_device;
    CVintrelV2CfgGridCtrl* m_grid;
    QPushButton* m_apply;
    QPushButton* m_cancel;
    QLabel* m_progressText;
    QProgressBar* m_progress;
    ReplyContext* m_replies;
    QTimer m_progressTimer;
    std::shared_ptr<AutoResetEvent> m_abortEvent;
    bool m_running = false;
    bool m_ended = false;
    // The rows of the running request, taken into the device when it succeeds.
    std::vector<const CTableEntry*> m_sentRows;
    const DeviceListModel* m_listed = nullptr;
};

// Opens the dialog modally for the device; what exec() returned, or -1 when it could not open.
int ShowV2ConfigDialog(CEthVintrelV2Device& device, QWidget* parent, const DeviceListModel* listed = nullptr);
// The same for the list window's dialog table (DeviceDialogs::vintrelV2Config): E_FAIL for a
// device of another protocol or a dialog that could not open, else S_OK.
[[nodiscard]] HRESULT OpenV2ConfigDialog(CEthernetBaseDevice& device, QWidget* parent,
                                         const DeviceListModel* listed = nullptr);

} // namespace dravon
