/*
 * Answers the collection's unlock questions from the active save slot's clear records, one stage
 * at a time. Without a slot, only always items and stages 0 and 1 count as open.
 */
#include "gamedata/collection_unlocks.hpp"
#include "gamedata/save_profiles.hpp"

namespace kest::gamedata {

namespace {

constexpr int easy = 0;
constexpr int normal = 1;
constexpr int master = 2;

}  // namespace

bool SaveProfiles::cleared(const SaveSlot& slot, int platform, int difficulty, int stage) const {
    // Stages outside the save's range count as not cleared.
    if (stage < 0 || stage >= save_stage_count) return false;
    return slot.charts[platform][difficulty][static_cast<std::size_t>(stage)].cleared;
}

bool SaveProfiles::is_stage_progress_unlocked(int stage) const {
    // Stages 0 and 1 are open with or without a slot, and so is any negative stage number.
    if (stage < 2) return true;
    const SaveSlot* slot = active();
    if (!slot) return false;
    // A stage is reached once it or the stage before it has been cleared; Master clears come
    // too late in the game to count.
    for (int platform = 0; platform < save_platform_count; ++platform) {
        // For example, stage 5 is reached when stage 4 or stage 5 has an Easy or Normal clear on
        // any platform.
        for (const int difficulty : {normal, easy}) {
            if (cleared(*slot, platform, difficulty, stage) || cleared(*slot, platform, difficulty, stage - 1))
                return true;
        }
    }
    return false;
}

bool SaveProfiles::is_item_unlocked(int item) const {
    if (item < 0 || item >= collection_item_count) return false;
    const CollectionUnlock& unlock = collection_unlocks[static_cast<std::size_t>(item)];
    switch (unlock.kind) {
    case UnlockKind::always: return true;
    case UnlockKind::stage_progress: return is_stage_progress_unlocked(unlock.stage);
    case UnlockKind::normal_clear:
    case UnlockKind::master_clear: {
        const SaveSlot* slot = active();
        if (!slot) return false;
        // Item 1, for instance, needs a Master clear of stage 8 on any platform; the normal_clear
        // items need a Normal clear.
        const int difficulty = unlock.kind == UnlockKind::master_clear ? master : normal;
        for (int platform = 0; platform < save_platform_count; ++platform)
            if (cleared(*slot, platform, difficulty, unlock.stage)) return true;
        return false;
    }
    }
    // Reached only for a kind value outside the enumerators.
    return false;
}

}  // namespace kest::gamedata
