#include "ui/desktop/image_providers.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QSvgRenderer>

#include "ui/desktop/main_window_model.h"

namespace deskling::ui {

PairingImageProvider::PairingImageProvider(std::shared_ptr<PairingImageStore> images)
    : QQuickImageProvider(QQuickImageProvider::Image), images_(std::move(images)) {}

QImage PairingImageProvider::requestImage(const QString&, QSize* size, const QSize&) {
    // Always at one pixel per module: the view enlarges it without smoothing.
    QImage image = images_->get();
    if (size) *size = image.size();
    return image;
}

SymbolImageProvider::SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage SymbolImageProvider::requestImage(const QString& id, QSize* size,
                                         const QSize& requestedSize) {
    static const QRegularExpression form(QStringLiteral("^([a-z.]+)/([0-9a-fA-F]{6})$"));
    const auto match = form.match(id);
    if (!match.hasMatch()) return {};
    QFile file(QStringLiteral(":/deskling/symbols/%1.svg").arg(match.captured(1)));
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The symbols are drawn in "currentColor", which takes the colour asked for.
    QByteArray svg = file.readAll();
    svg.replace("currentColor", "#" + match.captured(2).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return {};

    const QSize natural = renderer.defaultSize();
    QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : natural;
    if (requestedSize.width() > 0 && requestedSize.height() <= 0) {
        target = QSize(requestedSize.width(), requestedSize.width());
    } else if (requestedSize.height() > 0 && requestedSize.width() <= 0) {
        target = QSize(requestedSize.height(), requestedSize.height());
    }
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(QPointF(0, 0), target));
    painter.end();
    if (size) *size = target;
    return image;
}

}  // namespace deskling::ui
