/*
 * Checks which collection items and stages a SaveProfiles store reports as unlocked, based on the
 * cleared charts of its active slot. A table of cases marks clears in slot 4. That slot becomes
 * the active used slot whenever a case has any clear. Each case then compares is_item_unlocked
 * with the case's set for every index from -1 to collection_item_count, so the indices just
 * outside the item range must report locked. A second test walks is_stage_progress_unlocked
 * through a free slot, a used slot and an active index outside the slots.
 */
#include "gamedata/collection_unlocks.hpp"
#include "gamedata/save_profiles.hpp"
#include "save_indices.hpp"

#include <gtest/gtest.h>

#include <set>

namespace {

using kest::gamedata::SaveProfiles;
using kest::test::easy;
using kest::test::master;
using kest::test::normal;
using kest::test::ps2;
using kest::test::psp;

// One cleared chart, given as the three indices of SaveSlot::charts.
struct Clear {
    int platform;
    int difficulty;
    int stage;
};

struct UnlockCase {
    std::string name;
    std::vector<Clear> clears;
    std::set<int> unlocked;  // every other item must be locked
    friend void PrintTo(const UnlockCase& c, std::ostream* out) { *out << c.name; }
};

class CollectionUnlocks : public testing::TestWithParam<UnlockCase> {};

TEST_P(CollectionUnlocks, FollowTheActiveSlotsClears) {
    SaveProfiles profiles;
    // A case with no clears leaves active_slot and every slot as constructed, which is how
    // NoActiveProfile checks the store with no profile at all.
    if (!GetParam().clears.empty()) {
        profiles.slots[4].used = true;
        profiles.active_slot = 4;
    }
    for (const Clear& c : GetParam().clears)
        profiles.slots[4].charts[c.platform][c.difficulty][static_cast<std::size_t>(c.stage)].cleared = true;

    for (int item = -1; item <= kest::gamedata::collection_item_count; ++item)
        EXPECT_EQ(profiles.is_item_unlocked(item), GetParam().unlocked.count(item) == 1) << "item " << item;
}

// Items 6, 10, 13 and 15 appear in every case, so they are unlocked even with no profile; an easy
// clear of stage 0 adds nothing to them.
INSTANTIATE_TEST_SUITE_P(
    Table, CollectionUnlocks,
    testing::Values(
        UnlockCase{"NoActiveProfile", {}, {6, 10, 13, 15}},
        UnlockCase{"EasyClearOfStage4OnEitherPlatform", {{psp, easy, 4}}, {6, 10, 13, 15, 21, 7}},
        UnlockCase{"MasterClearOfStage6", {{ps2, master, 6}}, {6, 10, 13, 15, 5}},
        UnlockCase{"NormalClearOfStage8OnThePsp", {{psp, normal, 8}}, {6, 10, 13, 15, 27, 24, 19}},
        UnlockCase{"NormalClearOfStage1", {{ps2, normal, 1}}, {6, 10, 13, 15, 3, 16}},
        UnlockCase{"NormalClearOfStage10", {{ps2, normal, 10}}, {6, 10, 13, 15, 0, 22}},
        UnlockCase{"EasyClearOfStage0ReachesNothingNew", {{ps2, easy, 0}}, {6, 10, 13, 15}},
        UnlockCase{"MasterClearsOfStages2And10", {{psp, master, 2}, {ps2, master, 10}}, {6, 10, 13, 15, 8, 20}}));

TEST(CollectionUnlocks, ProgressNeedsAnActiveUsedSlot) {
    SaveProfiles profiles;
    profiles.slots[2].charts[ps2][normal][3].cleared = true;
    profiles.active_slot = 2;  // named but free
    // While the active slot is unused, its clears count for nothing: stage 3 stays locked, and
    // only stages up to 1 (negative ones included) are open.
    EXPECT_FALSE(profiles.is_stage_progress_unlocked(3));
    EXPECT_TRUE(profiles.is_stage_progress_unlocked(1));
    EXPECT_TRUE(profiles.is_stage_progress_unlocked(-5));
    profiles.slots[2].used = true;
    // Once the slot is used, a normal clear of stage 3 opens stages 3 and 4 but not 5, so a clear
    // of stage n reaches n + 1.
    EXPECT_TRUE(profiles.is_stage_progress_unlocked(3));
    EXPECT_TRUE(profiles.is_stage_progress_unlocked(4));
    EXPECT_FALSE(profiles.is_stage_progress_unlocked(5));
    // Index 99 is the highest stage the tables hold; its clear opens 100 and nothing beyond it.
    profiles.slots[2].charts[ps2][normal][99].cleared = true;
    EXPECT_TRUE(profiles.is_stage_progress_unlocked(100));
    EXPECT_FALSE(profiles.is_stage_progress_unlocked(101));
    // An active index past the ten slots counts as no profile, so stage 3 locks again.
    profiles.active_slot = 12;
    EXPECT_FALSE(profiles.is_stage_progress_unlocked(3));
}

}  // namespace
