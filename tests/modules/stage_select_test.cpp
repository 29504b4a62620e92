/*
 * Tests the stage-select screen end to end: which entries each tab lists, how rows scroll, how
 * keyboard, mouse, wheel and controller input move the cursor and tabs, how a chosen stage starts
 * through a movie, the loading screen or the practice panel, and how menu music, preview excerpts,
 * preview images, rank stamps and paced text textures behave. RecordingAudio turns every audio
 * request into a text line that tests read with take(). The screen owns an AudioProxy that
 * forwards to a recorder the fixture holds, so the record survives the screen being destroyed. The
 * StageSelectScreen fixture writes game data into the harness's temporary root first; start() then
 * has the harness build the screen through its factory and drops the start-up calls. Tests drive
 * frames with key presses, pointer events and timed runs, then check the screen's public fields
 * and the recorded calls.
 */
#include "modules/stage_select_module.hpp"

#include "core/language.hpp"
#include "import/interface_atlases.hpp"
#include "core/localize.hpp"
#include "modules/loading_module.hpp"
#include "modules/main_menu_module.hpp"
#include "modules/movie_module.hpp"
#include "modules/stage_preview_images.hpp"
#include "modules/stage_select_data_files.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_module.hpp"
#include "support/chc_builder.hpp"
#include "support/log_capture.hpp"
#include "support/run_program.hpp"
#include "support/render_fixture.hpp"
#include "support/screen_harness.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace kest::modules {
namespace {

namespace fs = std::filesystem;
using gamedata::PlayableStageEntry;
using test::ScreenHarness;

// The audio service as a list of what the screen asked for. Cues in `bank` exist; a cue is
// decoded once it is preloaded, unless `decode_instantly` is off (then `decoded` decides).
class RecordingAudio final : public StageSelectAudio {
public:
    // Records the folder's last path part, e.g. "load MAINMENU", and reports load_ok; the bank set
    // is left alone because it starts out holding the menu cues already.
    bool load_audio_bank(const fs::path& folder) override {
        calls.push_back("load " + folder.filename().string());
        return load_ok;
    }
    // Records "add <folder> '<prefix>'" and, when add_ok holds, puts every stage cue into the bank
    // behind the prefix, so with prefix "P" has_cue("PSEC1") becomes true. With add_ok off the
    // attempt is still recorded but nothing is added, which lets a test count failed attempts.
    bool add_audio_bank(const fs::path& folder, std::string_view prefix) override {
        calls.push_back("add " + folder.filename().string() + " '" + std::string(prefix) + "'");
        if (!add_ok) return false;
        for (const std::string& cue : stage_cues) bank.insert(std::string(prefix) + cue);
        return add_ok;
    }
    // Always reports a loaded bank, so only a cue's presence in `bank` decides whether the screen
    // plays it.
    bool bank_loaded() const override { return true; }
    bool has_cue(std::string_view name) const override { return bank.count(std::string(name)) != 0; }
    // Each request is recorded and reported as started; with decode_instantly on, the cue counts
    // as preloaded at once, so an excerpt can play in the same update that asked for it.
    bool preload_cue_async(std::string_view name) override {
        calls.push_back("preload " + std::string(name));
        if (decode_instantly) decoded.insert(std::string(name));
        return true;
    }
    bool is_cue_preloaded(std::string_view name) const override { return decoded.count(std::string(name)) != 0; }
    // Handles are one-based positions in `names`: the first claim returns 1 and the third returns
    // 3, so 0 never names a channel. The length argument is ignored, and the claim is not logged;
    // tests read the claim order from `names`.
    AudioChannelHandle claim_channel(std::string_view name, float) override {
        names.emplace_back(name);
        return names.size();
    }
    // Releasing only records the call; the handle keeps its name, so later log lines can still say
    // which channel it was.
    void release_channel(AudioChannelHandle handle) override { calls.push_back("release " + name_of(handle)); }
    // Any handle ever claimed stays valid, released or not; 0 and numbers past the last claim do
    // not.
    bool channel_valid(AudioChannelHandle handle) override { return handle != 0 && handle <= names.size(); }
    bool channel_playing(AudioChannelHandle handle) override { return playing.count(handle) != 0; }
    // Stopping clears the playing mark, so channel_playing turns false, and logs the stop.
    void stop_channel(AudioChannelHandle handle) override {
        playing.erase(handle);
        calls.push_back("stop " + name_of(handle));
    }
    // The log line adds " loop" only for looping play, " end N" only when end_frame is zero or
    // more, and " fade N" only when fade_in is positive. The menu music therefore reads "play
    // Stage Select BGM BGM_B2 loop", while an excerpt line carries both end and fade figures.
    bool play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop, std::int64_t end_frame,
                      std::int64_t fade_in) override {
        playing.insert(handle);
        calls.push_back("play " + name_of(handle) + " " + std::string(cue) + (loop ? " loop" : "") +
                        (end_frame >= 0 ? " end " + std::to_string(end_frame) : "") +
                        (fade_in > 0 ? " fade " + std::to_string(fade_in) : ""));
        return true;
    }
    // Gains are printed to two decimals, so gain 0.25 over 9600 frames becomes "gains Stage Select
    // BGM 0.25 over 9600"; tests match these strings exactly.
    void set_channel_gains(AudioChannelHandle handle, float gain, std::int64_t frames) override {
        char text[64];
        std::snprintf(text, sizeof text, " %.2f over %lld", gain, static_cast<long long>(frames));
        calls.push_back("gains " + name_of(handle) + text);
    }

    // Maps a handle back to the name it was claimed with; 0 or a handle never claimed gives
    // "none".
    std::string name_of(AudioChannelHandle handle) const {
        return handle != 0 && handle <= names.size() ? names[handle - 1] : "none";
    }
    // The calls since the last take, and forgets them.
    std::vector<std::string> take() { return std::exchange(calls, {}); }

    // Every recorded request, in order, since the last take().
    std::vector<std::string> calls;
    // Channel names in claim order; handle h is names[h - 1].
    std::vector<std::string> names;
    // The cues has_cue answers true for. It starts with the four menu cues, and tests erase from
    // it to model a missing cue.
    std::set<std::string> bank{"BGM_B2", "SELECT", "OK", "CANCEL"};
    // The names add_audio_bank puts into the bank behind each prefix.
    std::vector<std::string> stage_cues{"SEC1", "AUDIO_2", "SEC3", "AUDIO_4"};
    // The cues is_cue_preloaded reports as ready.
    std::set<std::string> decoded;
    // Handles between a play and a stop.
    std::set<AudioChannelHandle> playing;
    // When off, a preload never completes unless a test fills `decoded` itself.
    bool decode_instantly = true;
    bool load_ok = true;
    // Turned off, a stage bank fails to add; tests use this to check the screen does not retry.
    bool add_ok = true;
};

// What the screen owns: it forwards to a recorder the test keeps, so the record outlives the
// screen (a stage start or cancel destroys it).
class AudioProxy final : public StageSelectAudio {
public:
    // Keeps a reference only. The fixture's `recorders` list owns every recorder for the whole
    // test, long after the screen and this proxy are gone.
    explicit AudioProxy(RecordingAudio& target) : t_(target) {}
    bool load_audio_bank(const fs::path& folder) override { return t_.load_audio_bank(folder); }
    bool add_audio_bank(const fs::path& folder, std::string_view prefix) override { return t_.add_audio_bank(folder, prefix); }
    bool bank_loaded() const override { return t_.bank_loaded(); }
    bool has_cue(std::string_view name) const override { return t_.has_cue(name); }
    bool preload_cue_async(std::string_view name) override { return t_.preload_cue_async(name); }
    bool is_cue_preloaded(std::string_view name) const override { return t_.is_cue_preloaded(name); }
    AudioChannelHandle claim_channel(std::string_view name, float seconds) override {
        return t_.claim_channel(name, seconds);
    }
    void release_channel(AudioChannelHandle handle) override { t_.release_channel(handle); }
    bool channel_valid(AudioChannelHandle handle) override { return t_.channel_valid(handle); }
    bool channel_playing(AudioChannelHandle handle) override { return t_.channel_playing(handle); }
    void stop_channel(AudioChannelHandle handle) override { t_.stop_channel(handle); }
    bool play_subsong(AudioChannelHandle handle, std::string_view cue, bool loop, std::int64_t end_frame,
                      std::int64_t fade_in) override {
        return t_.play_subsong(handle, cue, loop, end_frame, fade_in);
    }
    void set_channel_gains(AudioChannelHandle handle, float gain, std::int64_t frames) override {
        t_.set_channel_gains(handle, gain, frames);
    }

private:
    RecordingAudio& t_;
};

// Exact whole-line match against the recorded calls; a line that only begins with `call` does not
// count.
bool contains(const std::vector<std::string>& calls, const std::string& call) {
    return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// One call per line, so failure messages show the whole record readably.
std::string joined(const std::vector<std::string>& calls) {
    std::string out;
    for (const auto& call : calls) out += call + "\n";
    return out;
}

// Six sections: Intro, Charge, Attack, Guard, Harmony, End; cues AUDIO_0, SEC1, AUDIO_2, ...
ChartData six_section_chart() { return test::make_test_chart(6, 1, 1); }

// Album pages come in pairs: PAGE_MOD gives a page's module type and PAGE_ARG its arguments, with
// -n the stage number the tests expect and -c the chart name. Stage 1 sits on three pages whose
// charts end _E, _N and _H, which the tests below list on the Easy, Normal and Master tabs.
constexpr const char* standard_album =
    "PAGE_MOD 10 MODULE_TYPE_TUTORIAL\nPAGE_ARG 10 0 -n 0 -c ST00A\n"
    "PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 1 -c ST01_E\n"
    "PAGE_MOD 21 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 21 0 -n 1 -c ST01_N\n"
    "PAGE_MOD 22 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 22 0 -n 1 -c ST01_H\n"
    "PAGE_MOD 30 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 30 0 -n 2 -c ST02_N\n"
    "PAGE_MOD 40 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 40 0 -n 3 -c ST03_N\n"  // no chart: not listed
    "PAGE_MOD 50 MODULE_TYPE_MULTI_PLYR_GAME\nPAGE_ARG 50 0 -n 2 -y 2 -c ST02_M\n";

// Every screen the harness builds comes from the factory in `harness`, which reads tab_ and
// practice_ at build time. Tests that swap in a fresh screen through pending_module call
// recorded_screen themselves, so that `audio` still points at the newest screen's recorder.
class StageSelectScreen : public ::testing::Test {
protected:
    // Writes the standard tree: a tutorial, stage 1 in three difficulties, stage 2 Normal and
    // Multi, an album page for stage 3 without its chart, the menu bank and stage 1's bank.
    void standard_data() {
        // The region must be written before start(); EmptyListsSayWhy shows that writing it
        // afterwards leaves the screen without game data.
        harness.data.region();
        harness.data.album(standard_album);
        // One six-section chart is written under every chart name below, so each listed stage has
        // the same sections to practise.
        const ChartData chart = six_section_chart();
        harness.data.chart(0, "ST00A", chart);
        for (const char* name : {"ST01_E", "ST01_N", "ST01_H"}) harness.data.chart(1, name, chart);
        harness.data.chart(2, "ST02_N", chart);
        harness.data.chart(2, "ST02_M", chart);
        // The menu bank's cues match RecordingAudio's default bank, so the real-audio test finds
        // the same cues the recorder reports.
        harness.data.audio_bank("SOUND/AUDIO/MAINMENU", {"BGM_B2", "SELECT", "OK", "CANCEL"});
        // Only stage 1 gets a music folder; StagesWithoutMusicPlayNoExcerpt relies on stage 2
        // having none.
        harness.data.audio_bank("STAGE01/AUDIO/PS2/ST01", {"SEC1", "AUDIO_2", "SEC3", "AUDIO_4"});
        // With movies off, confirming a stage goes straight to the loading screen; the movie test
        // writes no settings file and gets the movie instead.
        harness.root.write("Save/settings.json", R"({"play_movies": false})");
    }
    // The factory reads tab_ and practice_, so they must be set before harness.start() builds the
    // screen. take() then drops the start-up calls, so later checks see only what the test itself
    // caused.
    void start(int tab = 1, int practice = 0) {
        tab_ = tab;
        practice_ = practice;
        ASSERT_TRUE(harness.start()) << harness.start_errors;
        ASSERT_NE(screen(), nullptr);
        audio->take();
    }
    // Null once the current module is something else, such as the loading screen after a stage is
    // chosen.
    StageSelectModule* screen() const { return harness.current<StageSelectModule>(); }
    // One frame per key, so each press is handled before the next one arrives.
    void keys(std::initializer_list<SDL_Keycode> sequence) {
        for (const SDL_Keycode key : sequence) {
            harness.press(key);
            harness.frame();
        }
    }
    // Tutorials (mode 0) become -1, because their stage numbers are not what the tests compare.
    std::vector<int> stage_numbers() const {
        std::vector<int> out;
        for (const auto& entry : screen()->entries) out.push_back(entry.mode == 0 ? -1 : entry.stage_number);
        return out;
    }
    // The centre of a drawn rectangle.
    static std::pair<float, float> centre(const Rect& r) { return {r.x + r.w / 2.0f, r.y + r.h / 2.0f}; }

    // A fresh recorder for each screen, so calls from an earlier screen never mix with the new
    // one's; older recorders stay alive in `recorders` for any proxy that still points at them.
    std::unique_ptr<StageSelectModule> recorded_screen(int tab, int practice) {
        recorders.push_back(std::make_unique<RecordingAudio>());
        audio = recorders.back().get();
        return std::make_unique<StageSelectModule>(tab, practice, std::make_unique<AudioProxy>(*audio));
    }

    int tab_ = 1;
    int practice_ = 0;
    // Declared before `harness`, so the recorders are destroyed after it and after any screen it
    // still holds.
    std::vector<std::unique_ptr<RecordingAudio>> recorders;
    RecordingAudio* audio = nullptr;  // the newest screen's
    // When set, the factory uses the two-argument constructor, which leaves the screen on its
    // default audio service instead of a recorder.
    bool use_real_audio = false;
    // The request is ignored: every screen the harness asks for is a stage select on tab_ with
    // practice_.
    ScreenHarness harness{[this](const ScreenRequest&) -> std::unique_ptr<KestModule> {
        if (use_real_audio) return std::make_unique<StageSelectModule>(tab_, practice_);
        return recorded_screen(tab_, practice_);
    }};
};

TEST(StageSelectTabs, MembershipByModeDifficultyAndEdition) {
    // The defaults build an album stage 1 on platform 0 without handheld visuals; each case
    // changes only what it tests.
    auto entry = [](int mode, const char* chart, int stage = 1, bool extra = false, int platform = 0,
                    bool portable = false) {
        PlayableStageEntry e;
        e.mode = mode;
        e.chart = std::string("STAGE/CHARTS/") + chart + ".json";
        e.stage_number = stage;
        e.not_in_album = extra;
        e.platform = platform;
        e.portable_visuals = portable;
        return e;
    };
    // Each case gives the four tabs the entry should appear on, in tab order (Easy, Normal,
    // Master, Multi, as the key tests page through them), and the difficulty index it maps to.
    const struct {
        const char* name;
        PlayableStageEntry entry;
        std::array<bool, 4> tabs;
        int difficulty;
    } cases[] = {
        {"tutorial", entry(0, "ST00A", 0), {true, true, false, false}, 1},
        {"handheld tutorial", entry(0, "ST00A", 0, false, 1), {false, false, false, false}, 1},
        {"tutorial with handheld visuals", entry(0, "ST00A", 0, false, 0, true), {false, false, false, false}, 1},
        {"easy", entry(1, "ST01_E"), {true, false, false, false}, 0},
        {"normal", entry(1, "ST01_N"), {false, true, false, false}, 1},
        {"master", entry(1, "ST01_H"), {false, false, true, false}, 2},
        {"multi", entry(2, "ST02_M", 2), {false, false, false, true}, 1},
        {"handheld-only stage 11", entry(1, "ST11_N", 11, true, 1, true), {false, true, false, false}, 1},
        {"handheld-only stage 12", entry(1, "ST12_H", 12, true, 1, true), {false, false, true, false}, 2},
        {"bonus-disc stage", entry(1, "ST20_N", 20, true), {false, false, false, false}, 1},
        {"multi outside the album", entry(2, "ST11_M", 11, true), {false, false, false, false}, 1},
    };
    // The table shows tutorials on tabs 0 and 1 with difficulty 1, charts ending _E, _N and _H
    // going to tabs 0, 1 and 2, and handheld-only stages 11 and 12 listed despite not_in_album.
    // Stage 20 and an out-of-album multi stage appear on no tab.
    for (const auto& c : cases) {
        // Every entry is checked against all four tabs, so a case fails on an extra tab as well as
        // on a missing one.
        for (int tab = 0; tab < 4; ++tab) EXPECT_EQ(matches_tab(c.entry, tab), c.tabs[tab]) << c.name << " tab " << tab;
        EXPECT_EQ(difficulty_index(c.entry), c.difficulty) << c.name;
    }
}

// Seven rows show at a time. The cursor walked down a list of eight scrolls it by one only on
// its seventh move; a cursor above the top pulls the top up to it.
TEST(StageSelectRows, TheListScrollsJustEnoughToShowTheCursor) {
    // clamp_scroll reads only the entry count, so eight default-built entries are enough.
    StageSelectModule s(1, 0);
    s.entries.resize(8);
    // Rows 0 to 6 fit on the first page of seven with top 0; row 7 needs top 1, the first top that
    // shows rows 1 through 7.
    for (int row = 0; row < 8; ++row) {
        s.cursor = row;
        s.clamp_scroll();
        EXPECT_EQ(s.scroll_top, row < 7 ? 0 : 1) << "cursor " << row;
    }
    // The loop left the top at 1. Cursor 1 is the visible top row, so nothing moves.
    s.cursor = 1;
    s.clamp_scroll();
    EXPECT_EQ(s.scroll_top, 1) << "the cursor on the top row";
    // Cursor 0 is above the top, so the top follows it to 0.
    s.cursor = 0;
    s.clamp_scroll();
    EXPECT_EQ(s.scroll_top, 0);
    // A top past the last full page comes back to it.
    s.cursor = 7;
    // With eight entries the last full page starts at 8 - 7 = 1, so a top of 5 is pulled back to
    // 1, although cursor 7 was visible either way.
    s.scroll_top = 5;
    s.clamp_scroll();
    EXPECT_EQ(s.scroll_top, 1);
    // Seven entries or fewer never scroll.
    s.entries.resize(7);
    // Seven entries fill exactly one page, so the top drops from 1 back to 0.
    s.cursor = 6;
    s.scroll_top = 1;
    s.clamp_scroll();
    EXPECT_EQ(s.scroll_top, 0);
}

// A tutorial is listed once per chart (the first one found), tutorials first; stages are
// never merged, and each tab's tutorials get that tab's variant.
TEST(StageSelectRows, TutorialsAreListedOncePerChartAndFirst) {
    // Entries carry only a mode, a chart and a stage number; tutorials are told apart by chart
    // path.
    auto entry = [](int mode, const char* chart, int stage) {
        PlayableStageEntry e;
        e.mode = mode;
        e.chart = std::string("STAGE/CHARTS/") + chart + ".json";
        e.stage_number = stage;
        return e;
    };
    StageSelectModule s(1, 0);
    // On tab 1, the two ST00A tutorials (100 and 101) collapse to the first found, 100, and ST00B
    // stays as 102. Both ST01_N stages stay, even though they share a chart, and ST03_H is a
    // Master chart and drops out. Tutorials go first and stages keep their order: 100, 102, 1, 2.
    s.all_entries = {entry(1, "ST01_N", 1), entry(0, "ST00A", 100), entry(1, "ST01_N", 2),
                     entry(0, "ST00A", 101),  entry(0, "ST00B", 102), entry(1, "ST03_H", 3)};
    s.tab = 1;
    s.filter_list();
    std::vector<int> stages;
    for (const auto& e : s.entries) stages.push_back(e.stage_number);
    EXPECT_EQ(stages, (std::vector<int>{100, 102, 1, 2}));
    EXPECT_EQ(s.entries[0].tutorial_variant, 1);
    // filter_list resizes the row rectangles to one per listed entry.
    EXPECT_EQ(s.row_rects.size(), 4u);
    // On Easy only the two tutorials remain, since neither stage chart is an Easy one.
    s.tab = 0;
    s.filter_list();
    ASSERT_EQ(s.entries.size(), 2u);
    EXPECT_EQ(s.entries[0].tutorial_variant, 0);
}

TEST_F(StageSelectScreen, ListsTheTabsStagesWithTutorialsFirst) {
    standard_data();
    start(1);
    EXPECT_EQ(screen()->tab, 1);
    // Each case gives a tab, its expected rows as stage numbers, and row 0's tutorial variant, or
    // -1 when no variant is checked. Tab 1 lists the tutorial, stage 1 and stage 2 but not stage
    // 3; tab 3 lists only the multi stage 2.
    const struct {
        int tab;
        std::vector<int> stages;  // -1 a tutorial
        int tutorial_variant;
    } cases[] = {{0, {-1, 1}, 0}, {2, {1}, -1}, {3, {2}, -1}, {1, {-1, 1, 2}, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tab);
        // set_tab rebuilds the entries at once, so the rows can be checked without running a
        // frame.
        screen()->set_tab(harness.app, c.tab);
        EXPECT_EQ(stage_numbers(), c.stages);
        if (c.tutorial_variant >= 0) {
            EXPECT_EQ(screen()->entries[0].tutorial_variant, c.tutorial_variant);
        }
    }
}

// Opening on the Multi tab still highlights it, but the first E press moves to tab 1 instead of
// onward from 3.
TEST_F(StageSelectScreen, OpenedOnTheMultiTabShowsItWithoutACurrentTabButton) {
    standard_data();
    start(3);
    EXPECT_EQ(screen()->tab, 3);
    EXPECT_EQ(stage_numbers(), std::vector<int>{2});
    EXPECT_EQ(screen()->highlighted_tab, 3);
    keys({SDLK_E});
    EXPECT_EQ(screen()->tab, 1) << "paging starts from the first tab position";
}

// With the standard data, tab 1 has three rows (tutorial, stage 1, stage 2), so three downs wrap
// the cursor to 0, and up from row 0 moves focus to the tab row (focus 1). E from stage 1 on
// Normal lands on Master, where stage 1 is row 0. Q lands on Easy, where stage 1 is row 1 after
// the tutorial. Two Tab presses go from Normal to Master, then round to Easy.
TEST_F(StageSelectScreen, KeyboardNavigation) {
    standard_data();
    const struct {
        const char* name;
        std::vector<SDL_Keycode> keys;
        int tab;
        int cursor;
        int focus;
    } cases[] = {
        {"down moves", {SDLK_DOWN}, 1, 1, 0},
        {"down on the last row wraps", {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN}, 1, 0, 0},
        {"up on the first row focuses the tabs", {SDLK_UP}, 1, 0, 1},
        {"down leaves the tab row", {SDLK_UP, SDLK_DOWN}, 1, 0, 0},
        {"right and confirm on the tab row", {SDLK_UP, SDLK_RIGHT, SDLK_RETURN}, 2, 0, 1},
        {"left wraps over the tab row", {SDLK_UP, SDLK_LEFT, SDLK_LEFT, SDLK_RETURN}, 2, 0, 1},
        {"escape on the tab row only refocuses the list", {SDLK_UP, SDLK_ESCAPE}, 1, 0, 0},
        {"E pages on and keeps the stage", {SDLK_DOWN, SDLK_E}, 2, 0, 0},
        {"Q pages back to Easy", {SDLK_DOWN, SDLK_Q}, 0, 1, 0},
        {"tab pages round from Master to Easy", {SDLK_TAB, SDLK_TAB}, 0, 1, 0},
    };
    start(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenHarness& h = harness;
        // A new screen for each case, so no tab, focus or excerpt state carries over; the frame
        // after this swaps it in.
        h.app.pending_module = recorded_screen(1, 0);
        h.frame();
        // Each case starts on the first row: the cursor the previous case left is not wanted.
        screen()->cursor = 0;
        ASSERT_NE(screen(), nullptr);
        // Each key gets its own frame, as in keys().
        for (const SDL_Keycode key : c.keys) {
            h.press(key);
            h.frame();
        }
        EXPECT_EQ(screen()->tab, c.tab);
        EXPECT_EQ(screen()->cursor, c.cursor);
        EXPECT_EQ(screen()->focus, c.focus);
    }
}

// The right shoulder pages forward and the left one back. On a joystick without a gamepad mapping,
// raw buttons 4 and 5 do the same: 4 pages back and 5 forward, as the last two checks show.
TEST_F(StageSelectScreen, ControllerShouldersPageTheTabs) {
    standard_data();
    start(1);
    // Fills whichever part of the SDL event union matches the type; the pushed event waits in
    // SDL's queue until the next frame reads it.
    auto push = [&](SDL_EventType type, std::uint8_t button) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
            event.gbutton.which = 4242;
            event.gbutton.button = button;
            event.gbutton.down = true;
        } else {
            event.jbutton.which = 4242;  // no gamepad mapping: the raw buttons count
            event.jbutton.button = button;
            event.jbutton.down = true;
        }
        SDL_PushEvent(&event);
        harness.frame();
    };
    push(SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
    EXPECT_EQ(screen()->tab, 2);
    push(SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER);
    EXPECT_EQ(screen()->tab, 1);
    push(SDL_EVENT_JOYSTICK_BUTTON_DOWN, 4);
    EXPECT_EQ(screen()->tab, 0);
    push(SDL_EVENT_JOYSTICK_BUTTON_DOWN, 5);
    EXPECT_EQ(screen()->tab, 1);
}

// Only stage 2 Normal exists, so the empty Easy tab gives way to tab 1. Q and E then find no other
// tab with stages: the tab stays put and no selection cue plays.
TEST_F(StageSelectScreen, PagingWithOnlyOneTabChangesNothing) {
    harness.data.region();
    harness.data.album("PAGE_MOD 30 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 30 0 -n 2 -c ST02_N\n");
    harness.data.chart(2, "ST02_N", six_section_chart());
    start(0);
    EXPECT_EQ(screen()->tab, 1) << "an empty tab gives way to the first with stages";
    keys({SDLK_Q, SDLK_E});
    EXPECT_EQ(screen()->tab, 1);
    EXPECT_FALSE(contains(audio->take(), "play Stage Select SE SELECT"));
}

TEST_F(StageSelectScreen, EmptyListsSayWhy) {
    // No game data is written, so the list is empty; confirm and down on an empty list must leave
    // the screen in place.
    start(1);
    EXPECT_TRUE(screen()->entries.empty());
    EXPECT_EQ(screen()->message, "NO GAME DATA FOUND");
    keys({SDLK_RETURN, SDLK_DOWN});
    EXPECT_NE(screen(), nullptr);

    // Writing the region after start changes nothing until the app's catalog is reopened. After
    // that the data is found, but with no album written there is still no stage to play.
    harness.data.region();
    screen()->rebuild_list(harness.app);
    EXPECT_EQ(screen()->message, "NO GAME DATA FOUND") << "the catalog was opened before the manifest existed";
    harness.app.game_data.open(harness.root.path(), gamedata::GameLanguage::english);
    screen()->rebuild_list(harness.app);
    EXPECT_EQ(screen()->message, "NO PLAYABLE STAGES");
}

// Nine Normal stages on album pages 21 to 29, so the list needs more than one page of seven rows.
TEST_F(StageSelectScreen, MouseRowsWheelAndScrollbar) {
    harness.use_default_window_size();  // the pointer is placed by the default layout
    harness.data.region();
    std::string album;
    for (int stage = 1; stage <= 9; ++stage) {
        album += "PAGE_MOD " + std::to_string(20 + stage) + " MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG " +
                 std::to_string(20 + stage) + " 0 -n " + std::to_string(stage) + " -c ST0" + std::to_string(stage) +
                 "_N\n";
        harness.data.chart(stage, "ST0" + std::to_string(stage) + "_N", six_section_chart());
    }
    harness.data.album(album);
    start(1);
    // The rectangles are set while drawing, so a frame must run before any pointer input can hit
    // them.
    harness.frame();  // draws the rectangles the input tests
    StageSelectModule& s = *screen();
    ASSERT_EQ(s.entries.size(), 9u);
    EXPECT_GT(s.track_rect.h, 0.0f) << "more than seven rows: a scrollbar";
    EXPECT_EQ(s.row_rects[7].w, 0.0f) << "rows below the list are not drawn";
    // Layout sizes are in canvas units scaled to the window; the 280-unit row width is checked
    // after the scale this test expects with the default window size.
    const float canvas_scale = 720.0f / 448.0f;
    EXPECT_NEAR(s.row_rects[0].w, 280.0f * canvas_scale, 0.01f);
    EXPECT_NEAR(s.thumb_rect.h, 2198.0f / 9.0f * canvas_scale, 0.01f);

    // Hovering over row 3's centre moves the cursor there without a click.
    auto [x, y] = centre(s.row_rects[3]);
    harness.mouse_move(x, y);
    harness.frame();
    EXPECT_EQ(s.cursor, 3) << "hover selects";

    // Five downs take the cursor from 3 to 8; showing row 8 needs top 8 - 6 = 2.
    for (int i = 0; i < 5; ++i) keys({SDLK_DOWN});
    EXPECT_EQ(s.cursor, 8);
    EXPECT_EQ(s.scroll_top, 2);

    // One notch away from the user scrolls up; only over the list.
    SDL_Event wheel{};
    wheel.type = SDL_EVENT_MOUSE_WHEEL;
    wheel.wheel.y = 1.0f;
    wheel.wheel.direction = SDL_MOUSEWHEEL_NORMAL;
    // Wheel events count only over the list, so with the pointer near the window corner the top
    // stays at 2.
    harness.mouse_move(5.0f, 5.0f);
    harness.frame();
    SDL_PushEvent(&wheel);
    harness.frame();
    EXPECT_EQ(s.scroll_top, 2) << "outside the list";
    // The list's centre is its fourth visible row; with top 2 that is row 5, which hover then
    // selects.
    std::tie(x, y) = centre(s.list_rect);
    harness.mouse_move(x, y);
    harness.frame();
    EXPECT_EQ(s.cursor, 5) << "the row under the pointer";
    // Three downs take the cursor back to 8. The wheel notch then moves the top from 2 to 1,
    // showing rows 1 to 7, so the cursor is pulled to row 7, the last visible one.
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN});
    SDL_PushEvent(&wheel);
    harness.frame();
    EXPECT_EQ(s.scroll_top, 1);
    EXPECT_EQ(s.cursor, 7) << "the cursor stays among the visible rows";

    // A press on the track above the thumb pages up.
    harness.frame();
    // A press just inside the track's top left, above the thumb, pages up from top 1 to 0; the
    // cursor leaves the now hidden row 7 for row 6.
    harness.click(SDL_BUTTON_LEFT, s.track_rect.x + 1.0f, s.track_rect.y + 1.0f);
    harness.frame();
    EXPECT_EQ(s.scroll_top, 0);
    EXPECT_EQ(s.cursor, 6);

    // A click on a row starts it.
    harness.frame();
    // With top 0, row 2 is stage 3; clicking it chooses that stage, and the loading screen has
    // taken over by the second frame.
    std::tie(x, y) = centre(s.row_rects[2]);
    harness.click(SDL_BUTTON_LEFT, x, y);
    harness.frame();
    harness.frame();
    auto* loading = harness.current<LoadingModule>();
    ASSERT_NE(loading, nullptr);
}

TEST_F(StageSelectScreen, AChosenStageStartsThroughTheLoadingScreen) {
    standard_data();
    start(1);
    // Two downs reach stage 2 on Normal. Confirming plays the OK cue, and the loading screen takes
    // over on the next frame. By then the Normal tab's cursor, 2, has been saved in the menu
    // memory. The loading screen then has up to 600 frames to finish before the stage module must
    // be current.
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
    EXPECT_TRUE(contains(audio->take(), "play Stage Select SE OK"));
    harness.frame();
    ASSERT_NE(harness.current<LoadingModule>(), nullptr);
    EXPECT_EQ(harness.app.menu_memory.positions[18][0], 2) << "the Normal tab's cursor is remembered";
    EXPECT_TRUE(harness.app.menu_memory.has_position[18]);
    ASSERT_TRUE(harness.frames_until([&] { return harness.current<LoadingModule>() == nullptr; }, 600));
    EXPECT_NE(harness.current<StageModule>(), nullptr);
}

TEST_F(StageSelectScreen, WithMoviesOnTheStoryMovieComesFirst) {
    // No settings file is written here, so movies play. Page 28 is a movie whose PAGE_RET points
    // at page 30 (stage 3). With no tutorial in this album, stage 3 is row 0, and confirming it
    // opens the page-28 movie instead of a loading screen.
    harness.data.region();
    harness.data.album(
        "PAGE_MOD 28 MODULE_TYPE_MOVIE\nPAGE_ARG 28 0 -m M28.MP4\nPAGE_RET 28 0 30\n"
        "PAGE_MOD 30 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 30 0 -n 3 -c ST03_N\n"
        "PAGE_MOD 40 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 40 0 -n 4 -c ST04_N\n");
    harness.data.chart(3, "ST03_N", six_section_chart());
    harness.data.chart(4, "ST04_N", six_section_chart());
    // The movie file only needs to exist; its contents are never played here.
    harness.root.write("GAME_DATA/US/MOVIES/M28.MP4", "not played here");
    start(1);
    keys({SDLK_RETURN});
    harness.frame();
    ASSERT_EQ(harness.current<LoadingModule>(), nullptr);
    ASSERT_EQ(screen(), nullptr);
    const auto* movie = harness.current<MovieModule>();
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->page(), 28);

    // A stage no movie leads to starts at once.
    harness.app.pending_module = recorded_screen(1, 0);
    harness.frame();
    keys({SDLK_DOWN, SDLK_RETURN});
    harness.frame();
    EXPECT_NE(harness.current<LoadingModule>(), nullptr);
}

TEST_F(StageSelectScreen, AFailedLoadComesBackToTheSameTab) {
    standard_data();
    // Stage 1's Master chart is broken, so loading fails. Tab pages from Normal to Master, where
    // stage 1 is row 0; dismissing the failure brings back a new stage select that opens on Master
    // (2) outside practice mode.
    harness.data.chart_bytes(1, "ST01_H", "{broken");
    start(1);
    keys({SDLK_TAB, SDLK_RETURN});  // Master, stage 1
    harness.frame();
    auto* loading = harness.current<LoadingModule>();
    ASSERT_NE(loading, nullptr);
    ASSERT_TRUE(harness.frames_until([&] { return loading->failed(); }, 600));
    keys({SDLK_RETURN});
    harness.frames(2);
    ASSERT_NE(screen(), nullptr);
    EXPECT_EQ(screen()->initial_tab, 2);
    EXPECT_EQ(screen()->practice_mode, 0);
}

TEST_F(StageSelectScreen, CancelReturnsToTheMainMenuAndRemembersTheCursor) {
    standard_data();
    harness.data.main_menu();
    start(1);
    // Escape from row 1 saves cursor 1 for the Normal tab, and a fresh screen on that tab starts
    // there.
    keys({SDLK_DOWN, SDLK_ESCAPE});
    harness.frame();
    EXPECT_NE(harness.current<MainMenuModule>(), nullptr);
    EXPECT_EQ(harness.app.menu_memory.positions[18][0], 1);
    harness.app.pending_module = recorded_screen(1, 0);
    harness.frame();
    EXPECT_EQ(screen()->cursor, 1);
}

TEST_F(StageSelectScreen, MenuMusicAndCuesPlayOnTheirChannels) {
    standard_data();
    harness.data.main_menu();
    // harness.start() is called directly instead of start(), so the start-up calls stay in the
    // record. They show the menu bank loaded, the menu music started looping, and three channels
    // claimed in a fixed order.
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    auto calls = audio->take();
    EXPECT_TRUE(contains(calls, "load MAINMENU")) << joined(calls);
    EXPECT_TRUE(contains(calls, "play Stage Select BGM BGM_B2 loop")) << joined(calls);
    EXPECT_EQ(audio->names, (std::vector<std::string>{"Stage Select BGM", "Stage Select SE", "Practice Preview"}));
    // Down plays SELECT on the effects channel. Once SELECT is removed from the bank, has_cue
    // fails and the same move plays nothing.
    keys({SDLK_DOWN});
    EXPECT_TRUE(contains(audio->take(), "play Stage Select SE SELECT"));
    audio->bank.erase("SELECT");
    keys({SDLK_DOWN});
    EXPECT_FALSE(contains(audio->take(), "play Stage Select SE SELECT")) << "a missing cue is skipped";
}

TEST_F(StageSelectScreen, PreviewMusicStartsAfterTheCursorRestsAndFades) {
    standard_data();
    start(1);
    const PlayableStageEntry stage1 = screen()->entries[1];
    const std::string cue = preview_cue_prefix(stage1) + "SEC1";
    // The excerpt waits for the cursor to rest. 0.3 s after the move nothing has happened; by 0.4
    // s the stage bank has been added under the entry's prefix, the first section cue preloaded
    // and played with an end and a fade, and the menu music lowered to 0.25. preview_stage then
    // names the stage that is playing.
    keys({SDLK_DOWN});  // stage 1
    audio->take();
    harness.run_for(0.3, 0.05);
    EXPECT_TRUE(audio->take().empty()) << "not before 0.35 s";
    harness.run_for(0.1, 0.05);
    auto calls = audio->take();
    EXPECT_TRUE(contains(calls, "add ST01 '" + preview_cue_prefix(stage1) + "'")) << joined(calls);
    EXPECT_TRUE(contains(calls, "preload " + cue));
    EXPECT_TRUE(contains(calls, "play Practice Preview " + cue + " end 960000 fade 9600")) << joined(calls);
    EXPECT_TRUE(contains(calls, "gains Stage Select BGM 0.25 over 9600"));
    EXPECT_EQ(screen()->preview_stage, 1);

    // Moving away fades the excerpt; coming back within its 20 seconds does not restart it.
    keys({SDLK_DOWN});
    // Moving to stage 2 fades the excerpt to silence and brings the menu music back to full over
    // the same length it was lowered.
    calls = audio->take();
    EXPECT_TRUE(contains(calls, "gains Practice Preview 0.00 over 9600")) << joined(calls);
    EXPECT_TRUE(contains(calls, "gains Stage Select BGM 1.00 over 9600"));
    keys({SDLK_UP});
    // A second is well past the 0.35 s rest, so a restart would have shown up in the record by
    // then.
    harness.run_for(1.0, 0.05);
    calls = audio->take();
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("play Practice", 0) == 0; }))
        << joined(calls);

    // The excerpt's 20-second window: a quarter-second fade from 19.6 s, then it stops.
    ASSERT_TRUE(harness.frames_until([&] { return screen()->preview_seconds >= 19.7; }, 400, 0.1));
    calls = audio->take();
    EXPECT_TRUE(contains(calls, "gains Practice Preview 0.00 over 12000")) << joined(calls);
    EXPECT_FALSE(contains(calls, "stop Practice Preview"));
    // Another half second passes the window's end: the channel stops, the menu music returns to
    // full, and preview_finished is set.
    harness.run_for(0.5, 0.1);
    calls = audio->take();
    EXPECT_TRUE(contains(calls, "stop Practice Preview")) << joined(calls);
    EXPECT_TRUE(contains(calls, "gains Stage Select BGM 1.00 over 9600"));
    EXPECT_TRUE(screen()->preview_finished);
    // is_cue_preloaded still reports the cue, so the screen never asks to preload it a second
    // time.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "preload " + cue), 0) << "the decoded cue is reused";
}

TEST_F(StageSelectScreen, ARestlessCursorNeverStartsAnExcerptAndLeavingStopsIt) {
    standard_data();
    start(1);
    // Each of the seven moves is followed by 0.3 s, less than the rest an excerpt needs, so no
    // excerpt ever starts.
    for (int i = 0; i < 7; ++i) {
        keys({SDLK_DOWN});
        harness.run_for(0.3, 0.05);
    }
    auto calls = audio->take();
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("play Practice", 0) == 0; }))
        << joined(calls);

    // Stage 1 is under the cursor (7 moves over three rows): let it play, then leave.
    ASSERT_EQ(screen()->entries[static_cast<std::size_t>(screen()->cursor)].stage_number, 1);
    // Half a second's rest on stage 1 starts its excerpt.
    harness.run_for(0.5, 0.05);
    ASSERT_EQ(screen()->preview_stage, 1);
    audio->take();
    // Leaving with escape stops the excerpt and releases both the excerpt and the music channels
    // as the screen goes.
    keys({SDLK_ESCAPE});
    harness.frame();
    calls = audio->take();
    EXPECT_TRUE(contains(calls, "stop Practice Preview")) << joined(calls);
    EXPECT_TRUE(contains(calls, "release Practice Preview"));
    EXPECT_TRUE(contains(calls, "release Stage Select BGM"));
}

TEST_F(StageSelectScreen, StagesWithoutMusicPlayNoExcerpt) {
    standard_data();
    start(1);
    keys({SDLK_DOWN, SDLK_DOWN});  // stage 2: its chart exists, its audio folder does not
    // A second on stage 2 is past the rest time, yet no bank is added, because the stage has no
    // audio folder.
    harness.run_for(1.0, 0.05);
    auto calls = audio->take();
    EXPECT_FALSE(std::any_of(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("add", 0) == 0; }));

    keys({SDLK_UP});  // stage 1, whose bank cannot be added: tried once in a visit
    // add_ok is turned off after the move but before the rest ends, so the first attempt for stage
    // 1 fails.
    audio->add_ok = false;
    harness.run_for(1.0, 0.05);
    // Leaving and coming back within the same visit does not retry: exactly one add is recorded
    // and no excerpt plays.
    keys({SDLK_DOWN, SDLK_UP});
    harness.run_for(1.0, 0.05);
    calls = audio->take();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c.rfind("add", 0) == 0; }), 1)
        << joined(calls);
    EXPECT_EQ(screen()->preview_stage, -1);
}

TEST_F(StageSelectScreen, PracticePanelListsPlaysAndStartsASection) {
    standard_data();
    // In practice mode 1, confirming stage 1 opens the section panel instead of starting the
    // stage. The panel plays the chosen section's cue from a bank added with an empty prefix, with
    // an end but no fade.
    start(1, 1);
    keys({SDLK_DOWN, SDLK_RETURN});  // stage 1 Normal
    StageSelectModule& s = *screen();
    ASSERT_TRUE(s.practice_open) << s.message;
    EXPECT_EQ(s.practice_sections, (std::vector<std::uint64_t>{1, 2, 3, 4})) << "no Intro, no End";
    auto calls = audio->take();
    EXPECT_TRUE(contains(calls, "add ST01 ''")) << joined(calls);
    EXPECT_TRUE(contains(calls, "play Practice Preview SEC1 end 384000")) << joined(calls);

    // Up from section 0 wraps to the last one and plays its cue; right from there gives 0 again.
    keys({SDLK_UP});
    EXPECT_EQ(s.practice_cursor, 3) << "up wraps to the last section";
    EXPECT_TRUE(contains(audio->take(), "play Practice Preview AUDIO_4 end 384000"));
    keys({SDLK_RIGHT});
    EXPECT_EQ(s.practice_cursor, 0);
    // In both cases the range ends at the second argument and spans at most six rows: (10, 12)
    // shows 6 to 12, and (2, 4) shows 0 to 4.
    EXPECT_EQ(practice_visible_rows(10, 12), std::make_pair(6, 12));
    EXPECT_EQ(practice_visible_rows(2, 4), std::make_pair(0, 4));

    // Confirming a section starts the stage module directly.
    keys({SDLK_RETURN});
    harness.frame();
    EXPECT_NE(harness.current<StageModule>(), nullptr) << "no loading screen in between";
}

TEST_F(StageSelectScreen, ClosingThePracticePanelReloadsTheMenuBank) {
    standard_data();
    start(1, 1);
    keys({SDLK_DOWN, SDLK_RETURN});
    ASSERT_TRUE(screen()->practice_open);
    audio->take();
    // Escape closes the panel, reloads the menu bank, restarts the looping menu music and plays
    // the cancel cue, all without leaving the screen.
    keys({SDLK_ESCAPE});
    const auto calls = audio->take();
    EXPECT_FALSE(screen()->practice_open);
    EXPECT_TRUE(contains(calls, "load MAINMENU")) << joined(calls);
    EXPECT_TRUE(contains(calls, "play Stage Select BGM BGM_B2 loop"));
    EXPECT_TRUE(contains(calls, "play Stage Select SE CANCEL"));
    EXPECT_NE(screen(), nullptr) << "cancel in the panel does not leave the screen";
}

TEST_F(StageSelectScreen, PracticeModeStartsTutorialsNormallyAndRefusesBadCharts) {
    standard_data();
    // Stage 2's Normal chart is unreadable, so confirming it in practice mode leaves the panel
    // shut and sets a message.
    harness.data.chart_bytes(2, "ST02_N", "{not json");
    start(1, 1);
    keys({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
    EXPECT_FALSE(screen()->practice_open);
    EXPECT_FALSE(screen()->message.empty());

    // With every section at phase 5 there is nothing to practise. The chart is read again at each
    // confirm, so rewriting it changes the result without restarting the screen.
    ChartData ends_only = six_section_chart();
    for (auto& section : ends_only.sections) section.battle_phase = 5;
    harness.data.chart(2, "ST02_N", ends_only);
    keys({SDLK_RETURN});
    EXPECT_EQ(screen()->message, "This stage has no sections to practise.");

    ChartData intro_only = six_section_chart();
    // Every phase other than 5 becomes 0. Sections at phase 0 are then listed, so indices 0 to 4
    // appear, and the one section already at phase 5 stays out.
    for (auto& section : intro_only.sections) section.battle_phase = section.battle_phase == 5 ? 5 : 0;
    harness.data.chart(2, "ST02_N", intro_only);
    keys({SDLK_RETURN});
    ASSERT_TRUE(screen()->practice_open);
    EXPECT_EQ(screen()->practice_sections, (std::vector<std::uint64_t>{0, 1, 2, 3, 4})) << "the Intro sections";
    // Escape closes the panel, two ups from stage 2 reach the tutorial on row 0, and confirming it
    // goes through the loading screen just as outside practice mode.
    keys({SDLK_ESCAPE, SDLK_UP, SDLK_UP, SDLK_RETURN});  // the tutorial
    harness.frame();
    EXPECT_NE(harness.current<LoadingModule>(), nullptr);
}

TEST_F(StageSelectScreen, PreviewImageAndVignetteAreShown) {
    standard_data();
    start(1);
    // The first lookup for stage 1's preview finds no image, so it returns handle 0 and records
    // the miss. The vignette is made only together with a first real preview.
    keys({SDLK_DOWN});
    StageSelectModule& s = *screen();
    EXPECT_EQ(s.preview_texture(harness.app), 0u);
    EXPECT_EQ(s.missing_previews.size(), 1u) << "looked for once";
    EXPECT_EQ(s.vignette_texture, 0u) << "the rim comes with the first preview";
    const PlayableStageEntry& entry = s.entries[1];
    // Once the image exists at the path stage_preview_path gives, a direct call loads it and makes
    // the vignette; a second call returns the same handle.
    const fs::path made = harness.data.png("STAGE01/CHARTS/PS2/preview.png", 16, 9);
    EXPECT_EQ(stage_preview_path(harness.app, entry), made);
    const std::uint32_t texture = s.preview_texture(harness.app);
    EXPECT_NE(texture, 0u);
    EXPECT_NE(s.vignette_texture, 0u);
    EXPECT_EQ(s.preview_texture(harness.app), texture);
    harness.frame();
}

// Frames of one new texture each until the screen has made all it shows; how many ran.
int settle_one_load_per_frame(ScreenHarness& harness, StageSelectModule& s) {
    // With a zero budget, each frame may make at most one new texture.
    s.load_budget_seconds = 0.0;
    int frames = 0;
    do {
        // Texts, loaded previews and recorded misses each count as one load.
        const std::size_t before = s.text_textures.size() + s.preview_textures.size() + s.missing_previews.size();
        harness.frame(0.0);
        ++frames;
        const std::size_t after = s.text_textures.size() + s.preview_textures.size() + s.missing_previews.size();
        EXPECT_LE(after, before + 1) << "frame " << frames << " made more than one";
    } while (s.loads_waiting && frames < 100);
    EXPECT_FALSE(s.loads_waiting);
    return frames;
}

// Draws one frame of the screen without running an update and reads back its pixels.
RgbaImage draw_still(ScreenHarness& harness, StageSelectModule& s) {
    harness.app.renderer.begin_frame();
    s.render(harness.app, harness.app.renderer);
    return test::read_frame(harness.app.renderer);
}

TEST_F(StageSelectScreen, TextsArriveOverFramesAndEndAsIfMadeAtOnce) {
    standard_data();
    start(1);
    StageSelectModule& s = *screen();
    // With no budget, the first frame's load went into entering the screen, so no text texture
    // exists yet and loads are still waiting.
    s.load_budget_seconds = 0.0;
    harness.frame(0.0);
    EXPECT_TRUE(s.text_textures.empty()) << "the entry frame's load was the entry itself";
    EXPECT_TRUE(s.loads_waiting);
    // More than eight frames are needed, because each text takes a frame of its own.
    EXPECT_GT(settle_one_load_per_frame(harness, s), 8) << "the screen shows more than eight texts";
    const RgbaImage paced = draw_still(harness, s);
    EXPECT_FALSE(s.loads_waiting);

    // Every paced text is released and forgotten; with an unlimited budget, one draw then remakes
    // them all.
    std::set<std::string> paced_texts;
    for (const auto& [key, handle] : s.text_textures) {
        paced_texts.insert(key);
        harness.app.textures.release(handle);
    }
    s.text_textures.clear();
    s.load_budget_seconds = 1e9;
    const RgbaImage at_once = draw_still(harness, s);
    std::set<std::string> texts;
    for (const auto& [key, handle] : s.text_textures) texts.insert(key);
    // The same set of keys and identical pixels show that pacing changes only when texts appear,
    // not how the screen ends up.
    EXPECT_EQ(texts, paced_texts);
    ASSERT_EQ(at_once.pixels.size(), paced.pixels.size());
    EXPECT_TRUE(at_once.pixels == paced.pixels) << "the same screen, whichever frames made its texts";
}

TEST_F(StageSelectScreen, APreviewWaitingForItsFrameShowsNoStandIn) {
    standard_data();
    // The preview image exists, but with one load per frame it is made only after the texts drawn
    // before it. While it waits, no text texture keyed with the preview-unavailable wording may
    // appear. Text keys begin with the text followed by a bar, which the prefix check relies on.
    harness.data.png("STAGE01/CHARTS/PS2/preview.png", 16, 9);
    start(1);
    StageSelectModule& s = *screen();
    s.load_budget_seconds = 0.0;
    keys({SDLK_DOWN});  // stage 1, whose preview waits behind the texts drawn before it
    ASSERT_EQ(s.entries[static_cast<std::size_t>(s.cursor)].stage_number, 1);
    settle_one_load_per_frame(harness, s);
    EXPECT_EQ(s.preview_textures.size(), 1u);
    EXPECT_NE(s.vignette_texture, 0u);
    const std::string stand_in = ui::localize("@ui.preview_unavailable_upper");
    for (const auto& [key, handle] : s.text_textures) {
        EXPECT_NE(key.rfind(stand_in + "|", 0), 0u) << "drawn while the preview waited: " << key;
    }
}

TEST(StageSelectDataFiles, AtlasRectanglesAndTheirErrors) {
    test::TempRoot root;
    std::string ten;
    // Ten rectangles: the i-th is at x = 10 i, each 10 by 12, so the last one is at x 90. The
    // lambda wraps them in an atlas file whose format and version header a case can replace.
    for (int i = 0; i < 10; ++i) ten += std::string(i ? "," : "") + "[" + std::to_string(i * 10) + ", 0, 10, 12]";
    auto atlas = [&](const std::string& rects, const std::string& head = R"("format": "kest-stage-select-atlas", "version": 1)") {
        return root.write("atlas.json", "{" + head + R"(, "textures": {"portraits": "UI/STAGE_SELECT/P.png"}, "rects": {"portraits": [)" +
                                            rects + "]}}");
    };
    std::string image;
    std::array<Rect, 10> rects{};
    ASSERT_TRUE(read_stage_select_atlas(atlas(ten), image, rects));
    EXPECT_EQ(image, "UI/STAGE_SELECT/P.png");
    EXPECT_EQ(rects[9].x, 90.0f);
    EXPECT_EQ(rects[9].h, 12.0f);
    // A wrong format name or version is refused by returning false, not by throwing.
    EXPECT_FALSE(read_stage_select_atlas(atlas(ten, R"("format": "other", "version": 1)"), image, rects));
    EXPECT_FALSE(read_stage_select_atlas(atlas(ten, R"("format": "kest-stage-select-atlas", "version": 2)"), image, rects));

    // Cutting at the last ",[" drops the tenth rectangle. Nine alone are too few, a tenth with
    // three values is too short, and a quoted fourth value is not a number; each must throw with
    // exactly the message given.
    const struct {
        std::string rects;
        const char* error;
    } cases[] = {
        {ten.substr(0, ten.rfind(",[")), "Stage-select atlas must contain ten portrait rectangles"},
        {ten.substr(0, ten.rfind(",[")) + ",[1, 2, 3]", "Stage-select atlas rectangle must contain four values"},
        {ten.substr(0, ten.rfind(",[")) + R"(,[1, 2, 3, "4"])", "JSON value is not a number"},
    };
    for (const auto& c : cases) {
        try {
            read_stage_select_atlas(atlas(c.rects), image, rects);
            ADD_FAILURE() << "no error for " << c.rects;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST(StageSelectDataFiles, SongTitlesAndTheirErrors) {
    // A key with a translation needs no title of its own: the shipped English has this one.
    std::string language_error;
    // Translations come from the English language files under the source tree's assets.
    ASSERT_TRUE(kest::ui::load_language(test::source_dir() / "assets", "EN", &language_error)) << language_error;
    test::TempRoot root;
    // Stage 0 and stage 100.5 are skipped without reading their songs, and 3.9 is taken as stage
    // 3, so only stage 3 is in the result. The later stage-3 entry replaces title 0, while the
    // earlier title 1 remains. A key with a translation uses it; a key without one takes its
    // "title".
    const StageSongs songs = read_stage_songs(root.write("songs.json", R"({"stages": [
        {"stage": 0, "songs": "never read"},
        {"stage": 100.5},
        {"stage": 3.9, "songs": [{"key": "@difficulty.easy"}, {"key": "@song.unknown", "title": "Own title"},
                                 {"key": "third", "bad": true}]},
        {"stage": 3, "songs": [{"key": "Replaced", "title": "Replaced"}]}]})"));
    ASSERT_EQ(songs.size(), 1u);
    EXPECT_EQ(songs.at(3)[0], "Replaced");
    EXPECT_EQ(songs.at(3)[1], "Own title");

    // Each malformed file must throw with exactly this message: no "stages" array, a stage without
    // "stage" or "songs", an untranslated key without a title, or songs given as an object.
    const struct {
        const char* file;
        const char* error;
    } cases[] = {
        {R"({"stage": []})", "Missing JSON field: stages"},
        {R"({"stages": [{"songs": []}]})", "Missing JSON field: stage"},
        {R"({"stages": [{"stage": 2}]})", "Missing JSON field: songs"},
        {R"({"stages": [{"stage": 2, "songs": [{"key": "@song.missing"}]}]})", "Missing JSON field: title"},
        {R"({"stages": [{"stage": 2, "songs": {}}]})", "JSON value is not an array"},
    };
    for (const auto& c : cases) {
        try {
            read_stage_songs(root.write("songs.json", c.file));
            ADD_FAILURE() << "no error for " << c.file;
        } catch (const std::exception& error) {
            EXPECT_STREQ(error.what(), c.error);
        }
    }
}

TEST_F(StageSelectScreen, BrokenDataFilesLeaveTheirPartEmpty) {
    standard_data();
    // A songs file whose stages are an object, and a portrait atlas with nine rectangles, both
    // fail at start. The songs stay empty and the error is logged, the portraits stay unloaded,
    // and the screen still draws a frame.
    harness.root.write("GAME_DATA/KEST/ui/stage_select/songs.json", R"({"stages": {}})");
    harness.data.png("UI/STAGE_SELECT/P.png", 100, 12);
    harness.root.write("GAME_DATA/US/UI/STAGE_SELECT/atlas.json",
                       R"({"format": "kest-stage-select-atlas", "version": 1, "textures": {"portraits": "UI/STAGE_SELECT/P.png"},
                           "rects": {"portraits": [[0,0,10,12],[0,0,10,12],[0,0,10,12],[0,0,10,12],[0,0,10,12],
                                                   [0,0,10,12],[0,0,10,12],[0,0,10,12],[0,0,10,12]]}})");
    start(1);
    EXPECT_TRUE(screen()->songs.empty());
    EXPECT_NE(harness.start_errors.find("[Kest UI] Could not load stage songs: JSON value is not an array"),
              std::string::npos)
        << harness.start_errors;
    EXPECT_EQ(screen()->portraits_texture, 0u) << "nine rectangles: no portraits";
    harness.frame();
}

// The result atlases the rank images come from: a home-console one and a handheld duet one,
// each naming its stage image with the stage placeholder and giving six rank rectangles.
std::string home_result_atlas(const std::string& version, const std::string& ranks) {
    // The tests place RANKS_S01.png for this stage image name, and RANKS_1.png for the handheld
    // one below.
    return R"({"format": "kest-result-atlas", "version": )" + version + R"(, "platform": "PS2",
        "textures": {"common": "UI/RESULT/ALL.png", "stage": "UI/RESULT/RANKS_S{stage2}.png", "no_miss": ""},
        "rects": {"background": [0,0,640,448], "common_base": [0,0,1,1], "stage_emblem": [0,0,1,1],
                  "stage_title": [0,0,1,1], "stat_panel": [0,0,1,1], "punctuation": [0,0,1,1], "percent": [0,0,1,1],
                  "score_label": [0,0,1,1], "digit": [0,0,8,8], "digit_stride": 8, "no_miss": [0,0,1,1],
                  "stat_labels": [[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1]], "ranks": )" + ranks + "}}";
}
std::string duet_result_atlas(const std::string& ranks) {
    return R"({"format": "kest-result-atlas", "version": 1, "platform": "PSP_DUET",
        "textures": {"common": "", "stage": "UI/RESULT/PSP/RANKS_{stage}.png", "no_miss": ""},
        "rects": {"background": [0,0,480,272], "win": [0,0,1,1], "lose": [0,0,1,1],
                  "portraits": [[0,0,1,1],[0,0,1,1]], "ranks": )" + ranks + "}}";
}

TEST_F(StageSelectScreen, RankImagesComeFromTheHomeAtlasElseTheHandheldOne) {
    // rank5_x shows which atlas loaded: 32 from the home ranks, 17 from the handheld ones. The
    // home atlas wins only when it parses at version 1 with six ranks and its image is a readable
    // PNG. Otherwise the handheld one is used if its image loads; with neither, the texture is 0
    // and no rectangles are set.
    const std::string home_ranks = "[[0,0,0,0],[0,0,8,8],[8,0,8,8],[16,0,8,8],[24,0,8,8],[32,0,8,8]]";
    const std::string duet_ranks = "[[0,0,0,0],[1,1,4,4],[5,1,4,4],[9,1,4,4],[13,1,4,4],[17,1,4,4]]";
    enum class Image { png, not_png, absent };
    const struct {
        const char* name;
        std::string home;  // empty: no file
        Image home_image;
        std::string duet;
        Image duet_image;
        float rank5_x;  // of the loaded rectangles; -1: no image, letters
    } cases[] = {
        {"the home atlas", home_result_atlas("1", home_ranks), Image::png, duet_result_atlas(duet_ranks), Image::png, 32},
        {"home image unreadable", home_result_atlas("1", home_ranks), Image::not_png, duet_result_atlas(duet_ranks),
         Image::png, 17},
        {"home image missing", home_result_atlas("1", home_ranks), Image::absent, duet_result_atlas(duet_ranks),
         Image::png, 17},
        {"home atlas of another version", home_result_atlas("2", home_ranks), Image::png, duet_result_atlas(duet_ranks),
         Image::png, 17},
        {"home atlas with five ranks", home_result_atlas("1", "[[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1],[0,0,1,1]]"),
         Image::png, duet_result_atlas(duet_ranks), Image::png, 17},
        {"only the handheld atlas", "", Image::absent, duet_result_atlas(duet_ranks), Image::png, 17},
        {"neither image loads", home_result_atlas("1", home_ranks), Image::not_png, duet_result_atlas(duet_ranks),
         Image::absent, -1},
        {"no atlas", "", Image::absent, "", Image::absent, -1},
    };
    standard_data();
    start(1);
    StageSelectModule& s = *screen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from nothing: the textures are released and the result folder removed,
        // so files from the previous case cannot carry over.
        s.release_atlas_textures(harness.app);
        fs::remove_all(harness.root.path() / "GAME_DATA/US/UI/RESULT");
        const auto place = [&](const char* atlas, const std::string& text, const char* image, Image kind) {
            if (!text.empty()) harness.root.write(std::string("GAME_DATA/US/") + atlas, text);
            if (kind == Image::png) harness.data.png(image, 40, 8);
            if (kind == Image::not_png) harness.root.write(std::string("GAME_DATA/US/") + image, "not a PNG");
        };
        place("UI/RESULT/PS2/atlas.json", c.home, "UI/RESULT/RANKS_S01.png", c.home_image);
        place("UI/RESULT/PSP_DUET/atlas.json", c.duet, "UI/RESULT/PSP/RANKS_1.png", c.duet_image);
        const test::LogCapture log;
        s.load_rank_stamps(harness.app);
        // Missing or bad atlases and images must not print errors.
        EXPECT_EQ(log.err(), "") << "the atlases fail silently";
        if (c.rank5_x < 0) {
            EXPECT_EQ(s.ranks_texture, 0u);
            EXPECT_EQ(s.rank_rects[5].w, 0.0f) << "no rectangles without an image";
            continue;
        }
        ASSERT_NE(harness.app.textures.get(s.ranks_texture), nullptr);
        // The loaded image is registered under a fixed texture name.
        EXPECT_EQ(harness.app.textures.find_handle("stage-select/ranks"), s.ranks_texture);
        EXPECT_EQ(s.rank_rects[5].x, c.rank5_x);
        // Rank 0 is a zero-sized rectangle in both atlases.
        EXPECT_EQ(s.rank_rects[0].w, 0.0f);
    }
    const std::uint32_t handle = s.ranks_texture;
    // Leaving the screen releases the rank texture.
    keys({SDLK_ESCAPE});
    harness.frame();
    EXPECT_EQ(harness.app.textures.get(handle), nullptr) << "released on leaving";
}

// The result atlases as an import writes them: the PS2 one, else the handheld duet one.
TEST_F(StageSelectScreen, RankImagesComeFromTheAtlasesAnImportWrites) {
    // write_result_atlases writes both atlases as an import does; which one loads depends on the
    // result image present, shown by rank 5's x.
    const struct {
        const char* name;
        const char* image;  // the one result image present
        float rank5_x;
    } cases[] = {
        {"PS2 result images", "LOADING/TEXTURES/STANDALONE/RSLT_S01.png", 86},
        {"handheld result images only", "UI/RESULT/MRSLT_ELEMENTS1.png", 246},
    };
    standard_data();
    start(1);
    StageSelectModule& s = *screen();
    const fs::path language_folder = harness.root.path() / harness.data.region_folder();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        s.release_atlas_textures(harness.app);
        // Both image folders are cleared before each case, so only that case's image is present.
        fs::remove_all(language_folder / "UI/RESULT");
        fs::remove_all(language_folder / "LOADING");
        convert::write_result_atlases(language_folder);
        harness.data.png(c.image, 512, 512);
        s.load_rank_stamps(harness.app);
        ASSERT_NE(harness.app.textures.get(s.ranks_texture), nullptr);
        EXPECT_EQ(s.rank_rects[5].x, c.rank5_x);
    }
}

TEST_F(StageSelectScreen, AClearedStageShowsItsRankImage) {
    standard_data();
    harness.root.write("GAME_DATA/US/UI/RESULT/PS2/atlas.json",
                       home_result_atlas("1", "[[0,0,0,0],[0,0,8,8],[8,0,8,8],[16,0,8,8],[24,0,8,8],[32,0,8,8]]"));
    // Rank 5's rectangle is magenta, the rest of the image green.
    const fs::path image = harness.data.png("UI/RESULT/RANKS_S01.png", 40, 8, 0x00FF00FFu);
    // Columns 32 to 39, rank 5's rectangle, are opaque magenta and the rest is green; these pixels
    // overwrite the PNG written just above.
    std::vector<std::uint8_t> pixels(40 * 8 * 4);
    for (std::size_t i = 0; i < 40 * 8; ++i) {
        const bool rank5 = i % 40 >= 32;
        pixels[i * 4] = rank5 ? 255 : 0;
        pixels[i * 4 + 1] = rank5 ? 0 : 255;
        pixels[i * 4 + 2] = rank5 ? 255 : 0;
        pixels[i * 4 + 3] = 255;
    }
    convert::write_png_rgba(image, 40, 8, ByteSpan(pixels.data(), pixels.size()));
    start(1);
    harness.frame();
    // Frames run until all paced loads are done; with no stage cleared, the rank image is never
    // loaded.
    ASSERT_TRUE(harness.frames_until([&] { return !screen()->loads_waiting; }, 100));
    EXPECT_EQ(screen()->ranks_texture, 0u) << "no cleared stage has shown a stamp yet";
    gamedata::SaveProfiles& profiles = harness.app.save_profiles;
    // Slot 0 becomes active, and element 1 of every inner chart array is marked cleared at rank 5,
    // so stage 1's row now has a stamp to show.
    profiles.slots[0].used = true;
    profiles.active_slot = 0;
    for (auto& platform : profiles.slots[0].charts)
        for (auto& difficulty : platform) difficulty[1] = {.cleared = true, .best_rank = 5};
    // The stamps' image arrives in a frame of its own.
    harness.frame();
    ASSERT_TRUE(harness.frames_until([&] { return !screen()->loads_waiting; }, 100));
    EXPECT_NE(screen()->ranks_texture, 0u);

    // Row 1 is stage 1 (row 0 the tutorial); its stamp's centre on the 640 x 448 canvas, whose
    // layout sits 21.5 canvas pixels low.
    const auto stamp_centre = [&] {
        // Renders a frame, fits the 640 x 448 canvas to the window and samples the pixel at canvas
        // x 280 and the stamp's y, both converted to window pixels through the canvas scale and
        // offset.
        Renderer& renderer = harness.app.renderer;
        renderer.begin_frame();
        screen()->render(harness.app, renderer);
        const VirtualCanvas c = fit_virtual_canvas(renderer, 640.0f, 448.0f);
        return test::pixel_at(test::read_frame(renderer), static_cast<int>(c.offset_x + 280.0f * c.scale),
                              static_cast<int>(c.offset_y + (21.5f + 84 + 45 + 6 + 16) * c.scale));
    };
    // With the image loaded, the stamp shows rank 5's magenta.
    const test::Pixel with_image = stamp_centre();
    EXPECT_GT(with_image.r, 230);
    EXPECT_LT(with_image.g, 25);
    EXPECT_GT(with_image.b, 230);

    // Releasing the texture while the screen still holds its handle makes the screen draw the
    // letter instead, which is not magenta.
    harness.app.textures.release(screen()->ranks_texture);
    const test::Pixel letter = stamp_centre();
    EXPECT_FALSE(letter.r > 230 && letter.g < 25 && letter.b > 230) << "without the image the stamp is a letter";
}

TEST_F(StageSelectScreen, PreviewMusicWithTheAudioDevice) {
    standard_data();
    // Uses the app's audio device instead of a recorder. After the rest, the excerpt channel plays
    // the stage's first section cue and the menu music channel loops; leaving for the main menu
    // removes the excerpt channel.
    use_real_audio = true;
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    ASSERT_NE(screen(), nullptr);
    keys({SDLK_DOWN});
    const std::string cue = preview_cue_prefix(screen()->entries[1]) + "SEC1";
    // 0.4 s passes the rest time, and frames_until allows up to 600 more frames for the real
    // decode.
    harness.run_for(0.4);
    ASSERT_TRUE(harness.frames_until([&] { return screen()->preview_stage == 1; }, 600));
    const AudioChannel* preview = harness.app.audio.find_channel(screen()->preview_channel);
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(preview->current_cue, cue);
    const AudioChannel* bgm = harness.app.audio.find_channel(screen()->bgm_channel);
    ASSERT_NE(bgm, nullptr);
    EXPECT_TRUE(bgm->loop) << "the menu music loops";
    const AudioChannelHandle handle = screen()->preview_channel;
    keys({SDLK_ESCAPE});
    harness.frame();
    EXPECT_NE(harness.current<MainMenuModule>(), nullptr);
    EXPECT_EQ(harness.app.audio.find_channel(handle), nullptr) << "released on leaving";
}

}  // namespace
}  // namespace kest::modules

namespace kest::modules {
namespace {

// A look at the screen in a real X window: run under Xvfb with
//   KEST_STAGE_SELECT_SCREENSHOT=<png> SDL_VIDEO_DRIVER=x11 xvfb-run -a -s "-screen 0 1280x720x24"
//     build/release/test_modules --gtest_filter='StageSelectScreenshot.*'
// The shot is taken with ImageMagick's `import` of the whole display. Skipped otherwise.
TEST(StageSelectScreenshot, UnderXvfb) {
    const char* output = std::getenv("KEST_STAGE_SELECT_SCREENSHOT");
    const char* driver = std::getenv("SDL_VIDEO_DRIVER");
    // Both variables, the x11 driver and the import program are needed; otherwise the test skips.
    if (output == nullptr || driver == nullptr || std::string(driver) != "x11") {
        GTEST_SKIP() << "set KEST_STAGE_SELECT_SCREENSHOT and run under Xvfb with SDL_VIDEO_DRIVER=x11";
    }
    if (!test::have_program("import")) GTEST_SKIP() << "import is not installed";
    // The harness here builds screens with make_screen, so no RecordingAudio is involved.
    ScreenHarness harness(make_screen);
    // The same data as standard_data, without the multi chart and stage 1's audio bank.
    harness.data.region();
    harness.data.album(standard_album);
    const ChartData chart = six_section_chart();
    harness.data.chart(0, "ST00A", chart);
    for (const char* name : {"ST01_E", "ST01_N", "ST01_H"}) harness.data.chart(1, name, chart);
    harness.data.chart(2, "ST02_N", chart);
    harness.data.audio_bank("SOUND/AUDIO/MAINMENU", {"BGM_B2", "SELECT", "OK", "CANCEL"});
    // A preview image: a dusk gradient with a bright band, so the vignette shows.
    {
        // A 512 by 288 RGBA image: red climbs with y from 40 to 135, green climbs with x from 30
        // to 93, blue stays at 120, and rows 151 to 189 form the bright band.
        std::vector<std::uint8_t> pixels(512u * 288u * 4u);
        for (int y = 0; y < 288; ++y) {
            for (int x = 0; x < 512; ++x) {
                std::uint8_t* p = &pixels[(static_cast<std::size_t>(y) * 512 + x) * 4];
                const bool band = y > 150 && y < 190;
                p[0] = static_cast<std::uint8_t>(band ? 250 : 40 + y / 3);
                p[1] = static_cast<std::uint8_t>(band ? 200 : 30 + x / 8);
                p[2] = static_cast<std::uint8_t>(band ? 90 : 120);
                p[3] = 255;
            }
        }
        // The same folder where the preview test expects stage_preview_path to find stage 1's
        // image.
        const fs::path png = harness.root.path() / "GAME_DATA/US/STAGE01/CHARTS/PS2/preview.png";
        convert::write_png_rgba(png, 512, 288, ByteSpan(pixels.data(), pixels.size()));
    }
    // Two song titles for stage 1, so the shot shows its song list.
    harness.root.write("GAME_DATA/KEST/ui/stage_select/songs.json",
                       R"({"stages": [{"stage": 1, "songs": [{"key": "@song.first", "title": "First Light"},
                                                              {"key": "@song.second", "title": "Second Wind"}]}]})");
    harness.root.write("Save/settings.json", R"({"play_movies": false})");
    ASSERT_TRUE(harness.start()) << harness.start_errors;
    // Slot 0 gets a recorded result for stage 1, so that row has a stamp to draw.
    ASSERT_TRUE(harness.app.save_profiles.select_slot(0));
    ASSERT_TRUE(harness.app.save_profiles.record_result(1, 1, 123456, 5, false, 0));
    // A fresh stage select is swapped in after the save is set up, so it opens with that result.
    harness.app.pending_module = make_stage_select_screen(1, 0);
    harness.frames(2);
    // Moving down onto stage 1 and waiting 30 frames lets its preview and texts load before the
    // shot.
    harness.press(SDLK_DOWN);
    harness.frames(30);
    ASSERT_NE(harness.current<StageSelectModule>(), nullptr);
    // Grabs the whole root window into the output file.
    const auto shot = test::run_program({"import", "-window", "root", output});
    EXPECT_EQ(shot.exit_code, 0) << shot.output;
}

}  // namespace
}  // namespace kest::modules
