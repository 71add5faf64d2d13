// The tray's state icons as drawn for XEmbed trays, and the window mark: drawn at every tray
// size, and readable on light and dark panels whatever colour the glyph is given.
// The sheet of them is written as an artefact to look at.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>

#include <string_view>

#include "ui/desktop/artwork.h"

namespace deskling::testing {
namespace {

double luminance(QRgb c) {
    return (0.2126 * qRed(c) + 0.7152 * qGreen(c) + 0.0722 * qBlue(c)) / 255;
}

TEST(Artwork, TheMarksStandOutFromLightAndDarkPanelsAtTraySizes) {
    const std::vector<int> sizes = {16, 20, 22, 24, 32};
    const std::vector<QColor> panels = {QColor("#f2f2f2"), QColor("#d6d6d6"), QColor("#3c3c3c"),
                                        QColor("#101010")};
    const QColor darkText("#2e3436"), lightText("#eeeeec");
    const std::vector<std::pair<const char*, QIcon>> marks = {
        {"tray off, dark", ui::tintedTrayIcon(ui::TrayState::Off, darkText)},
        {"tray ready, dark", ui::tintedTrayIcon(ui::TrayState::Ready, darkText)},
        {"tray connected, dark", ui::tintedTrayIcon(ui::TrayState::Connected, darkText)},
        {"tray off, light", ui::tintedTrayIcon(ui::TrayState::Off, lightText)},
        {"tray ready, light", ui::tintedTrayIcon(ui::TrayState::Ready, lightText)},
        {"tray connected, light", ui::tintedTrayIcon(ui::TrayState::Connected, lightText)},
        {"window", ui::windowMarkIcon()}};
    QImage sheet(panels.size() * 180, marks.size() * 48, QImage::Format_RGB32);
    QPainter painter(&sheet);
    for (std::size_t m = 0; m < marks.size(); ++m) {
        ASSERT_FALSE(marks[m].second.isNull()) << marks[m].first;
        for (std::size_t p = 0; p < panels.size(); ++p) {
            const QRect cell(p * 180, m * 48, 180, 48);
            painter.fillRect(cell, panels[p]);
            int x = cell.x() + 6;
            for (int size : sizes) {
                QImage panel(size, size, QImage::Format_RGB32);
                panel.fill(panels[p]);
                QPainter onPanel(&panel);
                onPanel.drawPixmap(0, 0, marks[m].second.pixmap(size, size));
                onPanel.end();
                // Legible: a good share of the mark differs strongly from the panel.
                int strong = 0;
                for (int y = 0; y < size; ++y) {
                    for (int px = 0; px < size; ++px) {
                        strong += std::abs(luminance(panel.pixel(px, y)) -
                                           luminance(panels[p].rgb())) > 0.35;
                    }
                }
                // The tray's glyphs are line drawings: less ink than the filled mark.
                const int share = std::string_view(marks[m].first) == "window" ? 5 : 8;
                EXPECT_GT(strong, size * size / share)
                    << marks[m].first << " at " << size << " on " << panels[p].name().toStdString();
                painter.drawImage(x, cell.y() + (48 - size) / 2, panel);
                x += size + 6;
            }
        }
    }
    painter.end();
    const QString folder = QStringLiteral(DESKLING_UI_ARTIFACTS);
    QDir().mkpath(folder);
    EXPECT_TRUE(sheet.save(folder + QStringLiteral("/marks.png")));
}

}  // namespace
}  // namespace deskling::testing
