/*
 * Exercises what happens around a stage: the tutorial predicates, tempo lookup by section and
 * sample, the search for and loading of a stage's audio bank, the screen a finished run leaves
 * for, and the tutorial's practice and Stage 1 loads. The StageData fixture writes a converted
 * game-data tree into a temporary root and opens a catalog over it; tests that need files read
 * from that tree, while the predicate, tempo and leave tests build their entries by hand.
 * StageAudioRun keeps the stage screen's order: the runtime is loaded from a one-section chart
 * before any audio is loaded, and on teardown the stage audio is reset before the manager shuts
 * down.
 */
#include "modules/stage_transitions.hpp"

#include "modules/main_menu_module.hpp"
#include "modules/stage_select_module.hpp"
#include "support/chart_builder.hpp"
#include "support/log_capture.hpp"
#include "support/screen_harness.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <cmath>
#include <limits>

namespace kest::modules {
namespace {

namespace fs = std::filesystem;

// Every chart file in the fixture and every StageAudioRun use this same chart, so the tests tell
// charts apart only by file name and folder; it has a single attack-phase section and one phrase
// in chart (0, 0).
ChartData one_section_chart() {
    test::ChartBuilder builder;
    builder.section(test::phase_attack, 96000);
    builder.chart(0, 0).phrase(12000, 9600);
    return builder.build();
}

// A converted tree with the tutorial's two charts, stage 1 on Easy and Normal and the audio
// banks the stages look for.
class StageData : public ::testing::Test {
protected:
    // The catalog is opened last, after the region, charts, banks and album are written, so the
    // tree is complete when it is opened. Audio banks exist only for ST00B and stage 2; stage 1
    // and ST00A have charts but no bank, and stage 7 has nothing at all.
    StageData() {
        data.region();
        const ChartData chart = one_section_chart();
        data.chart(0, "ST00A", chart);
        data.chart(0, "ST00B", chart);
        data.chart(1, "ST01_E", chart);
        data.chart(1, "ST01_N", chart);
        data.chart(2, "ST02_N", chart);
        data.audio_bank("STAGE00/AUDIO/PS2/ST00B", {"SEC0"});
        data.audio_bank("STAGE02/AUDIO/PS2/ST02", {"SEC0"});
        // Pages 10, 20 and 21 name the tutorial on ST00A and Stage 1 on ST01_E and ST01_N; ST00B
        // and ST02_N have chart files but no album page.
        data.album("PAGE_MOD 10 MODULE_TYPE_TUTORIAL\nPAGE_ARG 10 0 -n 0 -c ST00A\n"
                   "PAGE_MOD 20 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 20 0 -n 1 -c ST01_E\n"
                   "PAGE_MOD 21 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 21 0 -n 1 -c ST01_N\n");
        catalog.open(root.path(), gamedata::GameLanguage::english);
    }

    // Variants 0 and 1 pick the tutorial's Easy and Normal difficulty:
    // StageOneOnTheTutorialsDifficulty expects ST01_E and ST01_N from them.
    gamedata::PlayableStageEntry tutorial_entry(int variant) const {
        gamedata::PlayableStageEntry entry;
        entry.mode = 0;
        entry.stage_number = 0;
        entry.tutorial_variant = variant;
        entry.chart = root.path() / "GAME_DATA/US/STAGE00/CHARTS/PS2/ST00A.json";
        return entry;
    }

    // Declaration order matters: data is built with a reference to root, and members are
    // constructed in the order declared here, so root must come first.
    test::TempRoot root;
    test::GameDataBuilder data{root};
    gamedata::GameDataCatalog catalog;
};

TEST(StageTutorialPredicates, ConsoleTutorialAndLesson) {
    struct Row {
        std::int32_t mode;
        std::int32_t platform;
        bool portable;
        const char* chart;
        bool console_tutorial;
        bool lesson;
    };
    // Only mode 0 on platform 0 without portable visuals is a console tutorial, whatever the
    // chart. Of those, the lesson excludes a chart named ST00B in either case, while ST00A and
    // ST00BB still count, so the name is matched whole.
    const Row rows[] = {
        {0, 0, false, "x/ST00A.json", true, true},  {0, 0, false, "x/st00b.json", true, false},
        {0, 0, false, "x/ST00B.json", true, false}, {0, 0, false, "x/ST00BB.json", true, true},
        {0, 1, false, "x/ST00A.json", false, false}, {0, 0, true, "x/ST00A.json", false, false},
        {1, 0, false, "x/ST01_N.json", false, false},
    };
    for (const Row& row : rows) {
        gamedata::PlayableStageEntry entry;
        entry.mode = row.mode;
        entry.platform = row.platform;
        entry.portable_visuals = row.portable;
        entry.chart = row.chart;
        EXPECT_EQ(is_console_tutorial(entry), row.console_tutorial) << row.chart;
        EXPECT_EQ(is_tutorial_chart(entry), row.lesson) << row.chart;
    }
}

TEST(StageTempo, SectionTempoChangesAndFallbacks) {
    StageLoadData data;
    data.entry.tempo = 100.0f;
    data.has_chart = true;
    data.chart.sections.resize(3);
    data.chart.sections[0].tempo = 140.0f;
    // The change at 2000 asks for -1, an unusable tempo, so the tempo found from 2000 on stays at
    // the 150 set at 1000 until 3000 brings 160.
    data.chart.sections[0].tempo_changes = {{1000, 150.0f}, {2000, -1.0f}, {3000, 160.0f}};
    // A NaN section tempo falls back to the entry's tempo; section 2's zero falls back too, and
    // with the entry's tempo also zero that row expects 120.
    data.chart.sections[1].tempo = std::numeric_limits<float>::quiet_NaN();
    data.chart.sections[2].tempo = 0.0f;
    struct Row {
        std::size_t section;
        std::int64_t sample;
        float entry_tempo;
        float tempo;
    };
    const Row rows[] = {
        {0, 0, 100.0f, 140.0f},    {0, -50, 100.0f, 140.0f},  {0, 1000, 100.0f, 150.0f},
        {0, 2500, 100.0f, 150.0f},  // a change to an unusable tempo is skipped
        {0, 9000, 100.0f, 160.0f}, {1, 0, 100.0f, 100.0f},    {2, 0, 0.0f, 120.0f},
        {3, 0, 100.0f, 100.0f},  // past the last section: the entry's tempo
    };
    for (const Row& row : rows) {
        data.entry.tempo = row.entry_tempo;
        EXPECT_EQ(tempo_at(data, row.section, row.sample), row.tempo) << row.section << " " << row.sample;
    }
    // With has_chart false, the three sections still held in data.chart are ignored and the
    // entry's tempo is returned.
    data.has_chart = false;
    data.entry.tempo = 90.0f;
    EXPECT_EQ(tempo_at(data, 0, 0), 90.0f);
}

TEST_F(StageData, AudioBankLookupOrder) {
    // audio_bank returns the folder it wrote, which the first row expects to win over the
    // catalog's PS2 bank even with portable visuals and chart style 1.
    const fs::path own = data.audio_bank("OWN/BANK", {"SEC0"});
    const fs::path ps2 = root.path() / "GAME_DATA/US/STAGE02/AUDIO/PS2/ST02";
    struct Row {
        const char* name;
        fs::path audio_folder;
        bool portable;
        int chart_style;
        bool has_chart;
        fs::path expected;
    };
    // Without an own folder, chart style 1 and portable visuals both end on the PS2 bank since no
    // other is written; a folder with no audio.json is passed over; and without a chart nothing is
    // returned even when a usable folder is given.
    const Row rows[] = {
        {"own folder wins", own, true, 1, true, own},
        {"catalog PS2", {}, false, 0, true, ps2},
        {"PSP style falls back to PS2", {}, false, 1, true, ps2},
        {"handheld visuals fall back to PS2", {}, true, 0, true, ps2},
        {"folder without audio.json is skipped", root.path() / "GAME_DATA", false, 0, true, ps2},
        {"no chart, no audio", own, false, 0, false, {}},
    };
    for (const Row& row : rows) {
        StageLoadData load;
        load.entry.stage_number = 2;
        load.entry.chart = root.path() / "GAME_DATA/US/STAGE02/CHARTS/PS2/ST02_N.json";
        load.entry.audio_json = row.audio_folder;
        load.entry.portable_visuals = row.portable;
        load.has_chart = row.has_chart;
        // Both sides go through lexically_normal so the comparison does not depend on how the
        // folder path was spelled.
        EXPECT_EQ(find_stage_audio_bank(catalog, row.chart_style, load).lexically_normal(),
                  row.expected.lexically_normal())
            << row.name;
    }
    // Stage 7 has no bank in the tree and no own folder, so the search comes back empty.
    StageLoadData stage_seven;
    stage_seven.has_chart = true;
    stage_seven.entry.stage_number = 7;
    EXPECT_TRUE(find_stage_audio_bank(catalog, 0, stage_seven).empty());
}

// One stage's audio as the stage screen loads it: its load data, runtime and audio manager.
struct StageAudioRun {
    // The runtime is loaded from the chart here, before any audio, because load_audio hands that
    // runtime to load_stage_audio.
    explicit StageAudioRun(int stage_number, fs::path audio_folder = {}) {
        load.entry.stage_number = stage_number;
        load.entry.audio_json = std::move(audio_folder);
        load.chart = one_section_chart();
        load.has_chart = true;
        runtime.load(load.entry, &load.chart, false);
    }
    // The stage audio is reset through the backend while the manager it wraps is still running;
    // shutdown comes after.
    ~StageAudioRun() {
        audio.reset(backend);
        manager.shutdown();
    }
    StageAudioLoadResult load_audio(const gamedata::GameDataCatalog& catalog, bool sections_ready = true) {
        return load_stage_audio(catalog, 0, load, sections_ready, runtime, audio, backend, menu);
    }

    StageLoadData load;
    stage::StageRuntime runtime;
    stage::StageAudio audio;
    AudioManager manager;
    // backend is constructed with manager, which is declared above it and so exists first.
    stage::AudioManagerBackend backend{manager};
    // A zero handle means no menu channel; the tests expect it to stay zero when loading fails and
    // become non-zero when it succeeds.
    AudioChannelHandle menu = 0;
};

TEST_F(StageData, MissingAudioIsReportedWithItsTag) {
    StageAudioRun stage(7);
    const test::LogCapture log;
    const StageAudioLoadResult result = stage.load_audio(catalog);
    EXPECT_FALSE(result.loaded);
    EXPECT_EQ(result.status, "Stage audio: converted audio bank or audio.json is missing for Stage 7");
    // The status itself carries no prefix; the error log adds "[Kest Runtime] " and a newline.
    EXPECT_EQ(log.err(), "[Kest Runtime] " + result.status + "\n");
    EXPECT_EQ(stage.menu, 0u);
    // Before the sections are ready nothing is tried.
    EXPECT_TRUE(stage.load_audio(catalog, false).status.empty());
}

// The menu cues are preloaded whether or not the main menu's bank merges: with a broken one,
// a cue of the stage's own bank is preloaded instead.
TEST_F(StageData, LoadedAudioIsReportedAndTheMenuCuesPreloaded) {
    // The stage's own bank also holds SELECT, so a menu cue is still there to preload when the
    // main menu bank cannot be read.
    const fs::path bank = data.audio_bank("OWN/BANK", {"SEC0", "SELECT"});
    const struct {
        const char* name;
        bool menu_bank_readable;
        bool ok_preloaded;  // only the menu bank has "OK"
    } cases[] = {{"menu bank", true, true}, {"broken menu bank", false, false}};
    // The stage audio starts playing as it loads: on the tests' dummy audio driver.
    struct AudioSubsystem {
        AudioSubsystem() { EXPECT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError(); }
        ~AudioSubsystem() { SDL_QuitSubSystem(SDL_INIT_AUDIO); }
    } const sdl_audio;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases run in order: the readable menu bank is written first, and the second case
        // overwrites its audio.json with broken JSON.
        if (c.menu_bank_readable) data.audio_bank("SOUND/AUDIO/MAINMENU", {"SELECT", "OK", "CANCEL"});
        else root.write(data.region_folder() / "SOUND/AUDIO/MAINMENU/audio.json", "{broken");
        // A fresh StageAudioRun per case gives each its own manager, so preloads from the first
        // case do not carry over.
        StageAudioRun stage(2, bank);
        const test::LogCapture log;
        const StageAudioLoadResult result = stage.load_audio(catalog);
        ASSERT_TRUE(result.loaded) << result.status;
        // Unlike the missing-audio status, a success status already starts with the "[Kest
        // Runtime]" prefix and goes to the standard log rather than the error log.
        EXPECT_EQ(result.status, "[Kest Runtime] Audio: Converted bank " + bank.generic_string());
        EXPECT_NE(log.out().find(result.status + "\n"), std::string::npos) << log.out();
        // SELECT is preloaded in both cases, from the menu bank or else the stage bank; OK exists
        // only in the menu bank.
        EXPECT_TRUE(stage.manager.is_cue_preloaded("SELECT"));
        EXPECT_EQ(stage.manager.is_cue_preloaded("OK"), c.ok_preloaded);
        EXPECT_NE(stage.menu, 0u);
    }
}

TEST(StageLeave, EachRunLeavesForItsScreen) {
    struct Row {
        const char* name;
        std::int32_t entry_mode;
        std::int32_t variant;
        std::int32_t run_mode;
        bool main_menu;
        int tab;
        int practice;
    };
    // A tutorial entry (mode 0) goes to the select screen on the tab of its variant; any other
    // entry goes to tab 1, with practice set only for run mode 2, and run mode 1 goes back to the
    // main menu. An unknown run mode behaves like a single run.
    const Row rows[] = {
        {"tutorial on Easy", 0, 0, 0, false, 0, 0}, {"tutorial on Normal", 0, 1, 0, false, 1, 0},
        {"single run", 1, 1, 0, false, 1, 0},       {"practice", 1, 1, 2, false, 1, 1},
        {"chained run", 1, 1, 1, true, 0, 0},       {"unknown mode", 1, 1, 9, false, 1, 0},
    };
    for (const Row& row : rows) {
        StageLoadData data;
        data.entry.mode = row.entry_mode;
        data.entry.tutorial_variant = row.variant;
        data.mode = row.run_mode;
        const std::unique_ptr<KestModule> next = make_leave_screen(data);
        if (row.main_menu) {
            EXPECT_NE(dynamic_cast<MainMenuModule*>(next.get()), nullptr) << row.name;
            continue;
        }
        const auto* select = dynamic_cast<StageSelectModule*>(next.get());
        ASSERT_NE(select, nullptr) << row.name;
        EXPECT_EQ(select->initial_tab, row.tab) << row.name;
        EXPECT_EQ(select->practice_mode, row.practice) << row.name;
    }
}

TEST_F(StageData, PracticeLoadTakesTheSecondChartAndItsBank) {
    // Variant 1's practice switches to the tutorial's second chart, ST00B, and its bank folder,
    // still in mode 0, and that chart is not counted as the lesson.
    const std::optional<StageLoadData> practice = make_tutorial_practice_load(catalog, tutorial_entry(1));
    ASSERT_TRUE(practice.has_value());
    EXPECT_EQ(practice->entry.chart.filename(), "ST00B.json");
    EXPECT_EQ(practice->entry.audio_json.filename(), "ST00B");
    EXPECT_TRUE(practice->has_chart);
    EXPECT_EQ(practice->mode, 0);
    EXPECT_EQ(practice->chart.sections.size(), 1u);
    EXPECT_FALSE(is_tutorial_chart(practice->entry));

    // With the second chart removed, the practice load gives nothing.
    fs::remove(root.path() / "GAME_DATA/US/STAGE00/CHARTS/PS2/ST00B.json");
    EXPECT_FALSE(make_tutorial_practice_load(catalog, tutorial_entry(1)).has_value());
}

TEST_F(StageData, BrokenPracticeChartIsLogged) {
    // A chart file that is not JSON also gives nothing, and the failure is written to the error
    // log with the tutorial prefix.
    data.chart_bytes(0, "ST00B", "{ not json");
    const test::LogCapture log;
    EXPECT_FALSE(make_tutorial_practice_load(catalog, tutorial_entry(1)).has_value());
    EXPECT_NE(log.err().find("[Kest Tutorial] Practice load failed: "), std::string::npos) << log.err();
}

TEST_F(StageData, StageOneOnTheTutorialsDifficulty) {
    // Variant 0 maps to ST01_E and variant 1 to ST01_N, both for stage number 1.
    for (const auto& [variant, chart] : {std::pair{0, "ST01_E.json"}, std::pair{1, "ST01_N.json"}}) {
        const std::optional<StageLoadData> stage_one = load_tutorial_stage_one(catalog, tutorial_entry(variant));
        ASSERT_TRUE(stage_one.has_value());
        EXPECT_EQ(stage_one->entry.chart.filename(), chart);
        EXPECT_EQ(stage_one->entry.stage_number, 1);
        EXPECT_TRUE(stage_one->has_chart);
    }
    // After the Easy chart is removed, variant 0 fails and says so in a single error line.
    fs::remove(root.path() / "GAME_DATA/US/STAGE01/CHARTS/PS2/ST01_E.json");
    const test::LogCapture log;
    EXPECT_FALSE(load_tutorial_stage_one(catalog, tutorial_entry(0)).has_value());
    EXPECT_EQ(log.err(), "[Kest Tutorial] Stage 1 Easy chart is unavailable\n");
    // Movies off: straight to Stage 1 (the stage screen of the factory).
    EXPECT_NE(make_stage_one_screen(catalog, false, tutorial_entry(1)), nullptr);
    // The Easy chart was removed above, so with movies off the Easy variant cannot make a Stage 1
    // screen while Normal still can.
    EXPECT_EQ(make_stage_one_screen(catalog, false, tutorial_entry(0)), nullptr);
}

}  // namespace
}  // namespace kest::modules
