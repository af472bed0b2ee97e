#include "ui/grid/GridItemDelegate.h"

#include "ui/grid/CBaseGridCtrl.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace dravon
{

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
        connect(box, &QComboBox::activated, this,
                [this, box] { emit const_cast<GridItemDelegate*>(this)->commitData(box); });
        editor = box;
        break;
    }
    case EditorIpAddress: {
        auto* edit = new QLineEdit(parent);
        edit->setFrame(false);
        editor = edit;
        break;
    }
    case EditorTextVariant: {
        auto* edit = new QPlainTextEdit(parent);
        edit->setFrameShape(QFrame::NoFrame);
        editor = edit;
        break;
    }
    default:
        return nullptr;
    }
    editor->setObjectName(QStringLiteral("gridEditor%1").arg(kGridEditorIdBase + column));
    return editor;
}

void GridItemDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    const QString text = index.data(Qt::EditRole).toString();
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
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
    if (auto* box = qobject_cast<QComboBox*>(editor)) {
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
        editor->setGeometry(option.rect.adjusted(1, 1, -1, -1));
        return;
    }
    QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

} // namespace dravon
