// How the device list's columns are laid out, fitted to their texts and kept for the next
// start: apart from the window's parts, which only ask for it.
#include "ui/DeviceListWindow.h"

#include "core/CDeviceListDlg.h"
#include "platform/SettingsStore.h"
#include "ui/DeviceCells.h"

#include <QHeaderView>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTableView>

namespace dravon
{

QSize DeviceListWindow::sizeHint() const
{
    // Room for every column with a whole MAC and IP address, a type of a dozen letters and a
    // name of twenty, without scrolling sideways.
    const QFontMetrics fm(m_table->font());
    int width = 2 * m_table->frameWidth() + m_table->verticalScrollBar()->sizeHint().width() + 2;
    for (int w : neededWidths())
        width += w;
    width += fm.horizontalAdvance(QString(12 + 20, QChar(u'x')));
    return {std::max(width, QWidget::sizeHint().width()), QWidget::sizeHint().height()};
}

std::array<int, DeviceListModel::kColumns> DeviceListWindow::neededWidths() const
{
    const QHeaderView* header = m_table->horizontalHeader();
    const QFontMetrics fm(m_table->font());
    const QFontMetrics hf(header->font());
    const int pad = fm.horizontalAdvance(QStringLiteral("MM"));
    const auto headerWidth = [&](int c) {
        // The text, its margins and, where the column sorts, the sort mark.
        const int mark = CDeviceListDlg::sortKeyOfColumn(c) != 0 ? hf.height() : 0;
        return hf.horizontalAdvance(m_list.model().headerData(c, Qt::Horizontal).toString().trimmed()) + pad +
               mark;
    };
    const auto text = [&](const char* sample) {
        return fm.horizontalAdvance(QString::fromLatin1(sample)) + pad;
    };
    using M = DeviceListModel;
    std::array<int, M::kColumns> w{};
    // A MAC address and an IP address are never cut: the widest of each (the address with room
    // for the shared-value sign).
    w[M::ColMac] = std::max(text("00-00-00-00-00-00"), headerWidth(M::ColMac));
    w[M::ColIp] = std::max(text("255.255.255.255") + fm.height() + 4, headerWidth(M::ColIp));
    w[M::ColProtocol] = std::max(text("VintrelV2"), headerWidth(M::ColProtocol));
    for (int c : {int(M::ColDeviceId), int(M::ColVendorId), int(M::ColRole)})
        w[static_cast<size_t>(c)] = headerWidth(c);
    return w;
}

void DeviceListWindow::layoutColumns()
{
    const int width = m_table->viewport()->width();
    if (width <= 0 || (!m_initialised && restoreColumnWidths()))
        return;
    m_layingOut = true;
    QHeaderView* header = m_table->horizontalHeader();
    const QFontMetrics fm(m_table->font());
    const int pad = fm.horizontalAdvance(QStringLiteral("MM"));
    const auto text = [&](const char* sample) {
        return fm.horizontalAdvance(QString::fromLatin1(sample)) + pad;
    };
    using M = DeviceListModel;
    std::array<int, M::kColumns> w = neededWidths();
    // The ID columns and the role hold short texts: their headers shorten with "…" first.
    const std::array<int, 3> small = {M::ColDeviceId, M::ColVendorId, M::ColRole};
    const auto fixed = [&] {
        int sum = 0;
        for (int c : {int(M::ColMac), int(M::ColIp), int(M::ColProtocol), int(M::ColDeviceId),
                      int(M::ColVendorId), int(M::ColRole)})
            sum += w[static_cast<size_t>(c)];
        return sum;
    };
    // Type and name share the rest, the name the larger part; each keeps room for a few letters.
    const int least = fm.horizontalAdvance(QStringLiteral("x")) * 10;
    for (int c : small) {
        if (width - fixed() >= 2 * least)
            break;
        w[static_cast<size_t>(c)] =
            std::max(text("0x0000"), w[static_cast<size_t>(c)] - (2 * least - (width - fixed())));
    }
    const int rest = std::max(2 * least, width - fixed());
    w[M::ColType] = rest / 3;
    w[M::ColName] = rest - w[M::ColType];
    for (int c = 0; c < M::kColumns; ++c)
        header->resizeSection(c, w[static_cast<size_t>(c)]);
    m_layingOut = false;
}

void DeviceListWindow::saveColumnWidths()
{
    QStringList widths;
    for (int c = 0; c < DeviceListModel::kColumns; ++c)
        widths << QString::number(m_table->horizontalHeader()->sectionSize(c));
    // Blanks, not commas: the settings file would read commas as a list.
    SettingsStore::user(QStringLiteral("KelmarCtrl"))
        .setValue(QStringLiteral("DeviceList"), QStringLiteral("ColumnWidths"), widths.join(u' '));
}

bool DeviceListWindow::restoreColumnWidths()
{
    const auto stored = SettingsStore::user(QStringLiteral("KelmarCtrl"))
                            .value(QStringLiteral("DeviceList"), QStringLiteral("ColumnWidths"));
    if (!stored)
        return false;
    const QStringList parts = stored->toString().split(u' ', Qt::SkipEmptyParts);
    if (parts.size() != DeviceListModel::kColumns)
        return false;
    std::array<int, DeviceListModel::kColumns> widths{};
    for (int c = 0; c < DeviceListModel::kColumns; ++c) {
        bool ok = false;
        const int w = parts[c].toInt(&ok);
        if (!ok || w < 8 || w > 4000)
            return false;
        widths[static_cast<size_t>(c)] = w;
    }
    m_layingOut = true;
    for (int c = 0; c < DeviceListModel::kColumns; ++c)
        m_table->horizontalHeader()->resizeSection(c, widths[static_cast<size_t>(c)]);
    m_layingOut = false;
    m_userWidths = true;
    return true;
}

void DeviceListWindow::fitColumnsToRows()
{
    // The name and type columns keep their share: their texts elide with "…". The others
    // are widened to a text that does not fit, as long as the list then still fits.
    QHeaderView* header = m_table->horizontalHeader();
    m_layingOut = true;
    for (int c = 0; c < DeviceListModel::kColumns; ++c) {
        if (c == DeviceListModel::ColName || c == DeviceListModel::ColType)
            continue;
        const int needed = static_cast<const DeviceTable*>(m_table)->columnHint(c);
        const int room = m_table->viewport()->width() - header->length() + header->sectionSize(c);
        if (needed > header->sectionSize(c) && needed <= room)
            header->resizeSection(c, needed);
    }
    m_layingOut = false;
}

void DeviceListWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!m_initialised && isVisible() && m_table->viewport()->width() > 0) {
        layoutColumns();
        m_initialised = true;
    }
}

bool DeviceListWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The list's inner width changes with the window and when the vertical scroll bar comes or
    // goes: the columns follow it.
    if (watched == m_table->viewport() && event->type() == QEvent::Resize && m_initialised &&
        static_cast<QResizeEvent*>(event)->oldSize().width() > 0)
        followViewportWidth();
    return QWidget::eventFilter(watched, event);
}

void DeviceListWindow::followViewportWidth()
{
    // Until the user sets a width, the columns are laid out for the new width as a whole.
    if (!m_userWidths) {
        layoutColumns();
        return;
    }
    // Then the name column follows the width, so the list keeps filling it.
    QHeaderView* header = m_table->horizontalHeader();
    const int least = fontMetrics().horizontalAdvance(QStringLiteral("W")) * 8;
    const int name = header->sectionSize(DeviceListModel::ColName);
    const int wanted = std::max(least, name + m_table->viewport()->width() - header->length());
    if (wanted != name) {
        m_layingOut = true;
        header->resizeSection(DeviceListModel::ColName, wanted);
        m_layingOut = false;
    }
}

void DeviceListWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_initialised && m_table->viewport()->width() > 0) {
        layoutColumns();
        m_initialised = true;
    }
}

} // namespace dravon
