#include "app/desktop_choice.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

namespace deskling {
namespace {

using platform::SessionType;

struct ChoiceCase {
    const char* name;
    SessionType session;
    bool virtualDisplay;
    bool mutter;
    bool kwin;
    bool wlroots;
    bool portal;
    bool portalForced;
    std::optional<DesktopKind> expected;  // absent: refused with a sentence
    bool probesAsked;
};

class DesktopChoiceTest : public ::testing::TestWithParam<ChoiceCase> {};

TEST_P(DesktopChoiceTest, PicksTheBackendThatCanSeeTheScreen) {
    const ChoiceCase& c = GetParam();
    bool asked = false;
    DesktopProbes probes{[&] {
                             asked = true;
                             return c.mutter;
                         },
                         [&] {
                             asked = true;
                             return c.kwin;
                         },
                         [&] {
                             asked = true;
                             return c.wlroots;
                         },
                         [&] {
                             asked = true;
                             return c.portal;
                         },
                         // The preference is a file read, not a question to the compositor.
                         [&] { return c.portalForced; }};
    const auto choice = chooseDesktop(c.session, c.virtualDisplay, probes);
    if (c.expected) {
        ASSERT_TRUE(std::holds_alternative<DesktopKind>(choice));
        EXPECT_EQ(std::get<DesktopKind>(choice), *c.expected);
    } else {
        ASSERT_TRUE(std::holds_alternative<std::string>(choice));
        EXPECT_NE(std::get<std::string>(choice).find("--virtual-display"), std::string::npos);
    }
    // An X session never waits on a Wayland compositor's answer.
    EXPECT_EQ(asked, c.probesAsked);
}

INSTANTIATE_TEST_SUITE_P(
    Sessions, DesktopChoiceTest,
    ::testing::Values(
        // session, virtual display, mutter, kwin, wlroots, portal, portal forced
        ChoiceCase{"x11", SessionType::x11, false, true, true, true, true, false, DesktopKind::x11,
                   false},
        ChoiceCase{"unknown", SessionType::other, false, true, true, true, true, false,
                   DesktopKind::x11, false},
        ChoiceCase{"wayland_virtual", SessionType::wayland, true, true, true, true, true, true,
                   DesktopKind::x11, false},
        ChoiceCase{"gnome", SessionType::wayland, false, true, true, true, true, false,
                   DesktopKind::mutter, true},
        ChoiceCase{"kwin", SessionType::wayland, false, false, true, true, true, false,
                   DesktopKind::kwin, true},
        ChoiceCase{"sway", SessionType::wayland, false, false, false, true, true, false,
                   DesktopKind::wlroots, true},
        ChoiceCase{"portal", SessionType::wayland, false, false, false, false, true, false,
                   DesktopKind::portal, true},
        ChoiceCase{"portal_preferred_on_gnome", SessionType::wayland, false, true, true, true, true,
                   true, DesktopKind::portal, false},
        ChoiceCase{"portal_preferred_on_x11", SessionType::x11, false, true, true, true, true, true,
                   DesktopKind::portal, false},
        ChoiceCase{"other_compositor", SessionType::wayland, false, false, false, false, false,
                   false, std::nullopt, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace deskling
