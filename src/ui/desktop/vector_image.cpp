#include "ui/desktop/vector_image.h"

#include <QFile>
#include <QPainter>
#include <QSvgRenderer>
#include <QtQml>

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
    painter->setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter->drawImage(boundingRect(), image_);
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
