#include "ui/desktop/vector_image.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QtQml>

#include <algorithm>
#include <cmath>

namespace deskling::ui {

VectorImage::VectorImage(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void VectorImage::setSource(const QString& source) {
    if (source == source_) return;
    source_ = source;
    QFile file(source);
    svg_ = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    emit sourceChanged();
    update();
}

void VectorImage::setTint(const QColor& tint) {
    if (tint == tint_) return;
    tint_ = tint;
    emit tintChanged();
    update();
}

void VectorImage::paint(QPainter* painter) {
    if (svg_.isEmpty()) return;
    QByteArray svg = svg_;
    if (tint_.isValid()) {
        svg.replace("currentColor", tint_.name(QColor::HexRgb).toLatin1());
        painter->setOpacity(tint_.alphaF());
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return;
    painter->setRenderHint(QPainter::Antialiasing);
    renderer.render(painter, boundingRect());
}

ModuleImage::ModuleImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(false);
    setSmooth(false);
}

void ModuleImage::setImage(const QImage& image) {
    image_ = image;
    emit imageChanged();
    update();
}

void ModuleImage::paint(QPainter* painter) {
    if (image_.isNull()) return;
    // Whole device pixels per module, at whatever scale the window is drawn: a module size
    // such as 5.17 would make some modules a pixel wider than others, and a scaled texture
    // would blur their edges. The code is centred in what is left over.
    const qreal scale = std::max<qreal>(1e-3, painter->deviceTransform().m11());
    const qreal available = std::min(width(), height()) * scale;
    const int columns = std::max(image_.width(), image_.height());
    const int module = std::max(1, int(std::floor(available / columns)));
    const QSize device(image_.width() * module, image_.height() * module);
    const QPointF origin(std::round((width() * scale - device.width()) / 2) / scale,
                         std::round((height() * scale - device.height()) / 2) / scale);
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->translate(origin);
    painter->scale(1 / scale, 1 / scale);
    painter->drawImage(QPoint(0, 0),
                       image_.scaled(device, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    painter->restore();
}

void registerQmlTypes() {
    static const bool registered = [] {
        qmlRegisterType<VectorImage>("Deskling", 1, 0, "VectorImage");
        qmlRegisterType<ModuleImage>("Deskling", 1, 0, "ModuleImage");
        return true;
    }();
    Q_UNUSED(registered);
}

}  // namespace deskling::ui
