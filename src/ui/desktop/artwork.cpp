#include "ui/desktop/artwork.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace deskling::ui {

QIcon iconFromSvg(const QString& path) {
    QSvgRenderer renderer(path);
    QIcon icon;
    if (!renderer.isValid()) return icon;
    // Each size drawn from the vector shapes, not scaled from another size.
    for (int side : {16, 20, 22, 24, 32, 48, 64, 128, 256}) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, QRectF(0, 0, side, side));
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

QIcon trayMarkIcon() { return iconFromSvg(QString::fromLatin1(trayMarkPath)); }

QIcon windowMarkIcon() { return iconFromSvg(QString::fromLatin1(windowMarkPath)); }

}  // namespace deskling::ui
