#include "ui/CDCPNetworkConfigDlg.h"

#include "dcp/PacketCapture.h"
#include "ident/CVintrelProtocol.h"
#include "ui/DialogButtons.h"

#include "dcp/DcpPortList.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/DialogUnits.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace dravon
{

CDCPNetworkConfigDlg::CDCPNetworkConfigDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(LoadText(TextId::DcpConfiguration));
    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("adapters"));
    m_list->setRootIsDecorated(false);
    m_list->setAllColumnsShowFocus(true);
    m_list->setColumnCount(2);
    m_list->setHeaderLabels({LoadText(TextId::ColumnAdapterDevice), LoadText(TextId::ColumnAdapterPort)});
    m_list->setMinimumSize(dluX(this, 301), dluY(this, 109));
    auto* label = new QLabel(LoadText(TextId::NetworkDevices), this);
    label->setBuddy(m_list);

    const std::vector<DCP::PortInfo> ports = DCP::PortList::instance().Ports();
    const std::vector<VintrelLocalAddress> addresses = CVintrelProtocol::findLocalAddresses();
    for (size_t i = 0; i < ports.size(); ++i) {
        // Most Linux adapters have no description: its MAC and IPv4 addresses say which one
        // it is, beside its name.
        QString device = ports[i].description;
        if (device.isEmpty()) {
            QStringList parts;
            MacAddress mac{};
            if (QueryAdapterMac(ports[i].name.toStdString(), mac))
                parts << macText(mac);
            for (const VintrelLocalAddress& a : addresses)
                if (QString::fromStdString(a.interfaceName) == ports[i].name)
                    parts << QString::fromStdString(a.text);
            device = parts.isEmpty() ? ports[i].name : parts.join(QStringLiteral(", "));
        }
        auto* item = new QTreeWidgetItem(m_list, {device, ports[i].name});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, ports[i].selected ? Qt::Checked : Qt::Unchecked);
        item->setData(0, Qt::UserRole, static_cast<qulonglong>(i));
        item->setToolTip(0, ports[i].description);
        item->setToolTip(1, ports[i].name);
    }
    // Each column half of the list, as long as the texts fit; the port names are short.
    m_list->header()->setStretchLastSection(true);
    m_list->resizeColumnToContents(0);
    m_list->setColumnWidth(0, std::max(m_list->minimumWidth() / 2, m_list->columnWidth(0)));

    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    QDialogButtonBox* buttons = OkCancelButtons(this, ok, cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(m_list, 1);
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, &CDCPNetworkConfigDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &CDCPNetworkConfigDlg::reject);
}

void CDCPNetworkConfigDlg::accept()
{
    DCP::PortList& ports = DCP::PortList::instance();
    for (int r = 0; r < m_list->topLevelItemCount(); ++r) {
        const QTreeWidgetItem* item = m_list->topLevelItem(r);
        ports.SetSelectedAt(static_cast<size_t>(item->data(0, Qt::UserRole).toULongLong()),
                            item->checkState(0) == Qt::Checked);
    }
    ports.SaveSelection();
    QDialog::accept();
}

} // namespace dravon
