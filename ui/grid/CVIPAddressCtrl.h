#pragma once

#include "ui/IpAddressEdit.h"

#include <QAbstractItemDelegate>
#include <QObject>
#include <QPointer>

#include <array>

namespace dravon
{

class CBaseGridCtrl;
class CVIPAddressCtrl;

// One of the four number fields of a cell's IP address editor (field numbers 1 to 4): hands Tab
// and Enter to the grid instead of using them, and ends the editing when the focus leaves for a
// window outside the grid.
class CVFieldCtrl : public QObject
{
    Q_OBJECT
public:
    CVFieldCtrl(CVIPAddressCtrl* editor, int fieldNumber);

    int FieldNumber() const { return m_fieldNumber; }
    void SetReadOnly(bool readOnly);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    CVIPAddressCtrl* m_editor;
    int m_fieldNumber;
};

// The cell editor of an IP address column: the address field widget, sized for
// " 000.000.000.000 " in the cell font, whose field edits report to the grid.
class CVIPAddressCtrl : public IpAddressEdit
{
    Q_OBJECT
public:
    CVIPAddressCtrl(CBaseGridCtrl* grid, QWidget* parent);

    // Null outside 1 to 4.
    CVFieldCtrl* Field(int fieldNumber) const;
    CBaseGridCtrl* Grid() const { return m_grid; }

    // Shows the cell's text; text that is no address leaves the fields empty.
    void BeginEdit(const QString& text);
    const QString& StartText() const { return m_startText; }

    // Commits the text (unless cancelled) and closes the editor; the hint says where the grid
    // goes on (the next or previous cell after Tab, nowhere after Enter or a focus change).
    void EndEdit(QAbstractItemDelegate::EndEditHint hint = QAbstractItemDelegate::NoHint, bool commit = true);

private:
    QPointer<CBaseGridCtrl> m_grid;
    std::array<CVFieldCtrl*, kFields> m_fieldCtrls{};
    QString m_startText;
    bool m_ending = false;
};

} // namespace dravon
