#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

class QContextMenuEvent;

// The list's table and the way its cells are drawn: what a device's text may look like in a
// cell is decided here, apart from the window's layout and buttons.
namespace dravon
{

class DeviceListWindow;
struct SharedMark;

// The list's context menu comes from the mouse, the keyboard's menu key or Shift+F10.
class DeviceTable : public QTableView
{
public:
    using QTableView::QTableView;
    std::function<void(QContextMenuEvent*)> onContextMenu;
    int columnHint(int column) const { return sizeHintForColumn(column); }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Draws the name of a nameless device in grey, marks a shared address or name with a warning
// sign and a tool tip that says who else uses it, and a name or address this program set
// temporarily with "(temporary)" and a tool tip that says what that means.
class DeviceDelegate : public QStyledItemDelegate
{
public:
    explicit DeviceDelegate(const DeviceListWindow& window) : QStyledItemDelegate(nullptr), m_window(window)
    {
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    static bool temporary(const QModelIndex& index);
    const SharedMark* markOf(const QModelIndex& index) const;

    const DeviceListWindow& m_window;
};

} // namespace dravon
