#pragma once

#include <QWidget>

#include <array>
#include <cstdint>

class QLineEdit;
class QLabel;

namespace dravon
{

// An IPv4 address field of four number fields (0 to 255) separated by dots, in one frame.
// Keys: Left at the start and Right at the end of a field go to the neighbouring field,
// Home at the start and End at the end of a field go to the first and the last field; a dot
// or a third digit moves on to the next field (a dot typed right after such a move is the
// one the user meant for it and is swallowed); Backspace in an empty field goes back. Typing
// into a field that holds a lone 0 replaces it; a field entered from outside by the keyboard
// or a label's accelerator, or by a click, has its number selected, so typing replaces it. A
// number above 255, typed or pasted, is refused with the field's message, never cut or changed.
// Pasting a dotted address into any field fills all four. Tab leaves the whole editor. Keys that leave the
// editor at its outer edges are passed to the parent and announced by keyLeft.
class IpAddressEdit : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kFields = 4;

    explicit IpAddressEdit(QWidget* parent = nullptr);

    // Host order, the first field in the most significant byte; an empty field counts 0.
    uint32_t value() const;
    void setValue(uint32_t hostOrderAddress);
    // All four fields empty (a value of 0 shows "0.0.0.0" and is not empty).
    bool isEmpty() const;
    void clear();

    // "%u.%u.%u.%u" of value(), or empty when isEmpty().
    QString text() const;
    // Takes a dotted address of four numbers 0 to 255; false (nothing changed) for any other text.
    bool setText(const QString& dotted);

    // Each field can be made read-only on its own (0 to 3).
    void setFieldReadOnly(int index, bool readOnly);
    QLineEdit* field(int index) const;

    // In a table cell: Home, End, Page Up/Down, Up and Down always leave the editor.
    void setCellNavigation(bool on) { m_cellNavigation = on; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    // The user changed the text of a field (not setValue, setText or clear).
    void edited();
    // A key left the editor at its outer edge (Qt::Key value); the parent receives it too.
    void keyLeft(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int indexOf(const QObject* object) const;
    void moveTo(int index, bool atEnd);
    // True when the key was used; false to let it leave (the event is then ignored).
    bool handleKey(int index, QKeyEvent* key);
    void afterEdit(int index);
    // A number above 255 (typed or pasted), or a paste that is no address: told in a message
    // box once the event is handled, the field unchanged.
    void refuse(const QString& text);
    void dropLeadingZeros(int index);

    std::array<QLineEdit*, kFields> m_fields{};
    std::array<QLabel*, kFields - 1> m_dots{};
    bool m_cellNavigation = false;
    // The last key filled a field and moved on by itself.
    bool m_movedByDigit = false;
    // The field a click brought the focus into, selected when the button goes up.
    int m_selectOnRelease = -1;
    bool m_refusalPending = false;
};

} // namespace dravon
