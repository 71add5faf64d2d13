#pragma once

#include <QQuickImageProvider>

#include <memory>

namespace deskling::ui {

class PairingImageStore;

// image://pairingqr/<generation>: the current pairing QR, one pixel per module.
class PairingImageProvider final : public QQuickImageProvider {
public:
    explicit PairingImageProvider(std::shared_ptr<PairingImageStore> images);
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    std::shared_ptr<PairingImageStore> images_;
};

// image://symbol/<name>/<rrggbb>: one of the window's monochrome symbols in that colour,
// drawn from its SVG at the requested size.
class SymbolImageProvider final : public QQuickImageProvider {
public:
    static constexpr const char* name = "symbol";

    SymbolImageProvider();
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace deskling::ui
