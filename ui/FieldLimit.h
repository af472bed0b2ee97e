#pragma once

#include <QString>
#include <QValidator>

#include <functional>

class QLineEdit;

namespace dravon
{

// Keeps a text field to what fits it without cutting anything: an edit, typed or pasted,
// whose result would not fit is refused whole, the field keeps the text it had, and the
// field's message says why once the edit is over (one box, however many keys were refused
// meanwhile). Text put in by the program is not checked.
class FieldLimit : public QValidator
{
    Q_OBJECT
public:
    using Fits = std::function<bool(const QString& text)>;
    using Message = std::function<QString(const QString& refused)>;

    // Installs itself as field's validator; owned by the field.
    FieldLimit(QLineEdit* field, Fits fits, Message message);

    State validate(QString& input, int& pos) const override;

private:
    void refused(const QString& text) const;

    QLineEdit* m_field;
    Fits m_fits;
    Message m_message;
    mutable bool m_messagePending = false;
};

} // namespace dravon
