#pragma once

#include "ui/DialogOutcome.h"

#include <QDialog>

#include <memory>
#include <string>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace dravon
{

class DeviceListModel;

class CEthDCPDevice;
class ReplyContext;
class RequestProgress;

// Sets the Name of Station of one DCP device; letters turn to lower case as they are typed.
// OK sends the name shown with the storage chosen, except a temporary Set of the name the
// device already uses: that would only make a stored name temporary. The box starts as this
// program last set the device's name (temporary or not).
// Its controls carry object names (name, temporary, ok, cancel, progress, progressLabel).
class CDCPNameConfigDlg : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kMaxNameLength = 240;

    explicit CDCPNameConfigDlg(CEthDCPDevice& device, QWidget* parent = nullptr);
    ~CDCPNameConfigDlg() override;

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
    void updateWidgets();

    CEthDCPDevice& m_device;
    bool m_waiting = false;
    // The storage the running request asked for.
    bool m_sentTemporary = false;
    DialogOutcome m_outcome;
    std::string m_ace;
    QLineEdit* m_name;
    QCheckBox* m_temporary;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    RequestProgress* m_progress;
    std::unique_ptr<ReplyContext> m_replies;
    const DeviceListModel* m_listed = nullptr;
};

} // namespace dravon
