#include "input_script.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <QCoreApplication>

#include "line_reader.h"

namespace deskling::device {
namespace {

using namespace std::string_view_literals;

TEST(InputScriptTest, ReadsInputsPausesAndSkippedLines) {
    struct Case {
        std::string_view line;
        ScriptLine expected;
    };
    const std::vector<Case> cases = {
        {"", std::monostate{}},
        {"  \t\r", std::monostate{}},
        {"  # a comment", std::monostate{}},
        {R"({"action":"move","x":10,"y":20.5})",
         RemoteInput{RemoteInput::Action::move, 10, 20.5, {}, {}}},
        {R"({"action":"keyPress","x":0,"y":0,"keyCode":36,"modifiers":["command"]})",
         RemoteInput{RemoteInput::Action::keyPress, 0, 0, 36,
                     std::vector{KeyboardModifier::command}}},
        {R"({"sleep": 0.2})", Pause{0.2}},
        {R"({"sleep": 0})", Pause{0}},
        {R"( {"sleep":3} )", Pause{3}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(parseScriptLine(c.line), c.expected);
    }
}

TEST(InputScriptTest, RefusesLinesThatAreNeitherInputNorPause) {
    const std::string_view cases[] = {
        "move 10 20",
        R"([{"action":"move","x":1,"y":1}])",
        R"({"action":"fly","x":1,"y":1})",
        R"({"action":"move","x":1})",
        R"({"sleep": -1})",
        R"({"sleep": 4000})",
        R"({"sleep": "1"})",
        R"({"sleep": 1e999})",
        R"({"sleep": 1, "action":"move","x":1,"y":1})",
        "{\"action\":\"move\",\"x\":1,\"y\":1}\0"sv,
    };
    for (const auto line : cases) {
        SCOPED_TRACE(line);
        EXPECT_TRUE(std::holds_alternative<ScriptError>(parseScriptLine(line)));
    }
}

// A pipe read on the Qt event loop, as standard input is.
class LineReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(ends_), 0);
        reader = std::make_unique<LineReader>(ends_[0], true, 16);
        reader->onLine = [this](std::string line) { lines.push_back(std::move(line)); };
        reader->onEnd = [this] { ended = true; };
        reader->onLineTooLong = [this] { tooLong = true; };
        reader->start();
    }
    void TearDown() override {
        if (ends_[1] >= 0) ::close(ends_[1]);
    }

    void write(std::string_view text) {
        ASSERT_EQ(::write(ends_[1], text.data(), text.size()), ssize_t(text.size()));
        drain();
    }
    void closeWriter() {
        ::close(ends_[1]);
        ends_[1] = -1;
        drain();
    }
    static void drain() {
        for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    }

    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[1] = {name_};
    QCoreApplication application_{argc_, argv_};
    int ends_[2] = {-1, -1};

public:
    std::unique_ptr<LineReader> reader;
    std::vector<std::string> lines;
    bool ended = false;
    bool tooLong = false;
};

TEST_F(LineReaderTest, JoinsLinesSplitAcrossWritesAndKeepsAnUnfinishedLastLine) {
    write("one\ntw");
    EXPECT_EQ(lines, std::vector<std::string>{"one"});
    write("o\n\nthree");
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", ""}));
    EXPECT_FALSE(ended);
    closeWriter();
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "three"}));
    EXPECT_TRUE(ended);
}

TEST_F(LineReaderTest, StopsAtALineLongerThanTheLimit) {
    write("short\n0123456789");
    write("0123456789\nlater\n");
    EXPECT_TRUE(tooLong);
    EXPECT_EQ(lines, std::vector<std::string>{"short"});
}

TEST_F(LineReaderTest, ReadsNothingWhilePaused) {
    reader->setPaused(true);
    write("held\n");
    EXPECT_TRUE(lines.empty());
    reader->setPaused(false);
    drain();
    EXPECT_EQ(lines, std::vector<std::string>{"held"});
}

}  // namespace
}  // namespace deskling::device
