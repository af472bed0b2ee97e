#include "ui/FieldLimit.h"

#include "ui/MessageBoxes.h"

#include <QLineEdit>
#include <QTimer>

namespace dravon
{

FieldLimit::FieldLimit(QLineEdit* field, Fits fits, Message message)
    : QValidator(field), m_field(field), m_fits(std::move(fits)), m_message(std::move(message))
{
    // The field's own length limit would cut a paste before it is looked at.
    field->setMaxLength(32767);
    field->setValidator(this);
}

QValidator::State FieldLimit::validate(QString& input, int& pos) const
{
    (void)pos;
    if (m_fits(input))
        return Acceptable;
    refused(input);
    return Invalid;
}

void FieldLimit::refused(const QString& text) const
{
    if (m_messagePending)
        return;
    m_messagePending = true;
    // Not from inside the field's edit: the box opens once the key or paste has been handled,
    // and the focus comes back to the field when it closes. The field is also asked about text
    // the program puts in, and about the text it holds: only an edit it took back is told.
    QTimer::singleShot(0, m_field, [this, text] {
        if (m_field->text() == text) {
            m_messagePending = false;
            return;
        }
        showMessageBox(m_field->window(), m_message(text));
        m_messagePending = false;
        m_field->activateWindow();
        m_field->setFocus(Qt::OtherFocusReason);
    });
}

} // namespace dravon
