#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QString>

namespace deskling::ui {

// An SVG from the resources, drawn at the item's size. With a tint, the drawing's
// "currentColor" takes that colour (and its opacity): the window's symbols are drawn so.
// Painted by the item itself, so nothing outlives it in an image cache.
class VectorImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor tint READ tint WRITE setTint NOTIFY tintChanged)

public:
    explicit VectorImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QString source() const { return source_; }
    void setSource(const QString& source);
    [[nodiscard]] QColor tint() const { return tint_; }
    void setTint(const QColor& tint);

    void paint(QPainter* painter) override;

signals:
    void sourceChanged();
    void tintChanged();

private:
    QString source_;
    QColor tint_;
    QByteArray svg_;
};

// A picture enlarged without smoothing, so that each of its pixels stays a hard-edged
// square: the pairing QR, one pixel per module.
class ModuleImage : public QQuickPaintedItem {
    Q_OBJECT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)

public:
    explicit ModuleImage(QQuickItem* parent = nullptr);

    [[nodiscard]] QImage image() const { return image_; }
    void setImage(const QImage& image);

    void paint(QPainter* painter) override;

signals:
    void imageChanged();

private:
    QImage image_;
};

// Makes both known to QML as module "Deskling" 1.0; once per process.
void registerQmlTypes();

}  // namespace deskling::ui
