/*
 * Tests ChartData's default values, the helper that clears player energy factors, copy and move
 * behaviour on a chart built by make_test_chart, and the clamping of audio mix values.
 */
#include "filetypes/chc/chart_data.hpp"
#include "support/chc_builder.hpp"

#include <gtest/gtest.h>

#include <utility>

namespace {

TEST(ChartData, DefaultsMatchAnEmptyChart) {
    const kest::ChartData chart;
    EXPECT_EQ(chart.gameplay_speed_factor, 240.0f);
    EXPECT_FALSE(chart.audio_mix_authored);
    for (const kest::AudioMixChannel& channel : chart.audio_mix_channels) {
        EXPECT_EQ(channel.volume, 32767);
        EXPECT_EQ(channel.pan, 16383);
    }
    EXPECT_TRUE(chart.win_a == kest::FrameRange{} && chart.lose_post == kest::FrameRange{});
    // Checked at compile time: the table holds exactly 160 floats with no extra bytes.
    static_assert(sizeof(kest::PlayerFactorTable) == 160 * sizeof(float));
    for (const kest::PlayerEnergyFactors& player : chart.players) EXPECT_TRUE(player == kest::PlayerEnergyFactors{});
}

TEST(ChartData, ClearZeroesEveryFactor) {
    kest::ChartData chart = kest::test::make_test_chart(1, 1, 1);
    kest::clear_player_energy_factors(chart.players);
    for (const kest::PlayerEnergyFactors& player : chart.players) EXPECT_TRUE(player == kest::PlayerEnergyFactors{});
}

TEST(ChartData, MoveTakesListsAndKeepsScalars) {
    kest::ChartData source = kest::test::make_test_chart(2, 2, 1);
    const kest::ChartData copy = source;
    EXPECT_TRUE(copy == source);
    // The move empties imc_path, cues and sections, while mix channels, frame ranges and player
    // factors keep the copy's values.
    const kest::ChartData moved = std::move(source);
    EXPECT_TRUE(moved == copy);
    EXPECT_TRUE(source.imc_path.empty());    // NOLINT(bugprone-use-after-move): the moved-from state is specified
    EXPECT_TRUE(source.cues.empty());
    EXPECT_TRUE(source.sections.empty());
    EXPECT_TRUE(source.audio_mix_channels == copy.audio_mix_channels);
    EXPECT_TRUE(source.win_b == copy.win_b);
    EXPECT_TRUE(source.players == copy.players);
}

TEST(ChartData, MixValuesClampIntoRange) {
    // Values are clamped to 0 through 32767: -5 gives 0, 40000 gives 32767, and 16383 passes
    // unchanged.
    EXPECT_EQ(kest::clamp_mix_value(-5), 0);
    EXPECT_EQ(kest::clamp_mix_value(40000), 32767);
    EXPECT_EQ(kest::clamp_mix_value(16383), 16383);
}

}  // namespace
