#pragma once

#include <QDialog>

class QTreeWidget;

namespace dravon
{

// Chooses the network adapters that DCP scans use: one row per DCP port with a check box;
// OK stores the selection, Cancel changes nothing. Object names: adapters, ok, cancel.
class CDCPNetworkConfigDlg : public QDialog
{
    Q_OBJECT
public:
    explicit CDCPNetworkConfigDlg(QWidget* parent = nullptr);

public slots:
    void accept() override;

private:
    QTreeWidget* m_list;
};

} // namespace dravon
