#include "ui/IpAddressEdit.h"

#include "strings/Language.h"
#include "strings/TextIds.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTimer>

#include <functional>

#include <utility>

namespace dravon
{

namespace
{

// A number field just wide enough for three digits.
class OctetField : public QLineEdit
{
public:
    explicit OctetField(QWidget* parent) : QLineEdit(parent) {}
    QSize sizeHint() const override
    {
        const QFontMetrics fm(font());
        const QMargins m = textMargins();
        return {fm.horizontalAdvance(QStringLiteral("000")) + m.left() + m.right() + 6,
                QLineEdit::sizeHint().height()};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
};

// A field holds a number of up to three digits, 0 to 255. A digit that would make it larger
// is refused and told by the field's message (as the desktop's own address control does);
// the field keeps its number. Other characters are simply not taken.
class OctetValidator : public QValidator
{
public:
    OctetValidator(IpAddressEdit* editor, std::function<void(const QString&)> refused)
        : QValidator(editor), m_refused(std::move(refused))
    {
    }
    State validate(QString& input, int&) const override
    {
        static const QRegularExpression digits(QStringLiteral("^\\d*$"));
        if (!digits.match(input).hasMatch())
            return Invalid;
        if (input.size() <= 3 && input.toUInt() <= 255)
            return Acceptable;
        m_refused(input);
        return Invalid;
    }

private:
    std::function<void(const QString&)> m_refused;
};

bool parseDotted(const QString& text, uint32_t& value)
{
    const QStringList parts = text.trimmed().split(QChar(u'.'));
    if (parts.size() != IpAddressEdit::kFields)
        return false;
    uint32_t v = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint n = part.toUInt(&ok, 10);
        if (!ok || part.isEmpty() || part.size() > 3 || n > 255)
            return false;
        v = (v << 8) | n;
    }
    value = v;
    return true;
}

} // namespace

IpAddressEdit::IpAddressEdit(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setSpacing(0);
    const auto* validator = new OctetValidator(this, [this](const QString& text) { refuse(text); });
    for (int i = 0; i < kFields; ++i) {
        auto* f = new OctetField(this);
        f->setFrame(false);
        f->setAlignment(Qt::AlignCenter);
        // Not cut to three digits before the number is looked at: 1234 is refused whole.
        f->setMaxLength(16);
        f->setValidator(validator);
        f->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Tab leaves the editor: only the first field is in the tab chain.
        f->setFocusPolicy(i == 0 ? Qt::StrongFocus : Qt::ClickFocus);
        f->installEventFilter(this);
        connect(f, &QLineEdit::textEdited, this, [this, i] { afterEdit(i); });
        m_fields[static_cast<size_t>(i)] = f;
        layout->addWidget(f, 1);
        if (i + 1 < kFields) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setAlignment(Qt::AlignCenter);
            dot->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
            m_dots[static_cast<size_t>(i)] = dot;
            layout->addWidget(dot);
        }
    }
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    layout->setContentsMargins(frame, frame, frame, frame);
    setFocusProxy(m_fields[0]);
    // A label's accelerator gives the focus only to a widget that takes it; the proxy then
    // hands it to the first field. A widget with a proxy is no stop of the tab chain itself.
    setFocusPolicy(Qt::StrongFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setAttribute(Qt::WA_InputMethodEnabled);
}

QLineEdit* IpAddressEdit::field(int index) const
{
    if (index < 0 || index >= kFields)
        return nullptr;
    return m_fields[static_cast<size_t>(index)];
}

uint32_t IpAddressEdit::value() const
{
    uint32_t v = 0;
    for (const QLineEdit* f : m_fields)
        v = (v << 8) | std::min(f->text().toUInt(), 255u);
    return v;
}

void IpAddressEdit::setValue(uint32_t address)
{
    for (int i = 0; i < kFields; ++i)
        m_fields[static_cast<size_t>(i)]->setText(QString::number((address >> (24 - 8 * i)) & 0xFFu));
}

bool IpAddressEdit::isEmpty() const
{
    return std::all_of(m_fields.begin(), m_fields.end(),
                       [](const QLineEdit* f) { return f->text().isEmpty(); });
}

void IpAddressEdit::clear()
{
    for (QLineEdit* f : m_fields)
        f->clear();
}

QString IpAddressEdit::text() const
{
    if (isEmpty())
        return {};
    const uint32_t v = value();
    return QStringLiteral("%1.%2.%3.%4")
        .arg(v >> 24)
        .arg((v >> 16) & 0xFF)
        .arg((v >> 8) & 0xFF)
        .arg(v & 0xFF);
}

bool IpAddressEdit::setText(const QString& dotted)
{
    uint32_t v = 0;
    if (!parseDotted(dotted, v))
        return false;
    setValue(v);
    return true;
}

void IpAddressEdit::setFieldReadOnly(int index, bool readOnly)
{
    if (QLineEdit* f = field(index))
        f->setReadOnly(readOnly);
}

QSize IpAddressEdit::sizeHint() const
{
    // Room for " 000.000.000.000 " in the field font, as the native control sizes itself.
    const QFontMetrics fm(font());
    const int frame = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    int width = 2 * frame;
    for (const QLineEdit* f : m_fields)
        width += f->sizeHint().width();
    for (const QLabel* d : m_dots)
        width += d->sizeHint().width();
    return {std::max(width, fm.horizontalAdvance(QStringLiteral(" 000.000.000.000 ")) + 2 * frame),
            m_fields[0]->sizeHint().height() + 2 * frame};
}

QSize IpAddressEdit::minimumSizeHint() const
{
    return sizeHint();
}

int IpAddressEdit::indexOf(const QObject* object) const
{
    for (int i = 0; i < kFields; ++i)
        if (m_fields[static_cast<size_t>(i)] == object)
            return i;
    return -1;
}

void IpAddressEdit::moveTo(int index, bool atEnd)
{
    QLineEdit* f = m_fields[static_cast<size_t>(index)];
    f->setFocus(Qt::OtherFocusReason);
    f->deselect();
    f->setCursorPosition(atEnd ? static_cast<int>(f->text().size()) : 0);
}

void IpAddressEdit::refuse(const QString& text)
{
    if (m_refusalPending)
        return;
    m_refusalPending = true;
    // Once the key or paste has been handled; the focus comes back to the field it left.
    QTimer::singleShot(0, this, [this, text] {
        QWidget* field = QApplication::focusWidget();
        showMessageBox(window(), LoadText(TextId::OctetOutOfRange).arg(text));
        m_refusalPending = false;
        if (field && indexOf(field) >= 0) {
            field->activateWindow();
            field->setFocus(Qt::OtherFocusReason);
        }
    });
}

void IpAddressEdit::afterEdit(int index)
{
    QLineEdit* f = m_fields[static_cast<size_t>(index)];
    emit edited();
    if (f->text().size() == 3 && f->cursorPosition() == 3 && index + 1 < kFields) {
        moveTo(index + 1, false);
        m_fields[static_cast<size_t>(index + 1)]->selectAll();
        m_movedByDigit = true;
    }
}

void IpAddressEdit::dropLeadingZeros(int index)
{
    QLineEdit* f = m_fields[static_cast<size_t>(index)];
    const QString text = f->text();
    if (text.size() > 1 && text.startsWith(QChar(u'0')))
        f->setText(QString::number(text.toUInt()));
}

bool IpAddressEdit::handleKey(int index, QKeyEvent* key)
{
    QLineEdit* f = m_fields[static_cast<size_t>(index)];
    const int length = static_cast<int>(f->text().size());
    const bool atStart = f->cursorPosition() == 0 && !f->hasSelectedText();
    const bool atEnd = f->cursorPosition() == length && !f->hasSelectedText();
    const bool last = index == kFields - 1;
    const bool movedByDigit = std::exchange(m_movedByDigit, false);

    if (key->matches(QKeySequence::Paste)) {
        uint32_t v = 0;
        const bool anyReadOnly =
            std::any_of(m_fields.begin(), m_fields.end(), [](const QLineEdit* e) { return e->isReadOnly(); });
        const QString pasted = QApplication::clipboard()->text().trimmed();
        if (!anyReadOnly && parseDotted(pasted, v)) {
            setValue(v);
            emit edited();
            return true;
        }
        // A number alone goes into the field, which refuses one above 255; anything else is
        // refused whole with the field's message.
        static const QRegularExpression number(QStringLiteral("^\\d+$"));
        if (number.match(pasted).hasMatch())
            return false;
        if (!pasted.isEmpty() && !anyReadOnly)
            refuse(pasted);
        return true;
    }
    switch (key->key()) {
    case Qt::Key_Left:
        if (!atStart)
            return false;
        if (index == 0)
            return false;
        moveTo(index - 1, true);
        return true;
    case Qt::Key_Right:
        if (!atEnd)
            return false;
        if (last)
            return false;
        moveTo(index + 1, false);
        return true;
    case Qt::Key_Home:
        if (m_cellNavigation || !atStart)
            return false;
        if (index == 0)
            return false;
        moveTo(0, false);
        return true;
    case Qt::Key_End:
        if (m_cellNavigation || !atEnd)
            return false;
        if (last)
            return false;
        moveTo(kFields - 1, true);
        return true;
    case Qt::Key_Backspace:
        if (!atStart || index == 0)
            return false;
        moveTo(index - 1, true);
        return true;
    case Qt::Key_Period:
    case Qt::Key_Comma:
    case Qt::Key_Space:
        // A separator finishes a field that has a number; in an empty field it is ignored.
        // Right after a full field's automatic move it is the separator the user typed for
        // that field: moving again would skip a field and leave its old number.
        if (movedByDigit)
            return true;
        if (length > 0 && !last) {
            moveTo(index + 1, false);
            m_fields[static_cast<size_t>(index + 1)]->selectAll();
        }
        return true;
    default:
        // A lone 0 is a placeholder: "0" and then "5" means 5, not 05 or 50.
        if (f->text() == QStringLiteral("0") && !f->hasSelectedText() && !f->isReadOnly() &&
            key->text().size() == 1 && key->text().at(0).isDigit() && key->modifiers() == Qt::NoModifier)
            f->clear();
        return false;
    }
}

bool IpAddressEdit::eventFilter(QObject* watched, QEvent* event)
{
    const int index = indexOf(watched);
    if (index >= 0 && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        update(); // the frame shows the focus of any field
    if (index >= 0 && event->type() == QEvent::FocusOut)
        dropLeadingZeros(index);
    if (index >= 0 && event->type() == QEvent::FocusIn) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason == Qt::MouseFocusReason) {
            m_movedByDigit = false;
            // A click into a field selects its number once the button is released (the press
            // itself places the caret), so typing replaces it as after Tab.
            m_selectOnRelease = index;
        }
        // Coming in from outside by the keyboard (a dialog opening, a cell editor starting):
        // the number is selected so typing replaces it. Moves between the fields place the
        // caret themselves afterwards.
        else if (reason != Qt::PopupFocusReason)
            m_fields[static_cast<size_t>(index)]->selectAll();
    }
    if (index >= 0 && event->type() == QEvent::MouseButtonRelease) {
        QLineEdit* clicked = m_fields[static_cast<size_t>(index)];
        // Not after a drag that selected a part on purpose.
        if (std::exchange(m_selectOnRelease, -1) == index && !clicked->hasSelectedText())
            clicked->selectAll();
    }
    if (index < 0 || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    QLineEdit* f = m_fields[static_cast<size_t>(index)];
    const int k = key->key();
    // Shift+Tab leaves from the first field, wherever the caret is.
    if (k == Qt::Key_Backtab && index != 0) {
        m_fields[0]->setFocus(Qt::OtherFocusReason);
        return false;
    }
    const bool cellKey = k == Qt::Key_PageUp || k == Qt::Key_PageDown || k == Qt::Key_Up ||
                         k == Qt::Key_Down || ((k == Qt::Key_Home || k == Qt::Key_End) && m_cellNavigation);
    if (!cellKey && handleKey(index, key))
        return true;
    const bool atStart = f->cursorPosition() == 0 && !f->hasSelectedText();
    const bool atEnd = f->cursorPosition() == f->text().size() && !f->hasSelectedText();
    const bool leaves = cellKey || (k == Qt::Key_Left && index == 0 && atStart) ||
                        (k == Qt::Key_Right && index == kFields - 1 && atEnd) ||
                        (k == Qt::Key_Home && index == 0 && atStart) ||
                        (k == Qt::Key_End && index == kFields - 1 && atEnd);
    if (!leaves)
        return false;
    // Ignored and filtered: the application hands the key on to our parent.
    key->ignore();
    emit keyLeft(k);
    return true;
}

void IpAddressEdit::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    QStyleOptionFrame option;
    option.initFrom(this);
    option.rect = rect();
    option.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, this);
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    if (std::any_of(m_fields.begin(), m_fields.end(), [](const QLineEdit* f) { return f->hasFocus(); }))
        option.state |= QStyle::State_HasFocus;
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &painter, this);
}

void IpAddressEdit::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        updateGeometry();
    QWidget::changeEvent(event);
}

} // namespace dravon
