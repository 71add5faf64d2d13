// The window in each language it ships in: every state screenshot, no text cut off or running
// past the window at the default size, and the host's joined sentences translated piece by
// piece.

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <functional>
#include <string>
#include <string_view>

#include "host/firewall_note.h"
#include "host/host_texts.h"
#include "platform/qt/shown_translation.h"
#include "ui/desktop/translation.h"
#include "window_fixture.h"

namespace deskling::testing {
namespace {

struct Language {
    const char* code;  // as in the screenshots' names
    QLocale locale;
};

struct Arrangement {
    const char* name;
    std::function<void(WindowTest&)> arrange;
};

const Arrangement arrangements[] = {
    {"not-sharing", [](WindowTest&) {}},
    {"starting",
     [](WindowTest& t) {
         t.host->start(true);
         QCoreApplication::processEvents();
     }},
    {"portal-dialog-ahead",
     [](WindowTest& t) {
         // As the desktop portal of Debian 12 says it, before its dialog.
         t.displays.notice =
             "Your desktop may now ask whether Deskling Host can share this screen and control "
             "the pointer and keys. If it does, choose the screen and allow it. This desktop "
             "cannot remember the choice, so it asks at every start.";
         t.host->start(true);
         QCoreApplication::processEvents();
     }},
    {"sharing", [](WindowTest& t) { t.share(); }},
    {"connected",
     [](WindowTest& t) {
         t.share();
         t.sendInput(*t.connect());
     }},
    {"connected-without-input",
     [](WindowTest& t) {
         t.input.allowed = false;
         t.host->refreshPermissions();
         t.share();
         t.connect();
     }},
    {"device-gone",
     [](WindowTest& t) {
         t.share();
         t.connect()->deliver({}, true);
         t.settle();
     }},
    {"port-in-use",
     [](WindowTest& t) {
         t.defaults->setValue(MacHost::portKey, 51793);
         t.host->start(true);
         t.settle();
         t.network.last().report(
             platform::ListenerState::failed,
             platform::NetworkError("Address in use", platform::NetworkError::Reason::portInUse));
         t.settle();
     }},
    {"login-item-not-found",
     [](WindowTest& t) {
         t.loginItem->status = 3;
         t.host->startup()->refresh();
         t.settle();
     }},
};

void PrintTo(const Language& language, std::ostream* out) { *out << language.code; }
void PrintTo(const Arrangement& arrangement, std::ostream* out) { *out << arrangement.name; }

class WindowLanguageTest : public WindowTest,
                           public ::testing::WithParamInterface<std::tuple<Language, Arrangement>> {
public:
    void SetUp() override {
        ui::installTranslation(*QCoreApplication::instance(), std::get<0>(GetParam()).locale);
        loginItem->status = 1;  // starting at login as it should, unless a state says otherwise
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        ui::installTranslation(*QCoreApplication::instance(), QLocale(QLocale::English));
    }
};

// Text items whose words do not fit: elided, taller or wider than their box, or reaching
// past the window's right edge. Items scrolled out of view count, hidden ones do not.
QStringList clippedTexts(QQuickItem* item, qreal windowWidth) {
    QStringList clipped;
    if (!item->isVisible() || item->opacity() == 0) return clipped;
    // QML components made of a Text (PlainText, …) are subclasses of it.
    if (item->inherits("QQuickText") || item->inherits("QQuickTextEdit") ||
        item->inherits("QQuickTextInput")) {
        const QString text = item->property("text").toString();
        const qreal contentWidth = item->property("contentWidth").toReal();
        const qreal contentHeight = item->property("contentHeight").toReal();
        const QRectF inWindow = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        if (!text.isEmpty() &&
            (item->property("truncated").toBool() || contentWidth > item->width() + 1 ||
             contentHeight > item->height() + 1 || inWindow.right() > windowWidth + 1)) {
            clipped << QStringLiteral("\u201c%1\u201d (%2 \u00d7 %3 in %4 \u00d7 %5)")
                           .arg(text)
                           .arg(contentWidth)
                           .arg(contentHeight)
                           .arg(item->width())
                           .arg(item->height());
        }
    }
    for (QQuickItem* child : item->childItems()) clipped << clippedTexts(child, windowWidth);
    return clipped;
}

TEST_P(WindowLanguageTest, EveryStateFitsTheWindowAndIsScreenshot) {
    const auto& [language, arrangement] = GetParam();
    arrangement.arrange(*this);
    // Layouts settle their sizes when the scene is drawn.
    (void)window()->grabWindow();
    QCoreApplication::processEvents();

    const QStringList clipped = clippedTexts(window()->contentItem(), window()->width());
    EXPECT_TRUE(clipped.isEmpty()) << clipped.join(QLatin1Char('\n')).toStdString();
    screenshot(
        QStringLiteral("%1-%2").arg(QLatin1String(language.code), QLatin1String(arrangement.name)));
    if (std::string_view(arrangement.name) == "sharing") {
        // The tray's menu as a panel would open it.
        QMenu* menu = tray->menu();
        menu->ensurePolished();
        menu->adjustSize();
        const QString path = QStringLiteral(DESKLING_UI_ARTIFACTS "/tray-menu-%1.png")
                                 .arg(QLatin1String(language.code));
        EXPECT_TRUE(menu->grab().save(path)) << path.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WindowLanguageTest,
    ::testing::Combine(::testing::Values(Language{"en", QLocale(QLocale::English)},
                                         Language{"de", QLocale(QLocale::German)}),
                       ::testing::ValuesIn(arrangements)),
    [](const auto& info) {
        std::string name =
            std::string(std::get<0>(info.param).code) + "_" + std::get<1>(info.param).name;
        for (char& c : name)
            if (c == '-') c = '_';
        return name;
    });

class GermanWindowTest : public WindowTest {
public:
    void SetUp() override {
        ASSERT_TRUE(
            ui::installTranslation(*QCoreApplication::instance(), QLocale(QLocale::German)));
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        ui::installTranslation(*QCoreApplication::instance(), QLocale(QLocale::English));
    }
};

TEST_F(GermanWindowTest, TheWindowTrayAndTheHostsSentencesSpeakGerman) {
    share();
    connect()->deliver({}, true);
    settle();
    EXPECT_EQ(text("headline"), QStringLiteral("Gro\u00dfer Desktop.\nKleiner Fu\u00dfabdruck."));
    EXPECT_EQ(text("mainButton"), QStringLiteral("Freigabe beenden"));
    // The host's reason and its suffix, each translated; the host itself still speaks English.
    EXPECT_EQ(text("status").toStdString(),
              "Das andere Ger\u00e4t hat die Verbindung getrennt. Bereit f\u00fcr eine neue "
              "Verbindung.");
    EXPECT_EQ(host->status(), "The other device disconnected. Ready for another connection.");
    QStringList menu;
    for (QAction* action : tray->menu()->actions()) {
        if (action->isVisible() && !action->isSeparator()) menu << action->text();
    }
    EXPECT_EQ(menu.first(), QStringLiteral("Bereit f\u00fcr Ihr iPhone"));
    EXPECT_EQ(menu.last(), QStringLiteral("Deskling Host beenden"));
}

TEST_F(GermanWindowTest, JoinedSentencesAreTranslatedPieceByPieceAndTheRestKeptAsItIs) {
    const struct {
        std::string english;
        QString german;
    } cases[] = {
        // A marked prefix, then a sentence with a number in it.
        {std::string(HostText::sharingFailedPrefix) + HostText::portInUse(51793),
         QStringLiteral("Die Freigabe konnte nicht starten: Port 51793 wird von einem anderen "
                        "Programm verwendet. W\u00e4hlen Sie einen anderen Port oder 0, damit das "
                        "System einen w\u00e4hlt.")},
        // A numbered prefix, then a message from the system no translation knows.
        {HostText::portFailedPrefix(80) + "Permission denied",
         QStringLiteral("Auf Port 80 kann nicht gewartet werden: Permission denied")},
        // A reason no translation knows before the marked suffix.
        {"Kaboom. Ready for another connection.",
         QStringLiteral("Kaboom. Bereit f\u00fcr eine neue Verbindung.")},
        {"Nothing marked at all: 42.", QStringLiteral("Nothing marked at all: 42.")},
        {"", QString()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::translatedShownText(c.english).toStdString(), c.german.toStdString());
    }

    // The firewall's note: every piece translated, the command left exactly as it is.
    const auto translate = [](const char* sentence) {
        return QCoreApplication::translate(platform::shownTextContext, sentence).toStdString();
    };
    platform::FirewallFinding finding;
    finding.firewall = platform::FirewallFinding::Firewall::ufw;
    finding.certain = true;
    EXPECT_EQ(firewallNote(finding, 52000, true, translate),
              "Die Firewall (ufw) blockiert Port 52000, daher k\u00f6nnen sich keine Ger\u00e4te "
              "verbinden. Um sie zuzulassen, \u00f6ffnen Sie ihn mit: sudo ufw allow 52000/tcp");
    EXPECT_EQ(firewallNote(finding, 52000, true),
              "The firewall (ufw) blocks port 52000, so devices can\u2019t connect. To let them "
              "in, open it with: sudo ufw allow 52000/tcp");
}

}  // namespace
}  // namespace deskling::testing
