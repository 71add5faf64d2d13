#include "ui/desktop/artwork.h"

#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace deskling::ui {

namespace {

QString trayIconResource(TrayState state) {
    switch (state) {
        case TrayState::Off:
            return QStringLiteral(":/deskling/tray/com.deskling.host-off-symbolic.svg");
        case TrayState::Connected:
            return QStringLiteral(":/deskling/tray/com.deskling.host-connected-symbolic.svg");
        case TrayState::Ready:
            break;
    }
    // Ready is the application's own symbol.
    return QStringLiteral(":/deskling/tray/com.deskling.host-symbolic.svg");
}

// The glyph's shape at `side` pixels in `colour`.
QImage silhouette(QSvgRenderer& renderer, int side, const QColor& colour) {
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), colour);
    return image;
}

}  // namespace

QString trayIconName(TrayState state) {
    switch (state) {
        case TrayState::Off:
            return QStringLiteral("com.deskling.host-off-symbolic");
        case TrayState::Connected:
            return QStringLiteral("com.deskling.host-connected-symbolic");
        case TrayState::Ready:
            break;
    }
    return QStringLiteral("com.deskling.host-ready-symbolic");
}

QIcon themedTrayIcon(TrayState state) {
    return QIcon::fromTheme(trayIconName(state), iconFromSvg(trayIconResource(state)));
}

QIcon tintedTrayIcon(TrayState state, const QColor& colour) {
    QSvgRenderer renderer(trayIconResource(state));
    QIcon icon;
    if (!renderer.isValid()) return icon;
    // The rim is the glyph in the opposite lightness, one pixel around it: the glyph then
    // reads on a panel of either kind, whatever colour the tray host paints behind it.
    const QColor rim =
        colour.lightnessF() > 0.5 ? QColor(0, 0, 0, 210) : QColor(255, 255, 255, 230);
    for (int side : {16, 20, 22, 24, 32, 48, 64}) {
        const int inset = side >= 32 ? 2 : 1;
        const int inner = side - 2 * inset;
        const QImage glyph = silhouette(renderer, inner, colour);
        const QImage halo = silhouette(renderer, inner, rim);
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int dx = -inset; dx <= inset; ++dx) {
            for (int dy = -inset; dy <= inset; ++dy) {
                if (dx != 0 || dy != 0) painter.drawImage(inset + dx, inset + dy, halo);
            }
        }
        painter.drawImage(inset, inset, glyph);
        painter.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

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

QIcon windowMarkIcon() { return iconFromSvg(QString::fromLatin1(windowMarkPath)); }

}  // namespace deskling::ui
