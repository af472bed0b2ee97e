#pragma once

#include <QFontMetrics>
#include <QWidget>

namespace dravon
{

// Sizes of the dialog templates, given in dialog units, turned into pixels of the widget's
// font: a horizontal unit is a quarter of the average character width, a vertical one an
// eighth of the line height.
inline int dluX(const QWidget* w, int units)
{
    const QFontMetrics fm(w->font());
    const int average =
        (fm.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) + 26) /
        52;
    return (units * average + 2) / 4;
}

inline int dluY(const QWidget* w, int units)
{
    const QFontMetrics fm(w->font());
    return (units * fm.height() + 4) / 8;
}

} // namespace dravon
