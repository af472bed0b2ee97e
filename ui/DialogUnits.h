#pragma once

// The widget faces' own: the control's dialogs, and the host, which takes this one header of ui/
// (it links no part of the control) so that both lay out alike.
#include <QFont>
#include <QFontMetrics>
#include <QSize>
#include <QWidget>

namespace dravon
{

// Layouts are given in dialog units, as the windows' design was: a quarter of the font's
// average letter width across and an eighth of its line height down, so they grow with the
// font. Both are rounded as the design's own units were, the average width to a whole pixel
// first.
class DialogUnits
{
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetrics metrics(font);
        m_averageWidth = (metrics.horizontalAdvance(
                              QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) +
                          26) /
                         52;
        m_lineHeight = metrics.height();
    }
    int x(int units) const { return (units * m_averageWidth + 2) / 4; }
    int y(int units) const { return (units * m_lineHeight + 4) / 8; }
    QSize size(int width, int height) const { return QSize(x(width), y(height)); }

private:
    int m_averageWidth = 0;
    int m_lineHeight = 0;
};

// Of the widget's font.
inline int dluX(const QWidget* w, int units)
{
    return DialogUnits(w->font()).x(units);
}
inline int dluY(const QWidget* w, int units)
{
    return DialogUnits(w->font()).y(units);
}

} // namespace dravon
