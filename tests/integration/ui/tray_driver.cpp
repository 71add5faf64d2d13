// The desktop application over the real services, reporting on standard output what a
// test driving it from outside needs to know:
//   icon TOOLTIP                  the tray icon exists (at the start, or once a tray came up)
//   tray X Y W H                  the tray icon's place on the screen, once it has one
//   menu ID TEXT|X|Y|ENABLED ...  the menu, once shown: its X window and each entry's centre
//   window shown|hidden           the main window's visibility, on every change
//   sharing 0|1                   the host's sharing state, on every change
// Pictures of the tray icon and of each menu shown go to the folder given as argument.
// Lines on standard input: "hide" hides the window, as closing it would with a tray; "shoot
// NAME" saves the screen's top right corner, where the test's panels are, as NAME.png.

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScreen>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

#include "app/system_services.h"
#include "host/mac_host.h"
#include "ui/desktop/desktop_application.h"

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// The icon with a margin of the panel around it, four times enlarged to be looked at.
void grabIcon(QSystemTrayIcon* icon, const QString& file) {
    const QRect place = icon->geometry();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (place.isEmpty() || !screen) return;
    const QPixmap picture =
        screen->grabWindow(0, place.x() - 8, place.y() - 4, place.width() + 16, place.height() + 8);
    picture.scaled(picture.size() * 4).save(file);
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
            if (action->isSeparator() || !action->isVisible()) continue;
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
        QObject::connect(&host, &deskling::MacHost::isSharingChanged, &app, [&app, &host, folder] {
            say(QStringLiteral("sharing %1").arg(host.isSharing() ? 1 : 0));
            // Once the tray has repainted.
            QTimer::singleShot(500, &app, [&app, folder, sharing = host.isSharing()] {
                if (auto* icon = app.findChild<QSystemTrayIcon*>()) {
                    grabIcon(icon, folder + (sharing ? QStringLiteral("/tray-icon-ready.png")
                                                     : QStringLiteral("/tray-icon-off.png")));
                }
            });
        });
        // The icon may come later, when a tray comes up after the start.
        auto* poll = new QTimer(&app);
        QObject::connect(poll, &QTimer::timeout, &app,
                         [&app, poll, folder, reported = false]() mutable {
                             auto* icon = app.findChild<QSystemTrayIcon*>();
                             if (!icon) return;
                             if (!reported) {
                                 reported = true;
                                 new MenuReporter(icon->contextMenu(), folder);
                                 say(QStringLiteral("icon %1").arg(icon->toolTip()));
                             }
                             // The tray host places the icon in its own time; a StatusNotifierItem
                             // panel never says where.
                             const QRect place = icon->geometry();
                             if (place.isEmpty() || place.topLeft() == QPoint(0, 0))
                                 return;  // not yet embedded
                             poll->stop();
                             grabIcon(icon, folder + QStringLiteral("/tray-icon-off.png"));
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

        auto* commands = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(commands, &QSocketNotifier::activated, &app, [commands, folder] {
            char buffer[64];
            const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
            if (got <= 0) {
                commands->setEnabled(false);
                return;
            }
            const QStringList words =
                QString::fromLocal8Bit(buffer, got)
                    .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            if (words.value(0) == QLatin1String("hide")) {
                for (QWindow* window : QGuiApplication::topLevelWindows()) {
                    if (qobject_cast<QQuickWindow*>(window)) window->hide();
                }
            } else if (words.value(0) == QLatin1String("shoot") && words.size() == 2) {
                if (QScreen* screen = QGuiApplication::primaryScreen()) {
                    const QRect corner(screen->geometry().right() - 240, 0, 240, 32);
                    const QPixmap picture = screen->grabWindow(0, corner.x(), corner.y(),
                                                               corner.width(), corner.height());
                    picture.scaled(picture.size() * 3)
                        .save(folder + QLatin1Char('/') + words[1] + QStringLiteral(".png"));
                }
                say(QStringLiteral("shot ") + words[1]);
            }
        });
    };
    return deskling::runDesktopApplication(app, services, options);
}
