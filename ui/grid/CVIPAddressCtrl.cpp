#include "ui/grid/CVIPAddressCtrl.h"

#include "ui/grid/CBaseGridCtrl.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace dravon
{

namespace
{

bool isInside(const QWidget* widget, const QWidget* container)
{
    for (const QWidget* w = widget; w; w = w->parentWidget())
        if (w == container)
            return true;
    return false;
}

} // namespace

CVFieldCtrl::CVFieldCtrl(CVIPAddressCtrl* editor, int fieldNumber)
    : QObject(editor), m_editor(editor), m_fieldNumber(fieldNumber)
{
    editor->field(fieldNumber - 1)->installEventFilter(this);
}

void CVFieldCtrl::SetReadOnly(bool readOnly)
{
    m_editor->setFieldReadOnly(m_fieldNumber - 1, readOnly);
}

bool CVFieldCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        // The field does not use these: they are the grid's, as in any of its cell editors.
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Tab:
            m_editor->EndEdit(QAbstractItemDelegate::EditNextItem);
            return true;
        case Qt::Key_Backtab:
            m_editor->EndEdit(QAbstractItemDelegate::EditPreviousItem);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            m_editor->EndEdit(QAbstractItemDelegate::SubmitModelCache);
            return true;
        case Qt::Key_Escape:
            m_editor->EndEdit(QAbstractItemDelegate::RevertModelCache, false);
            return true;
        default:
            break;
        }
    } else if (event->type() == QEvent::FocusOut) {
        const QWidget* now = QApplication::focusWidget();
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        // A popup or a window switch takes the focus for a moment and gives it back.
        const bool away = reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
        if (away && !isInside(now, m_editor) && !isInside(now, m_editor->Grid()))
            m_editor->EndEdit();
    }
    return QObject::eventFilter(watched, event);
}

CVIPAddressCtrl::CVIPAddressCtrl(CBaseGridCtrl* grid, QWidget* parent) : IpAddressEdit(parent), m_grid(grid)
{
    setCellNavigation(true);
    for (int i = 0; i < kFields; ++i)
        m_fieldCtrls[static_cast<std::size_t>(i)] = new CVFieldCtrl(this, i + 1);
    setAutoFillBackground(true);
    // The grid hears of a user's change after the field has taken it.
    connect(this, &IpAddressEdit::edited, this, [this] {
        if (m_grid)
            QMetaObject::invokeMethod(
                m_grid, [grid = m_grid] { emit grid->ipAddressFieldEdited(); }, Qt::QueuedConnection);
    });
}

CVFieldCtrl* CVIPAddressCtrl::Field(int fieldNumber) const
{
    if (fieldNumber < 1 || fieldNumber > kFields)
        return nullptr;
    return m_fieldCtrls[static_cast<std::size_t>(fieldNumber - 1)];
}

void CVIPAddressCtrl::BeginEdit(const QString& text)
{
    m_startText = text;
    if (!setText(text))
        clear();
}

void CVIPAddressCtrl::EndEdit(QAbstractItemDelegate::EndEditHint hint, bool commit)
{
    if (!m_grid || m_ending)
        return;
    m_ending = true; // closing moves the focus, which would end it again
    // Hiding a widget with the focus passes the focus on as Tab would, and the grid would take
    // that for one more move: the grid takes the focus first.
    if (isInside(QApplication::focusWidget(), this) && parentWidget())
        parentWidget()->setFocus();
    QAbstractItemDelegate* delegate = m_grid->itemDelegate();
    if (commit)
        emit delegate->commitData(this);
    emit delegate->closeEditor(this, hint);
}

} // namespace dravon
