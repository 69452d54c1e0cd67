/*
 * Paints four corner brackets around each stored rectangle on a transparent child widget that lets
 * the mouse through. setRects widens small rectangles, stores the list and asks for a repaint when
 * it differs from the last one. paintEvent then draws from that stored list alone.
 */
#include "studio/editor/selection_marks.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Studio {

SelectionMarks::SelectionMarks(QWidget* view) : QWidget(view) {
    setObjectName("selectionMarks");
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(view->rect());
}

void SelectionMarks::setRects(std::vector<QRectF> rects) {
    for (QRectF& r : rects) {
        // Taken first, because setWidth and setHeight move the right and bottom edges: 4 px wide
        // at x 10 becomes 18 px at x 3.
        const QPointF c = r.center();
        r.setWidth(std::max(r.width(), MIN_SIZE));
        r.setHeight(std::max(r.height(), MIN_SIZE));
        r.moveCenter(c);
    }
    if (rects == shown_) return;
    shown_ = std::move(rects);
    if (parentWidget() && geometry() != parentWidget()->rect()) setGeometry(parentWidget()->rect());
    update();
}

void SelectionMarks::paintEvent(QPaintEvent*) {
    if (shown_.empty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    auto corners = [&](const QRectF& r) {
        // A third of the shorter side keeps neighbouring arms apart: an 18 px mark grows to 24 and
        // gets arms of 8.
        const double arm = std::min(10.0, std::min(r.width(), r.height()) / 3);
        QPainterPath path;
        for (const auto& [corner, dx, dy] : {std::tuple{r.topLeft(), 1.0, 1.0}, std::tuple{r.topRight(), -1.0, 1.0},
                                            std::tuple{r.bottomLeft(), 1.0, -1.0}, std::tuple{r.bottomRight(), -1.0, -1.0}}) {
            path.moveTo(corner + QPointF(dx * arm, 0));
            path.lineTo(corner);
            path.lineTo(corner + QPointF(0, dy * arm));
        }
        return path;
    };
    for (const QRectF& r : shown_) {
        const QPainterPath path = corners(r.adjusted(-3, -3, 3, 3));
        // The wide dark stroke goes first, so the light one leaves a dark edge of 1 px on both
        // sides.
        p.strokePath(path, QPen(QColor(20, 40, 28, 200), 4, Qt::SolidLine, Qt::SquareCap));
        p.strokePath(path, QPen(QColor(140, 240, 170), 2, Qt::SolidLine, Qt::SquareCap));
    }
}

}  // namespace Studio
