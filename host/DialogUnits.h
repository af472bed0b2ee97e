#pragma once

#include <QFont>
#include <QFontMetricsF>
#include <QRect>
#include <QSize>

namespace dravon
{

// Layouts are given in dialog units, as the window's design was: a quarter of the font's
// average letter width across and an eighth of its height down, so they grow with the font.
class DialogUnits
{
public:
    explicit DialogUnits(const QFont& font)
    {
        const QFontMetricsF metrics(font);
        m_x = metrics.horizontalAdvance(
                  QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
              52.0;
        m_y = metrics.height();
    }
    int x(int units) const { return static_cast<int>(units * m_x / 4.0 + 0.5); }
    int y(int units) const { return static_cast<int>(units * m_y / 8.0 + 0.5); }
    QSize size(int width, int height) const { return QSize(x(width), y(height)); }

private:
    double m_x = 0;
    double m_y = 0;
};

} // namespace dravon
