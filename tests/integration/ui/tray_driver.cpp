// The desktop application over the real services, reporting on standard output what a
// test driving it from outside needs to know:
//   tray X Y W H                  the tray icon's place on the screen, once it has one
//   menu ID TEXT|X|Y|ENABLED ...  the menu, once shown: its X window and each entry's centre
//   window shown|hidden           the main window's visibility, on every change
//   sharing 0|1                   the host's sharing state, on every change
// Pictures of the tray icon and of each menu shown go to the folder given as argument.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

#include "app/system_services.h"
#include "host/mac_host.h"
#include "ui/desktop/desktop_application.h"

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

class MenuReporter final : public QObject {
public:
    MenuReporter(QMenu* menu, QString folder) : QObject(menu), menu_(menu), folder_(folder) {
        menu->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            // Once laid out and mapped.
            QTimer::singleShot(0, this, [this] { report(); });
        }
        return false;
    }

private:
    void report() {
        QString line = QStringLiteral("menu %1").arg(menu_->winId());
        for (QAction* action : menu_->actions()) {
            if (action->isSeparator()) continue;
            const QPoint centre = menu_->mapToGlobal(menu_->actionGeometry(action).center());
            line += QStringLiteral(" %1|%2|%3|%4")
                        .arg(action->text().replace(QLatin1Char(' '), QLatin1Char('_')))
                        .arg(centre.x())
                        .arg(centre.y())
                        .arg(action->isEnabled() ? 1 : 0);
        }
        menu_->grab().save(folder_ + QStringLiteral("/tray-menu-%1.png").arg(++shown_));
        say(line);
    }

    QMenu* menu_;
    QString folder_;
    int shown_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral(".");
    deskling::SystemServices services;

    deskling::DesktopApplicationOptions options;
    options.hostReady = [&](deskling::MacHost& host) {
        QObject::connect(&host, &deskling::MacHost::isSharingChanged, &app, [&host] {
            say(QStringLiteral("sharing %1").arg(host.isSharing() ? 1 : 0));
        });
        auto* icon = app.findChild<QSystemTrayIcon*>();
        if (!icon) {
            say(QStringLiteral("no tray"));
            return;
        }
        new MenuReporter(icon->contextMenu(), folder);
        // The tray host places the icon in its own time.
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app, [icon, poll, folder] {
            const QRect place = icon->geometry();
            if (place.isEmpty()) return;
            poll->stop();
            if (QScreen* screen = QGuiApplication::primaryScreen()) {
                screen
                    ->grabWindow(0, place.x() - 8, place.y() - 8, place.width() + 16,
                                 place.height() + 16)
                    .save(folder + QStringLiteral("/tray-icon.png"));
            }
            say(QStringLiteral("tray %1 %2 %3 %4")
                    .arg(place.x())
                    .arg(place.y())
                    .arg(place.width())
                    .arg(place.height()));
        });
        poll->start(50);
        // The window is made on first use: watch for it.
        auto* watch = new QTimer(&app);
        QObject::connect(watch, &QTimer::timeout, &app, [shown = false]() mutable {
            bool visible = false;
            for (QWindow* window : QGuiApplication::topLevelWindows()) {
                if (qobject_cast<QQuickWindow*>(window) && window->isVisible()) visible = true;
            }
            if (visible != shown)
                say(QString::fromLatin1(visible ? "window shown" : "window hidden"));
            shown = visible;
        });
        watch->start(50);
    };
    return deskling::runDesktopApplication(app, services, options);
}
