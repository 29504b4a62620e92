// The window's fallbacks with a driver that refuses some requests: which requests are tried,
// which one the settings keep, what the log says, and that nothing else in the settings moves.
#include "host/window_request.hpp"

#include "core/settings.hpp"
#include "support/log_capture.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace kest {

// Found by the test framework through the type's namespace.
static void PrintTo(const WindowRequest& r, std::ostream* os) {
    *os << r.width << "x" << r.height << "@" << r.msaa_samples;
}

}  // namespace kest

namespace {

using kest::WindowRequest;
using Requests = std::vector<WindowRequest>;

// The whole record as the settings file holds it.
std::string settings_text(const kest::Settings& settings) {
    // Writes the settings to a temporary file and reads back the bytes, so two Settings compare
    // field by field without an equality operator.
    const kest::test::TempRoot root;
    const std::filesystem::path file = root.save() / "settings.json";
    EXPECT_TRUE(kest::save_settings(settings, file));
    return kest::test::read_bytes(file);
}

// saved is the starting width, height and sample count; refused decides which requests the fake
// opener rejects; tried is the exact order of requests the test expects.
struct FallbackCase {
    const char* name;
    WindowRequest saved;
    std::function<bool(const WindowRequest&)> refused;
    Requests tried;
    std::optional<WindowRequest> kept;  // none: every request was refused
};

// Prints only the case name in failure messages, in place of the fields.
void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class WindowFallbacks : public testing::TestWithParam<FallbackCase> {};

TEST_P(WindowFallbacks, TriesUntilOneOpensAndKeepsItsValues) {
    const FallbackCase& c = GetParam();
    kest::Settings settings;
    settings.window_width = c.saved.width;
    settings.window_height = c.saved.height;
    settings.msaa_samples = c.saved.msaa_samples;
    // Values of the player that no fallback may touch.
    settings.msaa_enabled = false;
    // These four fields and the MSAA switch above must come out unchanged whichever request opens.
    settings.render_resolution_percent = 150;
    settings.ui_language = "FR";
    settings.play_movies = false;
    settings.gameplay_visual.note_speed = 1.5f;
    // Copied before the window fields are changed, so the expected record differs from the
    // starting one only in width, height and sample count.
    kest::Settings expected = settings;
    // With no kept request, the expected record keeps the saved values: a start-up that fails
    // changes nothing.
    if (c.kept) {
        expected.window_width = c.kept->width;
        expected.window_height = c.kept->height;
        expected.msaa_samples = c.kept->msaa_samples;
    }

    Requests tried;
    const kest::test::LogCapture log;
    // The fake opener records each request and returns an empty string to open, or error text to
    // refuse; that text ends up in the log.
    const bool opened = kest::open_window_with_fallbacks(settings, [&](const WindowRequest& request) {
        tried.push_back(request);
        return c.refused(request) ? std::string("SDL_CreateWindow failed: refused") : std::string();
    });

    EXPECT_EQ(opened, c.kept.has_value());
    EXPECT_EQ(tried, c.tried);
    // Comparing the saved files also checks that no field outside the window values moved.
    EXPECT_EQ(settings_text(settings), settings_text(expected));
    // Every message goes to stderr; stdout stays empty.
    EXPECT_TRUE(log.out().empty()) << log.out();
    // One tagged line for each refusal with a fallback left, one when a fallback opened; when
    // every request is refused, the last refusal is the line start-up always failed with.
    const std::string err = log.err();
    std::size_t tagged = 0;
    // Counts each "[Kest Runtime] " tag in stderr, stepping one past each match so the same one is
    // never counted twice.
    for (std::size_t at = err.find("[Kest Runtime] "); at != std::string::npos; at = err.find("[Kest Runtime] ", at + 1)) {
        ++tagged;
    }
    if (!c.kept) {
        // For example EveryRequestRefused tries five requests: four tagged refusal lines, then the
        // fifth refusal's untagged text as the last line.
        EXPECT_EQ(tagged, c.tried.size() - 1) << err;
        EXPECT_TRUE(("\n" + err).ends_with("\nSDL_CreateWindow failed: refused\n")) << err;
    } else {
        // If the first request opens nothing is logged; otherwise one line per refusal plus one
        // for the success. SixteenRefusedKeepsFour tries three: two refusals plus one success
        // gives three.
        EXPECT_EQ(tagged, c.tried.size() == 1 ? 0 : c.tried.size()) << err;
    }
}

// Sample rules for the cases below: these refuse any multisampling, more than four samples, or a
// width above 4096.
bool any_multisampling(const WindowRequest& r) { return r.msaa_samples > 0; }
bool above_4_samples(const WindowRequest& r) { return r.msaa_samples > 4; }
bool wider_than_4k(const WindowRequest& r) { return r.width > 4096; }

// The order the cases require: at the saved size, the saved count, then each step of 8, 4, 2, 0
// below it; then 1280x720 from the saved count down again. In SizeRefusedKeepsTheMultisampling,
// 7680x4320 is refused at 4, 2 and 0, then 1280x720 opens at 4. When the saved size is already
// 1280x720, as in EveryRequestRefused, that descent is not run a second time.
INSTANTIATE_TEST_SUITE_P(
    Refusals, WindowFallbacks,
    testing::Values(
        FallbackCase{"SavedRequestOpens", {1000, 600, 4}, [](const WindowRequest&) { return false; },
                     {{1000, 600, 4}}, WindowRequest{1000, 600, 4}},
        FallbackCase{"SixteenRefusedKeepsEight", {1000, 600, 16},
                     [](const WindowRequest& r) { return r.msaa_samples > 8; }, {{1000, 600, 16}, {1000, 600, 8}},
                     WindowRequest{1000, 600, 8}},
        FallbackCase{"SixteenRefusedKeepsFour", {1000, 600, 16}, above_4_samples,
                     {{1000, 600, 16}, {1000, 600, 8}, {1000, 600, 4}}, WindowRequest{1000, 600, 4}},
        FallbackCase{"OnlyMultisamplingOffOpensAtTheSavedSize", {1000, 600, 16}, any_multisampling,
                     {{1000, 600, 16}, {1000, 600, 8}, {1000, 600, 4}, {1000, 600, 2}, {1000, 600, 0}},
                     WindowRequest{1000, 600, 0}},
        // Only the counts below the refused one are tried.
        FallbackCase{"SavedFourRefusedTriesTwoThenOff", {1000, 600, 4}, any_multisampling,
                     {{1000, 600, 4}, {1000, 600, 2}, {1000, 600, 0}}, WindowRequest{1000, 600, 0}},
        FallbackCase{"CountBetweenTheStepsDescendsFromBelowIt", {1000, 600, 6},
                     [](const WindowRequest& r) { return r.msaa_samples > 2; },
                     {{1000, 600, 6}, {1000, 600, 4}, {1000, 600, 2}}, WindowRequest{1000, 600, 2}},
        FallbackCase{"SizeRefusedKeepsTheMultisampling", {7680, 4320, 4}, wider_than_4k,
                     {{7680, 4320, 4}, {7680, 4320, 2}, {7680, 4320, 0}, {1280, 720, 4}}, WindowRequest{1280, 720, 4}},
        FallbackCase{"SizeRefusedDescendsAgainAtTheDefaultSize", {7680, 4320, 16},
                     [](const WindowRequest& r) { return above_4_samples(r) || wider_than_4k(r); },
                     {{7680, 4320, 16},
                      {7680, 4320, 8},
                      {7680, 4320, 4},
                      {7680, 4320, 2},
                      {7680, 4320, 0},
                      {1280, 720, 16},
                      {1280, 720, 8},
                      {1280, 720, 4}},
                     WindowRequest{1280, 720, 4}},
        FallbackCase{"BothRefused", {7680, 4320, 8},
                     [](const WindowRequest& r) { return any_multisampling(r) || wider_than_4k(r); },
                     {{7680, 4320, 8},
                      {7680, 4320, 4},
                      {7680, 4320, 2},
                      {7680, 4320, 0},
                      {1280, 720, 8},
                      {1280, 720, 4},
                      {1280, 720, 2},
                      {1280, 720, 0}},
                     WindowRequest{1280, 720, 0}},
        // The default size's descent is tried once, whatever the saved values.
        FallbackCase{"EveryRequestRefused", {1280, 720, 16}, [](const WindowRequest&) { return true; },
                     {{1280, 720, 16}, {1280, 720, 8}, {1280, 720, 4}, {1280, 720, 2}, {1280, 720, 0}}, std::nullopt},
        FallbackCase{"NothingToFallBackTo", {1280, 720, 0}, [](const WindowRequest&) { return true; },
                     {{1280, 720, 0}}, std::nullopt}),
    [](const testing::TestParamInfo<FallbackCase>& info) { return std::string(info.param.name); });

// Default settings start at 1280x720, as the log shows; refusing more than 2 samples gives three
// refusal lines from 16, then the success line at 2.
TEST(WindowFallbackLog, NamesTheRefusedRequestItsReasonAndWhatOpened) {
    kest::Settings settings;
    settings.msaa_samples = 16;
    const kest::test::LogCapture log;
    ASSERT_TRUE(kest::open_window_with_fallbacks(settings, [](const WindowRequest& request) {
        return request.msaa_samples > 2 ? std::string("SDL_CreateWindow failed: Couldn't find matching EGL config")
                                        : std::string();
    }));
    // Each refusal line names the failed request, the next one to try, and after a colon the
    // opener's error text; the last line states what the settings keep.
    EXPECT_EQ(log.err(),
              "[Kest Runtime] The window could not be opened at 1280x720 with 16x multisampling, trying 1280x720 "
              "with 8x multisampling: SDL_CreateWindow failed: Couldn't find matching EGL config\n"
              "[Kest Runtime] The window could not be opened at 1280x720 with 8x multisampling, trying 1280x720 "
              "with 4x multisampling: SDL_CreateWindow failed: Couldn't find matching EGL config\n"
              "[Kest Runtime] The window could not be opened at 1280x720 with 4x multisampling, trying 1280x720 "
              "with 2x multisampling: SDL_CreateWindow failed: Couldn't find matching EGL config\n"
              "[Kest Runtime] The window opened at 1280x720 with 2x multisampling; the settings keep these values\n");
}

// A count of 0 is written as "multisampling off"; once the saved size's descent reaches it, the
// next request is the default size with the saved 4 samples.
TEST(WindowFallbackLog, NamesMultisamplingOffAndTheDefaultSize) {
    kest::Settings settings;
    settings.window_width = 7680;
    settings.window_height = 4320;
    settings.msaa_samples = 4;
    const kest::test::LogCapture log;
    ASSERT_TRUE(kest::open_window_with_fallbacks(settings, [](const WindowRequest& request) {
        return request.width > 4096 ? std::string("SDL_CreateWindow failed: too large") : std::string();
    }));
    EXPECT_EQ(log.err(),
              "[Kest Runtime] The window could not be opened at 7680x4320 with 4x multisampling, trying 7680x4320 "
              "with 2x multisampling: SDL_CreateWindow failed: too large\n"
              "[Kest Runtime] The window could not be opened at 7680x4320 with 2x multisampling, trying 7680x4320 "
              "with multisampling off: SDL_CreateWindow failed: too large\n"
              "[Kest Runtime] The window could not be opened at 7680x4320 with multisampling off, trying 1280x720 "
              "with 4x multisampling: SDL_CreateWindow failed: too large\n"
              "[Kest Runtime] The window opened at 1280x720 with 4x multisampling; the settings keep these values\n");
}

}  // namespace
