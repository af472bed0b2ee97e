/*
 * Paints the small state pictures of grid cells with vector shapes and keeps each one after its
 * first use. A request is checked against the range of kinds, looked up in a cache and, if
 * missing, drawn on a transparent pixmap by the helper for its kind. The helpers share the
 * coordinates of a 16 x 16 square and may leave the painter changed, since each picture gets a
 * painter of its own.
 */
#include "ui/grid/GridStateIcons.h"

#include "ui/grid/CTableEntry.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace dravon
{

namespace
{

void drawPen(QPainter& p)
{
    // From here on the origin is the middle of the picture, and the upright pen is turned
    // clockwise: its tip at (0, 7.5) lands at the lower left, about (2.7, 13.3).
    p.translate(8, 8);
    p.rotate(45);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(240, 190, 40));
    p.drawRect(QRectF(-2.5, -7, 5, 10));
    p.setBrush(QColor(230, 120, 120));
    p.drawRect(QRectF(-2.5, -7.5, 5, 2.5));
    QPainterPath tip;
    tip.moveTo(-2.5, 3);
    tip.lineTo(2.5, 3);
    tip.lineTo(0, 7.5);
    tip.closeSubpath();
    p.setBrush(QColor(245, 225, 180));
    p.drawPath(tip);
}

void drawRoundSign(QPainter& p, const QColor& fill, const QString& sign)
{
    // The one pixel outline needs the margin around the circle, or the edge of the pixmap would
    // cut it.
    p.setPen(QPen(fill.darker(130), 1));
    p.setBrush(fill);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    QFont font = p.font();
    font.setBold(true);
    font.setPixelSize(12);
    p.setFont(font);
    p.setPen(Qt::white);
    p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, sign);
}

void drawCheck(QPainter& p)
{
    QPainterPath path;
    path.moveTo(2.5, 8.5);
    path.lineTo(6.5, 12.5);
    path.lineTo(13.5, 3.5);
    p.setPen(QPen(QColor(20, 150, 40), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // A brush would fill the area between the two ends of the open path.
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

void drawWarning(QPainter& p)
{
    QPainterPath triangle;
    triangle.moveTo(8, 1);
    triangle.lineTo(15, 14.5);
    triangle.lineTo(1, 14.5);
    triangle.closeSubpath();
    p.setPen(QPen(QColor(150, 110, 0), 1));
    p.setBrush(QColor(255, 210, 30));
    p.drawPath(triangle);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
    // The round cap of the 2 pixel pen turns the point into a dot.
    p.drawPoint(QPointF(8, 12.2));
}

void drawKey(QPainter& p)
{
    p.setPen(QPen(QColor(120, 90, 0), 1));
    p.setBrush(QColor(230, 180, 40));
    p.drawEllipse(QRectF(1, 4, 7, 7));
    p.drawRect(QRectF(7.5, 6.5, 7, 2));
    p.drawRect(QRectF(11, 8.5, 1.5, 2.5));
    p.drawRect(QRectF(13, 8.5, 1.5, 3));
    // The hole comes last, on top of the ring; it is white, not transparent.
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(3, 6.5, 2, 2));
}

QPixmap draw(int kind)
{
    QPixmap pixmap(kGridIconSize, kGridIconSize);
    // A new pixmap has undefined content, so it must be cleared before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    switch (kind) {
    case IconPen:
        drawPen(p);
        break;
    case IconError:
        drawRoundSign(p, QColor(210, 30, 30), QStringLiteral("!"));
        break;
    case IconQuestion:
        drawRoundSign(p, QColor(30, 90, 210), QStringLiteral("?"));
        break;
    case IconCheck:
        drawCheck(p);
        break;
    case IconWarning:
        drawWarning(p);
        break;
    case IconKey:
        drawKey(p);
        break;
    default:
        break; // IconEmpty: transparent
    }
    return pixmap;
}

} // namespace

QPixmap GridStateIconPixmap(int kind)
{
    if (kind < IconPen || kind > IconEmpty)
        return {};
    static std::array<QPixmap, 8> cache;
    QPixmap& icon = cache[static_cast<std::size_t>(kind)];
    // The empty icon is transparent but not null, so it is cached like the others. Slot 0 stays
    // unused because the kind is the index.
    if (icon.isNull())
        icon = draw(kind);
    return icon;
}

} // namespace dravon
