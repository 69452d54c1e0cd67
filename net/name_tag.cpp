#include "net/name_tag.h"

#include <QFont>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cstring>

namespace Net {

Engine::Render::Image nameTagImage(const std::string& name) {
    const QString text = name.empty() ? QStringLiteral("Player") : QString::fromStdString(name);
    QImage picture(NAME_TAG_WIDTH, NAME_TAG_HEIGHT, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    {
        // The block ends the painter before the picture is read below.
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        QFont font(QStringLiteral("sans-serif"));
        font.setStyleHint(QFont::SansSerif);
        font.setBold(true);
        font.setPixelSize(56);
        QFontMetricsF metrics(font);
        // Centred both ways on (256, 64): the middle of the letters' height.
        const double x = NAME_TAG_WIDTH / 2.0 - metrics.horizontalAdvance(text) / 2.0;
        // With an ascent of 52 and a descent of 14 the baseline is 64 + 19 = 83, so the letters
        // span 31 to 97, around 64.
        const double baseline = NAME_TAG_HEIGHT / 2.0 + (metrics.ascent() - metrics.descent()) / 2.0;
        QPainterPath path;
        path.addText(QPointF(x, baseline), font, text);
        QPen outline(QColor(0, 0, 0, 204), 10);
        outline.setJoinStyle(Qt::MiterJoin);
        // The stroke lies half inside the letters; the fill, painted second, covers that half and
        // leaves 5 pixels outside.
        painter.strokePath(path, outline);
        painter.fillPath(path, QColor(255, 255, 255));
    }
    // Undoes the premultiplied alpha: a half-covered white pixel goes from 128 back to 255.
    QImage straight = picture.convertToFormat(QImage::Format_RGBA8888);
    Engine::Render::Image image;
    image.width = NAME_TAG_WIDTH;
    image.height = NAME_TAG_HEIGHT;
    image.rgba.resize(size_t(NAME_TAG_WIDTH) * NAME_TAG_HEIGHT * 4);
    for (int y = 0; y < NAME_TAG_HEIGHT; ++y)
        std::memcpy(image.rgba.data() + size_t(y) * NAME_TAG_WIDTH * 4, straight.constScanLine(y), size_t(NAME_TAG_WIDTH) * 4);
    return image;
}

std::unique_ptr<Engine::Render::Sprite> nameTagSprite(const std::string& name) {
    return Engine::nameTagSprite(nameTagImage(name));
}

}  // namespace Net
