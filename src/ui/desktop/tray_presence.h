#pragma once

#include <QColor>
#include <QObject>

#include <memory>
#include <optional>

namespace deskling::ui {

// Whether the desktop has a tray, and which kind: a StatusNotifierItem host on the session bus
// (KDE, GNOME's AppIndicator extension and most current panels) or an XEmbed tray on X11.
//
// It asks the bus and the X server itself rather than QSystemTrayIcon::isSystemTrayAvailable():
// Qt decides once per process whether to use the session bus's tray, so asking Qt before a
// panel has come up would make a later StatusNotifierItem panel unusable.
class TrayPresence final : public QObject {
    Q_OBJECT

public:
    enum class Kind { None, StatusNotifier, XEmbed };

    explicit TrayPresence(QObject* parent = nullptr);
    ~TrayPresence() override;

    // The tray there is now; a StatusNotifierItem host is preferred, as Qt prefers it.
    [[nodiscard]] Kind now() const;

    // The foreground colour an XEmbed tray asks its icons to use (_NET_SYSTEM_TRAY_COLORS),
    // where it says.
    [[nodiscard]] std::optional<QColor> xembedForeground() const;

    // Starts watching for a tray to come up; `appeared` is emitted (at most once per call)
    // when one does. Nothing is polled: the bus reports the watcher's name and its hosts,
    // and the X server reports the change of the tray selection's owner.
    void watch();

signals:
    void appeared();

private slots:
    void recheck();

private:
    class XEmbedWatch;
    std::unique_ptr<XEmbedWatch> xembed_;
    bool watching_ = false;
};

}  // namespace deskling::ui
