/*
 * Paints one icon into a new transparent pixmap, with one switch case per ToolIcon value. The
 * cases share the painter, the theme's text colour as ink and a small pen helper, and use
 * coordinates in a 26 by 26 square whatever the pixel ratio. The colours are baked into the
 * result, so a theme change needs a newly drawn pixmap.
 */
#include "studio/editor/tool_icons.h"

#include <QPainter>
#include <QPainterPath>

namespace Studio {

namespace {
// RED, GREEN and BLUE hold the same values as AXIS_COLORS for x, y and z, so change them together
// to keep icons and handles matching.
const QColor GREEN("#2f9e44"), RED("#e03131"), BLUE("#1c7ed6"), GREY("#a3a2a5"), YELLOW("#e8b339");
}

QPixmap drawToolIcon(ToolIcon icon, const Theme& theme, qreal ratio) {
    QPixmap pixmap(QSize(26, 26) * ratio);
    // Set before the painter is made, so that it scales by the ratio: at 2 the pixmap has 52 x 52
    // pixels, still addressed as 0 to 26.
    pixmap.setDevicePixelRatio(ratio);
    // A new QPixmap starts with undefined pixels.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor ink = theme.text;
    // Sets the pen alone; the brush stays as it was, so each case that draws closed shapes sets or
    // clears it.
    auto pen = [&](const QColor& c, qreal w) { p.setPen(QPen(c, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin)); };
    switch (icon) {
    case ToolIcon::Select: {
        QPainterPath arrow;
        arrow.moveTo(7, 3);
        arrow.lineTo(7, 21);
        arrow.lineTo(11.5, 16.5);
        arrow.lineTo(15, 23);
        arrow.lineTo(17.5, 22);
        arrow.lineTo(14.2, 15.5);
        arrow.lineTo(20, 15.5);
        arrow.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawPath(arrow);
        break;
    }
    case ToolIcon::Move: {
        pen(ink, 1.6);
        p.drawLine(QPointF(13, 5), QPointF(13, 21));
        p.drawLine(QPointF(5, 13), QPointF(21, 13));
        p.setPen(Qt::NoPen);
        // Takes the tip first, then the two corners of the base. The heads have no outline and
        // cover the ends of the ink lines.
        auto head = [&](QPointF a, QPointF b, QPointF c, const QColor& col) {
            p.setBrush(col);
            p.drawPolygon(QPolygonF{a, b, c});
        };
        head({13, 1}, {9, 6}, {17, 6}, GREEN);
        head({13, 25}, {9, 20}, {17, 20}, GREEN);
        head({1, 13}, {6, 9}, {6, 17}, RED);
        head({25, 13}, {20, 9}, {20, 17}, RED);
        break;
    }
    case ToolIcon::Scale: {
        pen(ink, 1.6);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(7, 7, 12, 12));
        p.setPen(Qt::NoPen);
        p.setBrush(GREEN);
        p.drawEllipse(QPointF(13, 3), 2.4, 2.4);
        p.drawEllipse(QPointF(13, 23), 2.4, 2.4);
        p.setBrush(RED);
        p.drawEllipse(QPointF(3, 13), 2.4, 2.4);
        p.drawEllipse(QPointF(23, 13), 2.4, 2.4);
        break;
    }
    case ToolIcon::Rotate: {
        p.setBrush(Qt::NoBrush);
        pen(BLUE, 1.8);
        // The full circle is the ring facing the viewer; the two flattened ones after it are the
        // same radius seen almost edge on.
        p.drawEllipse(QPointF(13, 13), 10, 10);
        pen(GREEN, 1.6);
        p.drawEllipse(QPointF(13, 13), 10, 4);
        pen(RED, 1.6);
        p.drawEllipse(QPointF(13, 13), 4, 10);
        break;
    }
    case ToolIcon::Part: {
        pen(ink, 1.2);
        // The three faces share the corner (13, 15). A lighter top and a darker right side give
        // the block its depth.
        QPolygonF top{{3, 10}, {13, 5}, {23, 10}, {13, 15}};
        QPolygonF left{{3, 10}, {13, 15}, {13, 22}, {3, 17}};
        QPolygonF right{{23, 10}, {13, 15}, {13, 22}, {23, 17}};
        p.setBrush(GREY.lighter(115));
        p.drawPolygon(top);
        p.setBrush(GREY);
        p.drawPolygon(left);
        p.setBrush(GREY.darker(115));
        p.drawPolygon(right);
        break;
    }
    case ToolIcon::Folder: {
        p.setPen(QPen(YELLOW.darker(125), 1));
        p.setBrush(YELLOW);
        QPainterPath folder;
        // The tab runs along y 7 to x 10, then slopes down to the body's top edge at y 9.
        folder.moveTo(3, 7);
        folder.lineTo(10, 7);
        folder.lineTo(12, 9);
        folder.lineTo(23, 9);
        folder.lineTo(23, 21);
        folder.lineTo(3, 21);
        folder.closeSubpath();
        p.drawPath(folder);
        break;
    }
    case ToolIcon::Duplicate: {
        pen(ink, 1.5);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(4, 4, 12, 12));
        // Filled with the panel colour to cover the back square where the two overlap, from 10 to
        // 16 both ways.
        p.setBrush(theme.panel);
        p.drawRect(QRectF(10, 10, 12, 12));
        break;
    }
    case ToolIcon::Delete: {
        pen(DANGER, 1.6);
        p.setBrush(Qt::NoBrush);
        p.drawLine(QPointF(5, 7), QPointF(21, 7));
        p.drawRect(QRectF(10, 4, 6, 3));
        // An open polyline, since the lid line at y 7 already closes the top. The bin narrows from
        // 12 px to 9 px.
        QPolygonF bin{{7, 7}, {8.5, 22}, {17.5, 22}, {19, 7}};
        p.drawPolyline(bin);
        p.drawLine(QPointF(11, 11), QPointF(11.5, 19));
        p.drawLine(QPointF(15, 11), QPointF(14.5, 19));
        break;
    }
    }
    return pixmap;
}

}  // namespace Studio
