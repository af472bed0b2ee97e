// The device list's cells: a device's text shown so it acts on nothing beyond its cell, the
// marks of shared and temporary values, and the tool tips that explain them.
#include "ui/DeviceCells.h"

#include "core/SharedAddresses.h"
#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/DeviceListWindow.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QToolTip>

namespace dravon
{

void DeviceTable::contextMenuEvent(QContextMenuEvent* event)
{
    if (onContextMenu)
        onContextMenu(event);
}

void DeviceTable::keyPressEvent(QKeyEvent* event)
{
    // Not every platform turns these keys into a context menu event: the list does.
    const bool menuKey = event->key() == Qt::Key_Menu ||
                         (event->key() == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier);
    if (menuKey && onContextMenu) {
        QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint());
        onContextMenu(&menu);
        return;
    }
    QTableView::keyPressEvent(event);
}

QString visibleDeviceText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            out += QChar(char16_t(0x2400 + u)); // the control pictures: ␛, ␊, ␀ ...
        else if (u == 0x7F)
            out += QChar(char16_t(0x2421)); // ␡
        else if ((u >= 0x80 && u < 0xA0) || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) ||
                 u == 0x200E || u == 0x200F || u == 0x061C || u == 0x2028 || u == 0x2029)
            out += QStringLiteral("\\u") + QStringLiteral("%1").arg(uint{u}, 4, 16, QChar(u'0')).toUpper();
        else
            out += c;
    }
    return out;
}

namespace
{

QString visibleText(const QString& text)
{
    return visibleDeviceText(text);
}

} // namespace

void DeviceDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->text = visibleText(option->text);
    if (temporary(index))
        option->text += LoadText(TextId::TemporaryMark);
    // Grey, and readable: the button colour itself is close to white on a white list.
    if (index.data(DeviceListModel::NotSetRole).toBool())
        option->palette.setColor(QPalette::Text, option->palette.color(QPalette::PlaceholderText));
    const SharedMark* mark = markOf(index);
    const bool marked =
        mark && ((index.column() == DeviceListModel::ColIp && !mark->ipSharedWith.isEmpty()) ||
                 (index.column() == DeviceListModel::ColName && !mark->nameSharedWith.isEmpty()));
    if (marked) {
        const QStyle* style = option->widget ? option->widget->style() : nullptr;
        if (style) {
            option->icon = style->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, option->widget);
            option->features |= QStyleOptionViewItem::HasDecoration;
            const int side = option->fontMetrics.height();
            option->decorationSize = QSize(side, side);
        }
    }
}

bool DeviceDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                               const QModelIndex& index)
{
    const SharedMark* mark = markOf(index);
    if (event->type() == QEvent::ToolTip && mark && mark->any()) {
        const auto* model = qobject_cast<const DeviceListModel*>(index.model());
        const int row = index.row();
        const CEthernetBaseDevice* d = model ? model->device(row) : nullptr;
        if (d) {
            // Plain text: a device's name is no markup.
            QStringList lines;
            for (const QString& line :
                 sharedAddressText(*mark, d->ipText(), d->deviceName).split(QChar(u'\n')))
                lines << visibleText(line).toHtmlEscaped();
            QToolTip::showText(
                event->globalPos(),
                QStringLiteral("<p style='white-space:pre'>%1</p>").arg(lines.join(QStringLiteral("<br>"))),
                view, view->visualRect(index));
            return true;
        }
    }
    if (event->type() == QEvent::ToolTip && view && temporary(index)) {
        QToolTip::showText(event->globalPos(), LoadText(TextId::TemporaryMarkTip), view,
                           view->visualRect(index));
        return true;
    }
    // A text cut short with "…" is shown whole (in its visible form, as plain text).
    if (event->type() == QEvent::ToolTip && view) {
        const QString whole = visibleText(index.data().toString());
        QStyleOptionViewItem item = option;
        initStyleOption(&item, index);
        const int room = view->visualRect(index).width() - 2 * item.fontMetrics.horizontalAdvance(u' ');
        if (!whole.isEmpty() && item.fontMetrics.horizontalAdvance(whole) > room) {
            QToolTip::showText(
                event->globalPos(),
                QStringLiteral("<p style='white-space:pre-wrap'>%1</p>").arg(whole.toHtmlEscaped()), view,
                view->visualRect(index));
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

bool DeviceDelegate::temporary(const QModelIndex& index)
{
    const auto* model = qobject_cast<const DeviceListModel*>(index.model());
    const CEthernetBaseDevice* d = model ? model->device(index.row()) : nullptr;
    if (!d)
        return false;
    return (index.column() == DeviceListModel::ColName && d->nameTemporary) ||
           (index.column() == DeviceListModel::ColIp && d->addressTemporary);
}

const SharedMark* DeviceDelegate::markOf(const QModelIndex& index) const
{
    const auto& marks = m_window.sharedMarks();
    const auto row = static_cast<size_t>(index.row());
    return row < marks.size() && marks[row].any() ? &marks[row] : nullptr;
}

} // namespace dravon
