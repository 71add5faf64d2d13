// What the window and the tray menu show in each state of the host, with a screenshot of
// the real window in each, and the QR in the screenshot read back.

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <functional>
#include <optional>
#include <vector>

#include "window_fixture.h"

namespace deskling::testing {
namespace {

struct MenuEntry {
    QString text;  // "-" for a separator; "{code}" stands for the pairing code
    bool enabled = true;
};

struct WindowState {
    const char* name;
    std::function<void(WindowTest&)> arrange;
    QString headline;
    bool pairingCard;
    QString pairingCaption;
    bool qr;
    bool manualConnection;
    std::optional<QString> inputLine;
    bool inputHelp;
    QString mainButton;
    bool mainButtonEnabled;
    std::vector<MenuEntry> menu;
};

const QString bigDesktop = QStringLiteral("Big desktop.\nSmall footprint.");
const QString inYourHands = QStringLiteral("Your computer,\nin your hands.");
const QString enterCode = QStringLiteral("ENTER THIS CODE ON YOUR IPHONE");
const QString connectedTo = QStringLiteral("CONNECTED TO KITCHEN IPAD");
const QString controlReady =
    QStringLiteral("Control ready \u2014 move a finger on the phone\u2019s trackpad");

std::vector<MenuEntry> offMenu(const QString& sharingButton, bool enabled) {
    return {{"Sharing is off", false}, {"-"}, {"Open Deskling Host"},
            {sharingButton, enabled},  {"-"}, {"Quit Deskling Host"}};
}
std::vector<MenuEntry> sharingMenu(const QString& status) {
    return {{status, false},
            {"Pairing code: {code}", false},
            {"-"},
            {"Open Deskling Host"},
            {"Stop sharing"},
            {"-"},
            {"Quit Deskling Host"}};
}

const std::vector<WindowState> states = {
    {"not-sharing",
     [](WindowTest&) {},
     bigDesktop,
     false,
     {},
     false,
     false,
     std::nullopt,
     false,
     "Start sharing",
     true,
     offMenu("Start sharing", true)},
    {"starting",
     [](WindowTest& t) {
         // The start waits for the displays, which the host's queue has not answered yet.
         t.host->start(true);
         QCoreApplication::processEvents();
     },
     bigDesktop,
     false,
     {},
     false,
     false,
     std::nullopt,
     false,
     "Starting\u2026",
     false,
     offMenu("Starting\u2026", false)},
    {"sharing-without-device", [](WindowTest& t) { t.share(); }, bigDesktop, true, enterCode, true,
     true, std::nullopt, false, "Stop sharing", true, sharingMenu("Ready for your iPhone")},
    {"listener-without-port", [](WindowTest& t) { t.share(std::nullopt); }, bigDesktop, true,
     enterCode, true, false, std::nullopt, false, "Stop sharing", true,
     sharingMenu("Ready for your iPhone")},
    {"connected-with-input",
     [](WindowTest& t) {
         t.share();
         t.connect();
     },
     inYourHands, true, connectedTo, false, true, controlReady, false, "Stop sharing", true,
     sharingMenu("Connected to Kitchen iPad")},
    {"connected-input-received",
     [](WindowTest& t) {
         t.share();
         t.sendInput(*t.connect());
     },
     inYourHands, true, connectedTo, false, true, "Receiving trackpad input from your device",
     false, "Stop sharing", true, sharingMenu("Connected to Kitchen iPad")},
    {"connected-without-input",
     [](WindowTest& t) {
         t.input.allowed = false;
         t.host->refreshPermissions();
         t.share();
         t.connect();
     },
     inYourHands, true, connectedTo, false, true,
     "Screen viewing works, but pointer control isn\u2019t available: This desktop "
     "doesn\u2019t let Deskling Host control the pointer and keys.",
     true, "Stop sharing", true, sharingMenu("Connected to Kitchen iPad")},
};

void PrintTo(const WindowState& state, std::ostream* out) { *out << state.name; }

class WindowStateTest : public WindowTest, public ::testing::WithParamInterface<WindowState> {};

std::vector<MenuEntry> entriesOf(QMenu& menu) {
    std::vector<MenuEntry> entries;
    for (QAction* action : menu.actions()) {
        // The menu keeps every entry and hides those the state has no use for.
        if (!action->isVisible()) continue;
        entries.push_back(
            {action->isSeparator() ? QStringLiteral("-") : action->text(), action->isEnabled()});
    }
    return entries;
}

// The first QR code zbarimg finds in the picture, or nothing.
std::optional<QString> decodeQR(const QString& path) {
    QProcess zbar;
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), path});
    if (!zbar.waitForFinished(60'000) || zbar.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

TEST_P(WindowStateTest, ShowsTheSectionsAndMenuOfTheState) {
    const WindowState& state = GetParam();
    state.arrange(*this);

    EXPECT_EQ(text("headline"), state.headline);
    EXPECT_EQ(item("connectionDot")->property("color").value<QColor>().name(),
              host->isConnected() ? QStringLiteral("#a6e38c") : QStringLiteral("#ffffff"));
    EXPECT_EQ(shown("pairingCard"), state.pairingCard);
    if (state.pairingCard) {
        EXPECT_EQ(text("pairingCaption"), state.pairingCaption);
        EXPECT_EQ(text("pairingCode"), host->pairingCodeText());
        EXPECT_FALSE(host->pairingCodeText().isEmpty());
        EXPECT_EQ(shown("qrBlock"), state.qr);
        EXPECT_EQ(shown("manualConnection"), state.manualConnection);
        if (state.manualConnection) {
            // The name, then IPv4 before IPv6 with loopback left out, then the port.
            const QStringList values = {"studio.local", "192.168.1.20", "10.0.0.7",
                                        "fd12:3456:789a::5", "52000"};
            for (int i = 0; i < values.size(); ++i) {
                const QByteArray name = "manualConnectionValue" + QByteArray::number(i);
                EXPECT_EQ(text(name.constData()), values[i]) << i;
                EXPECT_TRUE(shown(("manualConnectionCopy" + QByteArray::number(i)).constData()));
            }
            EXPECT_EQ(
                item(("manualConnectionValue" + QByteArray::number(values.size())).constData()),
                nullptr);
        }
    }
    EXPECT_EQ(shown("inputLine"), state.inputLine.has_value());
    if (state.inputLine) {
        EXPECT_EQ(text("inputLine"), *state.inputLine);
    }
    EXPECT_EQ(shown("inputPermissionRetry"), state.inputHelp);
    EXPECT_EQ(text("inputPermissionState"),
              state.inputHelp
                  ? QStringLiteral("This desktop doesn\u2019t let Deskling Host control "
                                   "the pointer and keys.")
                  : QStringLiteral("Available"));
    EXPECT_FALSE(shown("screenPermissionRetry"));
    EXPECT_EQ(text("screenPermissionState"), QStringLiteral("Available"));
    EXPECT_EQ(text("status"), host->statusText());
    EXPECT_EQ(text("mainButton"), state.mainButton);
    EXPECT_EQ(item("mainButton")->isEnabled(), state.mainButtonEnabled);
    EXPECT_EQ(shown("startingIndicator"), !state.mainButtonEnabled);

    const auto entries = entriesOf(*tray->menu());
    ASSERT_EQ(entries.size(), state.menu.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        QString expected = state.menu[i].text;
        expected.replace(QStringLiteral("{code}"), host->pairingCodeText());
        EXPECT_EQ(entries[i].text, expected) << i;
        EXPECT_EQ(entries[i].enabled, state.menu[i].enabled) << expected.toStdString();
    }
    EXPECT_EQ(tray->menu()->actions().last()->shortcut(), QKeySequence(QStringLiteral("Ctrl+Q")));

    const auto paths = screenshot(QString::fromLatin1(state.name));
    if (state.qr) {
        // The enlarged modules keep hard edges: nothing but black and white in the frame.
        QQuickItem* qr = item("pairingQRImage");
        ASSERT_EQ(QSizeF(qr->width(), qr->height()), QSizeF(171, 171));
        window()->resize(window()->width(), window()->maximumHeight());
        QCoreApplication::processEvents();
        const QImage shot = window()->grabWindow();
        const QRectF scene = qr->mapRectToScene(QRectF(0, 0, 171, 171));
        const qreal ratio = qreal(shot.width()) / window()->width();
        const QRect frame = QRectF(scene.topLeft() * ratio, scene.size() * ratio).toRect();
        ASSERT_TRUE(shot.rect().contains(frame));
        QSet<QRgb> colours;
        for (int y = frame.top(); y <= frame.bottom(); ++y) {
            for (int x = frame.left(); x <= frame.right(); ++x) colours.insert(shot.pixel(x, y));
        }
        EXPECT_EQ(colours, (QSet<QRgb>{qRgb(0, 0, 0), qRgb(255, 255, 255)}));

        if (QStandardPaths::findExecutable(QStringLiteral("zbarimg")).isEmpty()) {
            ADD_FAILURE() << "zbarimg (Debian's zbar-tools) is needed to read the QR back";
            return;
        }
        EXPECT_EQ(decodeQR(paths.front()), host->pairingQRPayloadText());
    }
}

INSTANTIATE_TEST_SUITE_P(States, WindowStateTest, ::testing::ValuesIn(states),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
}  // namespace deskling::testing
