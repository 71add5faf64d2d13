// render-icon SVG SIZE OUTPUT.png: draws the SVG into a SIZE x SIZE PNG with a transparent
// background. The build makes the icon theme's bitmap sizes with it from one source.
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

int fail(const char* what, const char* detail) {
    std::fprintf(stderr, "render-icon: %s %s\n", what, detail);
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "Usage: render-icon SVG SIZE OUTPUT.png\n");
        return 2;
    }
    const std::string_view sizeText = argv[2];
    int size = 0;
    const auto [end, error] =
        std::from_chars(sizeText.data(), sizeText.data() + sizeText.size(), size);
    if (error != std::errc() || end != sizeText.data() + sizeText.size() || size < 1 ||
        size > 4096) {
        return fail("wants a size from 1 to 4096, not", argv[2]);
    }

    QSvgRenderer renderer{QString::fromLocal8Bit(argv[1])};
    if (!renderer.isValid()) return fail("cannot read the SVG", argv[1]);

    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        renderer.render(&painter, QRectF(0, 0, size, size));
    }
    // No text chunks (no time stamp), so the same SVG always makes the same file.
    if (!image.convertToFormat(QImage::Format_ARGB32)
             .save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        return fail("cannot write", argv[3]);
    }
    return 0;
}
