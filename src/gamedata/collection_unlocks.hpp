#pragma once
// The character collection's 28 items and what unlocks each. Nothing about them is stored:
// SaveProfiles::is_item_unlocked derives them from the active slot's chart records each time.

#include <array>

namespace kest::gamedata {

enum class UnlockKind : int {
    always = 0,
    stage_progress = 1,  // the stage has been reached
    normal_clear = 2,    // the stage has been cleared on Normal
    master_clear = 3,    // the stage has been cleared on Master
};

struct CollectionUnlock {
    UnlockKind kind;
    int stage;
};

inline constexpr int collection_item_count = 28;

inline constexpr std::array<CollectionUnlock, collection_item_count> collection_unlocks = {{
    {UnlockKind::normal_clear, 10},   // 0
    {UnlockKind::master_clear, 8},    // 1
    {UnlockKind::normal_clear, 2},    // 2
    {UnlockKind::normal_clear, 1},    // 3
    {UnlockKind::normal_clear, 6},    // 4
    {UnlockKind::master_clear, 6},    // 5
    {UnlockKind::always, 0},          // 6
    {UnlockKind::stage_progress, 5},  // 7
    {UnlockKind::master_clear, 2},    // 8
    {UnlockKind::normal_clear, 5},    // 9
    {UnlockKind::always, 0},          // 10
    {UnlockKind::master_clear, 4},    // 11
    {UnlockKind::normal_clear, 3},    // 12
    {UnlockKind::always, 0},          // 13
    {UnlockKind::normal_clear, 7},    // 14
    {UnlockKind::stage_progress, 1},  // 15
    {UnlockKind::stage_progress, 2},  // 16
    {UnlockKind::normal_clear, 4},    // 17
    {UnlockKind::stage_progress, 3},  // 18
    {UnlockKind::stage_progress, 9},  // 19
    {UnlockKind::master_clear, 10},   // 20
    {UnlockKind::stage_progress, 4},  // 21
    {UnlockKind::stage_progress, 10}, // 22
    {UnlockKind::stage_progress, 6},  // 23
    {UnlockKind::stage_progress, 8},  // 24
    {UnlockKind::stage_progress, 7},  // 25
    {UnlockKind::normal_clear, 9},    // 26
    {UnlockKind::normal_clear, 8},    // 27
}};

}  // namespace kest::gamedata
