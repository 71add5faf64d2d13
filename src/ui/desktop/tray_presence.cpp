#include "ui/desktop/tray_presence.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cstdlib>

namespace deskling::ui {

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString watcherPath = QStringLiteral("/StatusNotifierWatcher");
// A bus that does not answer must not hold up the start.
constexpr int busPatienceMs = 2000;
constexpr int xembedSettleMs = 500;

bool statusNotifierHostRegistered() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService).value()) {
        return false;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, watcherPath, QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, busPatienceMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
    return qvariant_cast<QDBusVariant>(reply.arguments().first()).variant().toBool();
}

struct X11 {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t selection = XCB_NONE;
};

xcb_atom_t intern(xcb_connection_t* connection, const QByteArray& name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.constData()),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
    std::free(reply);
    return atom;
}

// Qt's own connection to the X server, when the application runs on X11.
std::optional<X11> x11() {
    auto* native =
        qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!native || !native->connection()) return std::nullopt;
    X11 x;
    x.connection = native->connection();
    // The tray Qt docks into is the display's default screen's (":0.1" is screen 1).
    const QByteArray display = qgetenv("DISPLAY");
    const qsizetype dot = display.lastIndexOf('.');
    const int screenNumber = dot > display.lastIndexOf(':') ? display.mid(dot + 1).toInt() : 0;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x.connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem == 0) return std::nullopt;
    x.root = screens.data->root;
    x.selection = intern(x.connection, "_NET_SYSTEM_TRAY_S" + QByteArray::number(screenNumber));
    return x;
}

xcb_window_t selectionOwner(const X11& x) {
    xcb_get_selection_owner_reply_t* reply = xcb_get_selection_owner_reply(
        x.connection, xcb_get_selection_owner(x.connection, x.selection), nullptr);
    const xcb_window_t owner = reply ? reply->owner : XCB_NONE;
    std::free(reply);
    return owner;
}

}  // namespace

// Hears the X server tell that the tray selection changed owner.
class TrayPresence::XEmbedWatch final : public QAbstractNativeEventFilter {
public:
    XEmbedWatch(const X11& x, TrayPresence& presence) : presence_(presence) {
        const xcb_query_extension_reply_t* xfixes =
            xcb_get_extension_data(x.connection, &xcb_xfixes_id);
        if (!xfixes || !xfixes->present) return;
        firstEvent_ = xfixes->first_event;
        std::free(xcb_xfixes_query_version_reply(
            x.connection, xcb_xfixes_query_version(x.connection, 5, 0), nullptr));
        xcb_xfixes_select_selection_input(x.connection, x.root, x.selection,
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
        xcb_flush(x.connection);
        selection_ = x.selection;
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~XEmbedWatch() override {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeNativeEventFilter(this);
    }

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t" || selection_ == XCB_NONE) return false;
        auto* event = static_cast<xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != firstEvent_ + XCB_XFIXES_SELECTION_NOTIFY)
            return false;
        auto* notify = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
        if (notify->selection == selection_) {
            // A moment later, after this event has been handled: a tray takes the selection
            // first and sets up the window it embeds icons in after.
            QTimer::singleShot(xembedSettleMs, &presence_, [p = &presence_] { p->recheck(); });
        }
        return false;  // Qt's clipboard hears these too
    }

private:
    TrayPresence& presence_;
    uint8_t firstEvent_ = 0;
    xcb_atom_t selection_ = XCB_NONE;
};

TrayPresence::TrayPresence(QObject* parent) : QObject(parent) {}

TrayPresence::~TrayPresence() = default;

TrayPresence::Kind TrayPresence::now() const {
    if (statusNotifierHostRegistered()) return Kind::StatusNotifier;
    if (auto x = x11(); x && x->selection != XCB_NONE && selectionOwner(*x) != XCB_NONE) {
        return Kind::XEmbed;
    }
    return Kind::None;
}

std::optional<QColor> TrayPresence::xembedForeground() const {
    auto x = x11();
    if (!x) return std::nullopt;
    const xcb_window_t owner = selectionOwner(*x);
    const xcb_atom_t colours = intern(x->connection, "_NET_SYSTEM_TRAY_COLORS");
    if (owner == XCB_NONE || colours == XCB_NONE) return std::nullopt;
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        x->connection, xcb_get_property(x->connection, 0, owner, colours, XCB_ATOM_CARDINAL, 0, 12),
        nullptr);
    std::optional<QColor> foreground;
    // Foreground, error, warning, success; each red, green, blue from 0 to 65535.
    if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 12) {
        const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
        foreground =
            QColor::fromRgba64(static_cast<quint16>(values[0]), static_cast<quint16>(values[1]),
                               static_cast<quint16>(values[2]));
    }
    std::free(reply);
    return foreground;
}

void TrayPresence::watch() {
    watching_ = true;
    if (xembed_ == nullptr) {
        if (auto x = x11(); x && x->selection != XCB_NONE) {
            xembed_ = std::make_unique<XEmbedWatch>(*x, *this);
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            auto* names = new QDBusServiceWatcher(watcherService, bus,
                                                  QDBusServiceWatcher::WatchForRegistration, this);
            connect(names, &QDBusServiceWatcher::serviceRegistered, this, &TrayPresence::recheck);
            // A panel registers its host with the watcher after the watcher's name.
            bus.connect(QString(), watcherPath, watcherService,
                        QStringLiteral("StatusNotifierHostRegistered"), this, SLOT(recheck()));
        }
    }
    recheck();
}

void TrayPresence::recheck() {
    if (!watching_ || now() == Kind::None) return;
    watching_ = false;
    emit appeared();
}

}  // namespace deskling::ui
