/*
 * Compares two charts group by group with gtest, tagging each failure with its section and chart
 * index. A final whole-value comparison then makes a difference in any field not checked
 * individually still fail.
 */
#pragma once
// Compares two charts part by part, so that a mismatch names the record that differs instead
// of only saying the charts are not equal.

#include "filetypes/chc/chart_data.hpp"

#include <gtest/gtest.h>

namespace kest::test {

inline void expect_same_chart(const ChartData& actual, const ChartData& expected) {
    EXPECT_EQ(actual.imc_path, expected.imc_path);
    EXPECT_EQ(actual.gameplay_speed_factor, expected.gameplay_speed_factor);
    EXPECT_EQ(actual.audio_mix_authored, expected.audio_mix_authored);
    EXPECT_TRUE(actual.audio_mix_channels == expected.audio_mix_channels);
    EXPECT_TRUE(actual.win_a == expected.win_a && actual.win_b == expected.win_b);
    EXPECT_TRUE(actual.lose_pre == expected.lose_pre && actual.lose_post == expected.lose_post);
    EXPECT_TRUE(actual.cues == expected.cues);
    // ASSERT returns on a count mismatch, so the indexed loop below never reads past the shorter
    // section list.
    ASSERT_EQ(actual.sections.size(), expected.sections.size());
    for (std::size_t s = 0; s < expected.sections.size(); ++s) {
        const ChartSection& a = actual.sections[s];
        const ChartSection& e = expected.sections[s];
        EXPECT_EQ(a.file_offset, e.file_offset) << "section " << s;
        EXPECT_TRUE(a.tempo_changes == e.tempo_changes && a.conditions == e.conditions) << "section " << s;
        // Stops at the first section whose chart count differs, before the per-chart loop indexes
        // both lists.
        ASSERT_EQ(a.charts.size(), e.charts.size()) << "section " << s;
        for (std::size_t c = 0; c < e.charts.size(); ++c)
            EXPECT_TRUE(a.charts[c] == e.charts[c]) << "section " << s << " chart " << c;
    }
    EXPECT_TRUE(actual.players == expected.players);
    // Catches any member left out of the checks above.
    EXPECT_TRUE(actual == expected);
}

}  // namespace kest::test
