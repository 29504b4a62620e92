/*
 * Checks stage_mode_label, which fills the {mode} and {stage} placeholders of the summary template
 * from the global language strings. The fixture installs a small string table before each test and
 * resets the language state afterwards, because that state is global and would otherwise leak into
 * other tests. The last test loads the shipped English assets from the source tree instead. Modes
 * 0 and 2 choose the tutorial or multi wording outright; otherwise the chart's file name picks the
 * difficulty.
 */
#include "gamedata/playable_stage_entry_label.hpp"

#include "core/language.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

namespace {

using kest::gamedata::PlayableStageEntry;

class StageModeLabel : public testing::Test {
protected:
    void SetUp() override {
        kest::ui::language_state() = kest::ui::LanguageState{};
        kest::ui::language_state().strings = {
            {"@ui.stage.summary", "{mode} / {stage}"}, {"@ui.tutorial_upper", "TUTORIAL"},
            {"@difficulty.easy", "Easy"},   {"@difficulty.normal", "Normal"},
            {"@difficulty.master", "Master"}, {"@difficulty.multi", "Multi"}};
    }
    void TearDown() override { kest::ui::language_state() = kest::ui::LanguageState{}; }

    // Every entry gets stage 4, which the label prints without padding.
    static PlayableStageEntry entry(int mode, const char* chart) {
        PlayableStageEntry e;
        e.mode = mode;
        e.stage_number = 4;
        e.chart = chart;
        return e;
    }
};

TEST_F(StageModeLabel, ModeTextByModeAndChartName) {
    // Mode 0 and mode 2 ignore the chart suffix. Modes 1 and 5 read the difficulty from it, and a
    // chart with no suffix means Normal.
    EXPECT_EQ(kest::ui::stage_mode_label(entry(0, "ST04_H.json")), "TUTORIAL / 4");
    EXPECT_EQ(kest::ui::stage_mode_label(entry(2, "ST04_E.json")), "Multi / 4");
    EXPECT_EQ(kest::ui::stage_mode_label(entry(1, "ST04_E.json")), "Easy / 4");
    EXPECT_EQ(kest::ui::stage_mode_label(entry(1, "ST04_H.json")), "Master / 4");
    EXPECT_EQ(kest::ui::stage_mode_label(entry(1, "ST04M.json")), "Multi / 4");
    EXPECT_EQ(kest::ui::stage_mode_label(entry(1, "ST04.json")), "Normal / 4");
    EXPECT_EQ(kest::ui::stage_mode_label(entry(5, "ST04_E.json")), "Easy / 4");
}

TEST_F(StageModeLabel, MissingTranslationsShowTheirKeys) {
    kest::ui::language_state().strings.clear();
    // With no strings at all, the template's own key is shown. With only the template present, the
    // mode placeholder receives the untranslated difficulty key.
    EXPECT_EQ(kest::ui::stage_mode_label(entry(1, "ST04_E.json")), "@ui.stage.summary");
    kest::ui::language_state().strings["@ui.stage.summary"] = "Stage {stage}: {mode}";
    EXPECT_EQ(kest::ui::stage_mode_label(entry(1, "ST04_E.json")), "Stage 4: @difficulty.easy");
}

}  // namespace

namespace {

TEST(StageModeLabelShipped, EnglishWording) {
    kest::ui::language_state() = kest::ui::LanguageState{};
    std::string error;
    // Reads the en strings from the assets folder under the source directory; a failed load stops
    // the test with the reader's message.
    ASSERT_TRUE(kest::ui::load_language(kest::test::source_dir() / "assets", "en", &error)) << error;
    kest::gamedata::PlayableStageEntry entry;
    entry.stage_number = 4;
    entry.chart = "STAGE04/CHARTS/PS2/ST04_E.json";
    // The entry's default mode of 1 lets the chart's _E suffix choose Easy.
    EXPECT_EQ(kest::ui::stage_mode_label(entry), "Stage 4 - Easy");
    entry.mode = 0;
    EXPECT_EQ(kest::ui::stage_mode_label(entry), "Stage 4 - TUTORIAL");
    // Resets the global language here, since this test does not use the fixture that would do it.
    kest::ui::language_state() = kest::ui::LanguageState{};
}

}  // namespace
