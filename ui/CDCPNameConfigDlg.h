#pragma once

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

public slots:
    void reject() override;

private:
    void onOk();
    void onReply(uint32_t result);
    void updateWidgets();

    CEthDCPDevice& m_device;
    bool m_waiting = false;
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
