/*
 * Connects the cells of a grid with their editors and handles check box cells without one. The
 * view has an editor created, filled from the edit role, placed over the cell and later read back
 * into the model; the grid decides the kind of editor, and the later steps recognise it by its
 * widget class. Check cells are known by their check state role alone: they are painted in two
 * passes and change the model directly from mouse and key events.
 */
#include "ui/grid/GridItemDelegate.h"

#include "ui/grid/CBaseGridCtrl.h"
#include "ui/grid/CVIPAddressCtrl.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>

namespace dravon
{

namespace
{

bool isCheckCell(const QModelIndex& index)
{
    // The model marks a check cell by returning a valid value for this role; an unchecked box is
    // still valid, so the test is not for the state itself.
    return index.data(Qt::CheckStateRole).isValid();
}

} // namespace

GridItemDelegate::GridItemDelegate(CBaseGridCtrl* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

QWidget* GridItemDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    (void)option;
    const int row = index.row();
    const int column = index.column();
    const GridColumn& definition = m_grid->Column(column);
    QWidget* editor = nullptr;
    switch (m_grid->CellEditorKind(row, column)) {
    case EditorText: {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        edit->setAlignment(definition.format);
        editor = edit;
        break;
    }
    case EditorButton: {
        auto* button = new QPushButton(index.data(Qt::DisplayRole).toString(), parent);
        button->setFlat(true);
        // Row and column are captured by value when the button is made, so the signal reports that
        // cell for as long as this editor lives. The button carries no text back: setModelData has
        // no branch for it.
        connect(button, &QPushButton::clicked, m_grid,
                [grid = m_grid, row, column] { emit grid->cellButtonClicked(row, column); });
        editor = button;
        break;
    }
    case EditorList: {
        auto* box = new QComboBox(parent);
        box->setEditable(definition.typedList);
        for (const auto& [text, number] : m_grid->CellChoices(row, column))
            box->addItem(text, number);
        // A choice is taken the moment it is made, not only when the editor closes.
        auto* self = const_cast<GridItemDelegate*>(this);
        // The signal is not const while createEditor is, hence the cast. Qt emits activated for a
        // user's choice only, so setting the index in setEditorData does not write to the model.
        connect(box, &QComboBox::activated, self, [self, box] { emit self->commitData(box); });
        editor = box;
        break;
    }
    case EditorIpAddress:
        editor = new CVIPAddressCtrl(m_grid, parent);
        break;
    case EditorTextVariant: {
        auto* edit = new QPlainTextEdit(parent);
        edit->setFrameShape(QFrame::NoFrame);
        editor = edit;
        break;
    }
    default:
        // Without an editor widget the view does not start editing the cell.
        return nullptr;
    }
    // The name ends in the base id plus the column, so editors of one column share it whatever
    // their row.
    editor->setObjectName(QStringLiteral("gridEditor%1").arg(kGridEditorIdBase + column));
    return editor;
}

void GridItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* address = qobject_cast<CVIPAddressCtrl*>(editor)) {
        address->BeginEdit(text);
    } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // Text found in the list selects its entry. Other text is shown as typed in an editable
        // box, while a fixed list shows no choice at all.
        const int at = box->findText(text);
        if (at >= 0)
            box->setCurrentIndex(at);
        else if (box->isEditable())
            box->setEditText(text);
        else
            box->setCurrentIndex(-1);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        edit->setText(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
        plain->setPlainText(text);
    }
}

void GridItemDelegate::setModelData(QWidget* editor, QAbstractItemModel* model,
                                    const QModelIndex& index) const
{
    if (auto* address = qobject_cast<CVIPAddressCtrl*>(editor)) {
        model->setData(index, address->text(), Qt::EditRole);
    } else if (auto* box = qobject_cast<QComboBox*>(editor)) {
        // A fixed list without a choice writes nothing, so a cell whose text is not in the list
        // keeps it when the editor closes.
        if (box->currentIndex() >= 0 || box->isEditable())
            model->setData(index, box->currentText(), Qt::EditRole);
    } else if (auto* edit = qobject_cast<QLineEdit*>(editor)) {
        model->setData(index, edit->text(), Qt::EditRole);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(editor)) {
        model->setData(index, plain->toPlainText(), Qt::EditRole);
    }
}

void GridItemDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    if (m_grid->CellEditorKind(index.row(), index.column()) == EditorIpAddress) {
        // One pixel stays free on each side, so the address editor does not cover the edge of the
        // cell.
        editor->setGeometry(option.rect.adjusted(1, 1, -1, -1));
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void GridItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    if (!isCheckCell(index)) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem item = option;
    initStyleOption(&item, index);
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    // The cell without its check box, then the box in the middle.
    item.features &= ~QStyleOptionViewItem::HasCheckIndicator;
    // With text and indicator removed, the style still draws what else the item has, such as
    // background and selection, and leaves the middle for the box.
    item.text.clear();
    style->drawControl(QStyle::CE_ItemViewItem, &item, painter, widget);
    QStyleOptionViewItem check = option;
    // The first pass has drawn the cell's focus, so the box must not show it again. A partly
    // checked state is drawn as off.
    check.state = option.state & ~QStyle::State_HasFocus;
    check.state |=
        index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off;
    if (!(index.flags() & Qt::ItemIsEnabled))
        check.state &= ~QStyle::State_Enabled;
    const QSize box(style->pixelMetric(QStyle::PM_IndicatorWidth, &check, widget),
                    style->pixelMetric(QStyle::PM_IndicatorHeight, &check, widget));
    // QRect::center rounds down for an even size, which the added 1 makes up for. In a cell 20
    // wide starting at 0 the centre is 9, so a box of 16 starts at 9 - 8 + 1 = 2 and leaves 2
    // pixels on both sides.
    check.rect = QRect(QPoint(option.rect.center().x() - box.width() / 2 + 1,
                              option.rect.center().y() - box.height() / 2 + 1),
                       box);
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &check, painter, widget);
}

bool GridItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index)
{
    if (!isCheckCell(index))
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    const Qt::ItemFlags flags = index.flags();
    // A cell that is disabled or not checkable ignores clicks and keys, although its box is still
    // drawn.
    if (!(flags & Qt::ItemIsUserCheckable) || !(flags & Qt::ItemIsEnabled))
        return false;
    bool toggle = false;
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        toggle = mouse->button() == Qt::LeftButton && option.rect.contains(mouse->position().toPoint());
    } else if (event->type() == QEvent::MouseButtonDblClick || event->type() == QEvent::MouseButtonPress) {
        // The toggle waits for the release. Claiming the left press and double click keeps the
        // view from opening an editor; a double click has two releases and so toggles twice, back
        // to the first state.
        return static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
    } else if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        toggle = key == Qt::Key_Space || key == Qt::Key_Select;
    }
    if (!toggle)
        return false;
    const bool checked = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    // Any state but checked, a partial one included, becomes checked. The model has the last word:
    // its refusal is returned as an event not handled.
    return model->setData(index, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

} // namespace dravon
