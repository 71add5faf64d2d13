#include <gtest/gtest.h>

#include "app/program_options.h"

namespace deskling {
namespace {

struct Accepted {
    std::vector<std::string> arguments;
    ProgramOptions expected;
};

TEST(ProgramOptions, ReadsEveryOptionInAnyOrder) {
    const auto options = [](auto change) {
        ProgramOptions o;
        change(o);
        return o;
    };
    const Accepted cases[] = {
        {{}, {}},
        {{"--headless"}, options([](auto& o) { o.headless = true; })},
        {{"--json", "--headless"}, options([](auto& o) { o.headless = o.json = true; })},
        {{"--headless", "--virtual-display", "800x600"}, options([](auto& o) {
             o.headless = true;
             o.virtualDisplay = DisplaySize{800, 600};
         })},
        {{"--virtual-display=1920X1080"}, options([](auto& o) {
             o.virtualDisplay = DisplaySize{1920, 1080};
         })},
        {{"--virtual-display", "64x8192"}, options([](auto& o) {
             o.virtualDisplay = DisplaySize{64, 8192};
         })},
        {{"--virtual-display", "640x480", "--virtual-display", "800x600"}, options([](auto& o) {
             o.virtualDisplay = DisplaySize{800, 600};
         })},
        {{"--reset-pairing"}, options([](auto& o) { o.resetPairing = true; })},
        {{"--show-pairing"}, options([](auto& o) { o.showPairing = true; })},
        {{"--headless", "--port", "52000"}, options([](auto& o) {
             o.headless = true;
             o.port = 52000;
         })},
        {{"--port=0", "--headless"}, options([](auto& o) {
             o.headless = true;
             o.port = 0;
         })},
        {{"--headless", "--port", "65535"}, options([](auto& o) {
             o.headless = true;
             o.port = 65535;
         })},
        {{"-h"}, options([](auto& o) { o.help = true; })},
        {{"--help", "--version"}, options([](auto& o) { o.help = o.version = true; })},
    };
    for (const auto& c : cases) {
        const auto parsed = parseProgramOptions(c.arguments);
        const auto* options = std::get_if<ProgramOptions>(&parsed);
        ASSERT_NE(options, nullptr) << ::testing::PrintToString(c.arguments) << ": "
                                    << std::get<OptionsError>(parsed).message;
        EXPECT_EQ(*options, c.expected) << ::testing::PrintToString(c.arguments);
    }
}

TEST(ProgramOptions, RefusesWithOneLineSayingWhat) {
    struct Refused {
        std::vector<std::string> arguments;
        std::string mentions;
    };
    const Refused cases[] = {
        {{"--bogus"}, "Unknown option \"--bogus\""},
        {{"-x"}, "Unknown option \"-x\""},
        {{"--headless=yes"}, "Unknown option"},
        {{"share"}, "Unexpected argument \"share\""},
        {{"--json"}, "--json goes with --headless"},
        {{"--virtual-display"}, "needs a size"},
        {{"--port", "52000"}, "--port goes with --headless"},
        {{"--headless", "--port"}, "--port wants a TCP port from 1 to 65535"},
        {{"--headless", "--port", "65536"}, "(not \"65536\")"},
        {{"--headless", "--port", "-1"}, "(not \"-1\")"},
        {{"--headless", "--port", "+80"}, "(not \"+80\")"},
        {{"--headless", "--port=http"}, "(not \"http\")"},
        {{"--headless", "--port="}, "(not \"\")"},
        {{"--headless", "--portal"}, "Unknown option \"--portal\""},
        {{"--virtual-display", "800"}, "(not \"800\")"},
        {{"--virtual-display", "800x"}, "WIDTHxHEIGHT"},
        {{"--virtual-display", "x600"}, "WIDTHxHEIGHT"},
        {{"--virtual-display", "800x600x24"}, "WIDTHxHEIGHT"},
        {{"--virtual-display", "-800x600"}, "WIDTHxHEIGHT"},
        {{"--virtual-display", "+800x600"}, "WIDTHxHEIGHT"},
        {{"--virtual-display", "800 x 600"}, "WIDTHxHEIGHT"},
        {{"--virtual-display", "63x600"}, "from 64 to 8192"},
        {{"--virtual-display", "800x8193"}, "from 64 to 8192"},
        {{"--virtual-display", "99999999999999999999x600"}, "WIDTHxHEIGHT"},
        {{"--virtual-display="}, "WIDTHxHEIGHT"},
        // What the user typed is echoed, but never a control character or an endless line.
        {{"--\x1b[2Jevil"}, "Unknown option \"--?[2Jevil\""},
        {{"--" + std::string(200, 'a')}, "aaa...\""},
    };
    for (const auto& c : cases) {
        const auto parsed = parseProgramOptions(c.arguments);
        const auto* error = std::get_if<OptionsError>(&parsed);
        ASSERT_NE(error, nullptr) << ::testing::PrintToString(c.arguments);
        EXPECT_NE(error->message.find(c.mentions), std::string::npos)
            << ::testing::PrintToString(c.arguments) << " -> " << error->message;
        EXPECT_EQ(error->message.find('\n'), std::string::npos) << error->message;
        EXPECT_LT(error->message.size(), 160u) << error->message;
    }
}

TEST(ProgramOptions, UsageNamesEveryOptionAndWhatNoOptionDoes) {
    for (bool withWindow : {true, false}) {
        const std::string text = usageText(withWindow);
        for (const char* option : {"--headless", "--json", "--virtual-display WxH",
                                   "--reset-pairing", "--help", "--version"}) {
            EXPECT_NE(text.find(option), std::string::npos) << option;
        }
        EXPECT_NE(text.find(withWindow ? "opens the tray menu" : "runs as --headless"),
                  std::string::npos);
    }
}

}  // namespace
}  // namespace deskling
