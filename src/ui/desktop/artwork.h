#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

namespace deskling::ui {

// The application's mark, for the window and the header.
QIcon windowMarkIcon();

// The mark as an SVG resource.
inline constexpr const char* windowMarkPath = ":/deskling/marks/window-mark.svg";

// What the tray icon shows.
enum class TrayState { Off, Ready, Connected };

// The tray state's symbolic icon by its name in the installed icon theme, so that a
// StatusNotifierItem panel can recolour it for its own light or dark theme; the same SVG from
// the resources where the theme lacks it (run from the build tree).
QIcon themedTrayIcon(TrayState state);
// The state's symbolic glyph drawn in `colour`, with a thin rim in a contrasting colour, for
// trays that show pixels as given (XEmbed).
QIcon tintedTrayIcon(TrayState state, const QColor& colour);
// The name the theme knows the state's icon by, e.g. "com.deskling.host-ready-symbolic".
QString trayIconName(TrayState state);

// Renders an SVG resource at every common icon size (nothing when it cannot be read).
QIcon iconFromSvg(const QString& path);

}  // namespace deskling::ui
