#pragma once

#include <QIcon>
#include <QString>

namespace deskling::ui {

// The tray's mark: a filled shape with a dark glyph and a dark rim, so that it reads on
// light and dark panels alike at 16 to 24 pixels.
QIcon trayMarkIcon();
// The application's mark, for the window and the header.
QIcon windowMarkIcon();

// The marks as SVG resources.
inline constexpr const char* trayMarkPath = ":/deskling/marks/tray-mark.svg";
inline constexpr const char* windowMarkPath = ":/deskling/marks/window-mark.svg";

// Renders an SVG resource at every common icon size (nothing when it cannot be read).
QIcon iconFromSvg(const QString& path);

}  // namespace deskling::ui
