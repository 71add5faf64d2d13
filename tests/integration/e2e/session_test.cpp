// Who may connect to the built deskling-host, and what a connected device's input does.

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

#include "event_recorder.h"
#include "sharing_host_test.h"

namespace deskling::testing {
namespace {

using SessionTest = SharingHostTest;

std::pair<int, int> pointerOn(xcb_connection_t* connection, xcb_window_t root) {
    auto* reply = xcb_query_pointer_reply(connection, xcb_query_pointer(connection, root), nullptr);
    if (reply == nullptr) return {-1, -1};
    const std::pair<int, int> at{reply->root_x, reply->root_y};
    free(reply);
    return at;
}

TEST_F(SessionTest, AWrongCodeNeverConnectsAndTheRightOneStillDoes) {
    std::string wrong = code;
    wrong[0] = wrong[0] == 'A' ? 'B' : 'A';
    auto stranger =
        startDevice({"--code", wrong, "--host", "127.0.0.1", "--port", port, "--frames", "1"});
    EXPECT_EQ(stranger->wait(30), 3) << stranger->standardError();
    EXPECT_TRUE(eventsNamed(stranger->objects(), "hello").empty());

    auto phone = device({"--frames", "1"});
    EXPECT_EQ(phone->wait(30), 0) << phone->standardError();
}

TEST_F(SessionTest, ASecondDeviceIsTurnedAwayWhileTheFirstKeepsStreaming) {
    auto first = device({});
    ASSERT_TRUE(first->waitFor(isEvent("acknowledgement"), 20)) << first->standardError();

    auto second = device({"--frames", "1"});
    EXPECT_EQ(second->wait(30), 3) << second->standardError();
    EXPECT_TRUE(eventsNamed(second->objects(), "hello").empty());

    const std::size_t seen = first->objects().size();
    painter.fill(800, 100, 300, 300, 0x20A0A0);
    EXPECT_TRUE(first->waitFor(isEvent("frame"), 10, seen)) << "the first device stopped";
    EXPECT_TRUE(eventsNamed(first->objects(), "closed").empty());
    ASSERT_TRUE(first->signal(SIGINT));
    EXPECT_EQ(first->wait(10), 0) << first->standardError();
}

TEST_F(SessionTest, InputMovesTheRealPointerAndTypesIntoAnXClient) {
    EventRecorder recorder;  // a full-screen window with the keyboard focus
    ASSERT_TRUE(recorder.ok());
    painter.warpPointer(500, 500);
    // Mac key codes: 4 is H, 34 is I; with shift, H types a capital.
    const std::filesystem::path script = user.root() / "input.jsonl";
    std::ofstream(script)
        << R"({"action":"move","x":10,"y":5})"
           "\n"
        << R"({"action":"keyPress","x":0,"y":0,"keyCode":4})"
           "\n"
        << R"({"action":"keyPress","x":0,"y":0,"keyCode":34})"
           "\n"
        << R"({"action":"keyPress","x":0,"y":0,"keyCode":4,"modifiers":["shift"]})"
        << "\n";
    auto phone = device({"--input", script.string()});
    ASSERT_TRUE(
        host->waitFor([](const nlohmann::json& s) { return s["receivedInputCount"] == 4; }, 20))
        << phone->standardError();

    // A move of 10 x 5 moves the pointer by 1.7 times that.
    std::pair<int, int> at;
    for (int i = 0; i < 100; ++i) {
        at = pointerOn(recorder.connection(), recorder.root());
        if (at != std::pair{500, 500}) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(at, (std::pair{517, 509}));

    std::string typed;
    for (const auto& event : EventRecorder::withoutMotion(recorder.collectPresses(8, 5.0))) {
        if (event.type != XCB_KEY_PRESS) continue;
        const std::string text = recorder.text(event);
        if (text.size() == 1 && std::isalpha(static_cast<unsigned char>(text[0]))) typed += text;
    }
    EXPECT_EQ(typed, "hiH");

    ASSERT_TRUE(phone->signal(SIGINT));
    EXPECT_EQ(phone->wait(10), 0) << phone->standardError();
}

}  // namespace
}  // namespace deskling::testing
