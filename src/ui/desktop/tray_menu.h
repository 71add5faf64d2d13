#pragma once

#include <QAction>
#include <QColor>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>
#include <optional>

#include "ui/desktop/artwork.h"
#include "ui/desktop/tray_presence.h"

namespace deskling {
class MacHost;
}

namespace deskling::ui {

// The tray's menu: the sharing state, the pairing code while sharing, opening the window,
// starting or stopping, and quitting. Its entries are made once and changed in place after
// every published change of the host, so an entry outlives any handler that changes the host,
// and a StatusNotifierItem panel's exported copy of the menu is updated, never replaced.
class TrayMenu final : public QObject {
    Q_OBJECT

public:
    // `quit` ends the application once sharing has stopped.
    TrayMenu(MacHost& host, std::function<void()> quit, QObject* parent = nullptr);
    ~TrayMenu() override;

    [[nodiscard]] QMenu* menu() const { return menu_.get(); }

    // The state's line, as the first entry and the tooltip show it.
    [[nodiscard]] QString statusText() const;

signals:
    // After the entries changed.
    void updated();

private:
    void update();

    MacHost& host_;
    std::function<void()> quit_;
    std::unique_ptr<QMenu> menu_;
    QAction* status_ = nullptr;
    QAction* code_ = nullptr;
    QAction* open_ = nullptr;
    QAction* start_ = nullptr;
    QAction* stop_ = nullptr;
    QAction* quitAction_ = nullptr;
};

// The desktop's tray icon for the host: the state in a symbolic icon and in the tooltip, the
// window on a left click, and the menu on a right click. The icon is a child of this object,
// so it is found under its parent.
class TrayApplication final : public QObject {
    Q_OBJECT

public:
    // `kind` is the tray the icon goes to: a StatusNotifierItem panel gets the icons by their
    // theme names to recolour; an XEmbed tray gets pixels, drawn in `xembedForeground` where
    // the tray says which colour its icons use.
    TrayApplication(MacHost& host, std::function<void()> quit, TrayPresence::Kind kind,
                    std::optional<QColor> xembedForeground, QObject* parent = nullptr);
    ~TrayApplication() override;

    [[nodiscard]] QSystemTrayIcon& icon() { return icon_; }
    [[nodiscard]] TrayMenu& menu() { return menu_; }

private:
    void update();
    [[nodiscard]] QIcon iconFor(TrayState state) const;

    MacHost& host_;
    TrayMenu menu_;
    QSystemTrayIcon icon_;
    TrayPresence::Kind kind_;
    QColor foreground_;
    std::optional<TrayState> shownState_;
    QString shownToolTip_;
};

}  // namespace deskling::ui
