// What the window offers beyond the pointer and the eye: copying what a person types on the
// device, the accessibility tree that screen readers read, and a QR that stays sharp at any
// scale. The tree is read in process through QAccessible: it is the tree Qt's AT-SPI bridge
// hands to the accessibility bus, without a bus and a screen reader's timing in the test.

#include <QAccessible>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <vector>

#include "window_fixture.h"

namespace deskling::testing {
namespace {

struct Node {
    QAccessible::Role role;
    QString name;
    QString description;
    QString objectName;
};

// The visible nodes of the window's accessibility tree, depth first.
std::vector<Node> visibleNodes(QQuickWindow* window) {
    std::vector<Node> nodes;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        if (!node || !node->isValid() || node->state().invisible) return;
        QObject* object = node->object();
        nodes.push_back({node->role(), node->text(QAccessible::Name),
                         node->text(QAccessible::Description),
                         object ? object->objectName() : QString()});
        for (int i = 0; i < node->childCount(); ++i) walk(node->child(i));
    };
    walk(QAccessible::queryAccessibleInterface(window));
    return nodes;
}

// Items build their accessible names only while accessibility is on, as a screen reader
// turns it on before the window is made.
class AccessibleWindowTest : public WindowTest {
public:
    void SetUp() override {
        QAccessible::setActive(true);
        WindowTest::SetUp();
    }
    void TearDown() override {
        WindowTest::TearDown();
        QAccessible::setActive(false);
    }
};

const Node* find(const std::vector<Node>& nodes, const QString& objectName) {
    for (const Node& node : nodes) {
        if (node.objectName == objectName) return &node;
    }
    return nullptr;
}

TEST_F(WindowTest, TheCopyButtonsPutTheCodeTheAddressesAndThePortOnTheClipboard) {
    share();
    QClipboard* clipboard = QGuiApplication::clipboard();
    const std::map<QString, QString> copies = {{"copyPairingCode", host->pairingCodeText()},
                                               {"manualConnectionCopy0", "studio.local"},
                                               {"manualConnectionCopy1", "192.168.1.20"},
                                               {"manualConnectionCopy3", "fd12:3456:789a::5"},
                                               {"manualConnectionCopy4", "52000"}};
    for (const auto& [button, expected] : copies) {
        clipboard->setText(QStringLiteral("something else"));
        activate(button.toLatin1().constData());
        EXPECT_EQ(clipboard->text(), expected) << button.toStdString();
        EXPECT_EQ(text(button.toLatin1().constData()), QStringLiteral("Copied"));
    }
    // The button says so for a moment, then is a copy button again.
    QTRY_COMPARE_WITH_TIMEOUT(text("copyPairingCode"), QStringLiteral("Copy"), 5000);
}

TEST_F(AccessibleWindowTest, EveryControlAndStateHasAnAccessibleNameAndRole) {
    share();
    input.allowed = false;
    input.problem = {"This X server has no XTEST extension.", false};
    host->refreshPermissions();
    settle();
    window()->resize(window()->width(), window()->maximumHeight());
    settle();
    const auto nodes = visibleNodes(window());
    if (qEnvironmentVariableIsSet("DESKLING_DUMP_TREE")) {
        for (const Node& n : nodes)
            std::cout << n.role << " [" << n.objectName.toStdString() << "] "
                      << n.name.toStdString() << " | " << n.description.toStdString() << "\n";
    }
    ASSERT_GT(nodes.size(), 20u) << "no accessibility tree";

    // Whatever can be operated says what it is.
    const std::vector<QAccessible::Role> controls = {QAccessible::Button, QAccessible::CheckBox,
                                                     QAccessible::Link, QAccessible::EditableText};
    int operable = 0;
    for (const Node& node : nodes) {
        if (std::find(controls.begin(), controls.end(), node.role) == controls.end()) continue;
        ++operable;
        EXPECT_FALSE(node.name.trimmed().isEmpty())
            << "role " << node.role << " " << node.objectName.toStdString();
    }
    EXPECT_GE(operable, 10);

    struct Expected {
        const char* objectName;
        QAccessible::Role role;
        QString name;
        QString description;  // empty: not checked
    };
    const std::vector<Expected> expected = {
        {"screenPermission", QAccessible::Grouping, "Screen sharing",
         "Available. Share your main display through X11"},
        {"inputPermission", QAccessible::Grouping, "Pointer and keyboard",
         "Not available. This X server has no XTEST extension."},
        {"inputPermissionState",
         QAccessible::StaticText,
         "This X server has no XTEST extension.",
         {}},
        {"connectionState", QAccessible::StaticText, "Waiting for a device", {}},
        {"pairingQR", QAccessible::Graphic, "Deskling pairing QR code", {}},
        {"pairingCode", QAccessible::StaticText, "Pairing code " + host->pairingCodeText(), {}},
        {"copyPairingCode", QAccessible::Button, "Copy pairing code", host->pairingCodeText()},
        {"manualConnection", QAccessible::Grouping, "Manual connection", {}},
        {"manualConnectionCopy1", QAccessible::Button, "Copy address 192.168.1.20", {}},
        {"manualConnectionCopy4", QAccessible::Button, "Copy port", "52000"},
        {"portField", QAccessible::EditableText, "Port", {}},
        {"mainButton", QAccessible::Button, "Stop sharing", {}},
        {"resetPairing", QAccessible::Button, "Reset pairing\u2026", {}},
    };
    for (const Expected& e : expected) {
        const Node* node = find(nodes, QString::fromLatin1(e.objectName));
        ASSERT_NE(node, nullptr) << e.objectName;
        EXPECT_EQ(node->role, e.role) << e.objectName;
        EXPECT_EQ(node->name, e.name) << e.objectName;
        if (!e.description.isEmpty()) {
            EXPECT_EQ(node->description.toStdString(), e.description.toStdString()) << e.objectName;
        }
    }
    EXPECT_EQ(find(nodes, QStringLiteral("inputPermissionRetry")), nullptr)
        << "no retry where it cannot help, not even for a screen reader";
    EXPECT_EQ(find(nodes, QStringLiteral("connectionDot")), nullptr) << "the words say it";
}

// Every module the same whole number of device pixels, whatever the scale (the test runs once
// as it is and once more under QT_SCALE_FACTOR=2), with screenshots of the window at that scale.
TEST_F(WindowTest, TheQrKeepsWholePixelModulesAtAnyScale) {
    share();
    window()->resize(window()->width(), window()->maximumHeight());
    settle();
    const qreal ratio = window()->effectiveDevicePixelRatio();
    const QString suffix = ratio > 1 ? QStringLiteral("@%1x").arg(ratio) : QString();
    screenshot(QStringLiteral("sharing-without-device") + suffix);

    QQuickItem* qr = item("pairingQRImage");
    ASSERT_NE(qr, nullptr);
    const QImage shot = window()->grabWindow();
    ASSERT_EQ(shot.width(), qRound(window()->width() * ratio));
    const QRectF scene = qr->mapRectToScene(QRectF(0, 0, qr->width(), qr->height()));
    const QRect frame = QRectF(scene.topLeft() * ratio, scene.size() * ratio).toAlignedRect();
    const QImage code = shot.copy(frame);

    // Dark runs along every row and column through the code: each a multiple of one module.
    const int columns = qr->property("image").value<QImage>().width();  // one pixel a module
    ASSERT_GT(columns, 20);
    const int module = int(std::floor(std::min(frame.width(), frame.height()) / double(columns)));
    ASSERT_GE(module, int(std::floor(qr->width() * ratio / columns)));
    std::map<int, int> runLengths;
    const auto dark = [&](int x, int y) { return qGray(code.pixel(x, y)) < 128; };
    for (int y = 0; y < code.height(); ++y) {
        for (int x = 0; x < code.width(); ++x) {
            const int grey = qGray(code.pixel(x, y));
            ASSERT_TRUE(grey < 10 || grey > 245) << "a blurred edge at " << x << "," << y;
        }
        int run = 0;
        for (int x = 0; x <= code.width(); ++x) {
            if (x < code.width() && dark(x, y)) {
                ++run;
            } else if (run > 0) {
                ++runLengths[run];
                run = 0;
            }
        }
    }
    for (const auto& [length, count] : runLengths) {
        EXPECT_EQ(length % module, 0) << length << " pixels (" << count << " runs), module "
                                      << module << " at ratio " << ratio;
    }
    std::cout << "QR: " << columns << " modules of " << module << " device pixels at ratio "
              << ratio << "\n";
}

}  // namespace
}  // namespace deskling::testing
