#pragma once
// The player's progress: ten save slots, each with a name and one record per chart, and the
// active slot, kept in Save/profiles.json ("kest-save" version 2).
//
// The file is never half-written: a save writes "profiles.json.tmp", syncs it, keeps the old
// file as "profiles.json.bak" during the swap and puts it back when the swap fails. A file
// that could not be read is moved aside before the next save replaces it, and a backup left
// alone by a crash in the middle of a swap is taken as the file when the store is opened.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace kest::json {
struct Value;
}

namespace kest::gamedata {

inline constexpr int save_slot_count = 10;
inline constexpr int save_platform_count = 2;    // 0 PS2, 1 PSP
inline constexpr int save_difficulty_count = 3;  // 0 Easy, 1 Normal, 2 Master
inline constexpr int save_stage_count = 100;

// The progress on one chart; a record whose members are all zero or false counts as empty.
struct ChartRecord {
    bool cleared = false;
    std::uint32_t best_score = 0;
    std::int32_t best_rank = 0;  // a rank code of the result screen, 1 to 5; 0 for none
    bool no_miss = false;

    bool empty() const { return !cleared && best_score == 0 && best_rank == 0 && !no_miss; }
};

using ChartRecords = std::array<ChartRecord, save_stage_count>;

// Rank codes ordered best first 5, 1, 2, 3, 4: 5 for code 5, 4 for code 1, 3 for code 2,
// 2 for code 3, 1 for code 4 and 0 for anything else.
int rank_order(int rank);

struct SaveSlot {
    bool used = false;
    int slot = 0;
    std::string name;
    // Indexed by platform, difficulty and stage number.
    std::array<std::array<ChartRecords, save_difficulty_count>, save_platform_count> charts{};
};

// Every operation that can fail returns false and, when `error` is not null, stores the
// message there ("Could not load save data: ...", "Could not save progress: ..."); the store
// keeps it in `last_error` too, for the screens that show why the profiles are not there.
class SaveProfiles {
public:
    // Sets the paths below `root`, empties every slot, creates the Save folder and loads the
    // file when there is one. False when the folder cannot be created or the load fails.
    bool open(const std::filesystem::path& root, std::string* error = nullptr);
    bool load(std::string* error = nullptr);
    bool save(std::string* error = nullptr);

    // Makes a slot active, creating the profile "Kest <index + 1>" when the slot is free, and
    // saves. False for an index outside 0..9 or a failed save (the change stays in memory).
    bool select_slot(int index, std::string* error = nullptr);

    // Records a finished chart in the active slot (creating slot 0 when none is active) and
    // saves; a failed save puts everything back. Difficulty 2 is Master, 0 Easy, anything
    // else Normal; the platform must be 0 or 1 and the stage 0..99.
    bool record_result(int stage, int difficulty, std::uint32_t score, int rank, bool no_miss, int platform,
                       std::string* error = nullptr);

    // The collection's items 0..27, derived from the active slot's records each time.
    bool is_item_unlocked(int item) const;
    // A stage below 2 is always reached; any other once it or the stage before it has been
    // cleared on Easy or Normal.
    bool is_stage_progress_unlocked(int stage) const;

    std::filesystem::path save_dir;
    std::filesystem::path file;
    std::array<SaveSlot, save_slot_count> slots{};
    int active_slot = -1;
    // The message of the last failed open, load or save; emptied by the next one that succeeds.
    std::string last_error;

private:
    bool fail(std::string* error, std::string message);
    bool load_from(const std::filesystem::path& path, std::string* error);
    void restore_interrupted_save();
    void keep_unreadable_file();
    void write_file();
    // The active slot when it is within 0..9 and used, else null.
    const SaveSlot* active() const;
    bool cleared(const SaveSlot& slot, int platform, int difficulty, int stage) const;

    // The last load failed on a file that exists: it must be moved aside, not overwritten.
    bool unreadable_file_on_disk_ = false;
};

// One record array: a value that is absent or not an array changes nothing; elements that
// are not objects, or whose stage is outside 0..99, are skipped. Throws "Missing JSON field: "
// when an element lacks one of its keys.
void read_chart_records(const json::Value* value, ChartRecords& records);
// "[" then the non-empty records, in stage order, separated by commas, then "]".
void write_chart_records(std::string& out, const ChartRecords& records);

}  // namespace kest::gamedata
