/*
 * Loads, edits and writes the player's save slots as JSON text. open sets the paths, restores a
 * lone backup and calls load_from, which rebuilds every slot from the file or, on any failure,
 * leaves all slots empty and marks the file as unreadable. select_slot and record_result change
 * the slots in memory and then call save, which runs write_file: text from profiles_text is
 * written to a temporary file, an unreadable file is moved aside, and the old file is held as a
 * backup during the rename. Each failing step ends in fail, which fills last_error and the
 * caller's error string.
 */
#include "gamedata/save_profiles.hpp"

#include "core/atomic_file.hpp"
#include "core/json.hpp"
#include "core/json_number.hpp"
#include "core/log.hpp"
#include "core/settings_json.hpp"
#include "core/text.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace kest::gamedata {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view platform_keys[save_platform_count] = {"ps2", "psp"};
constexpr std::string_view difficulty_keys[save_difficulty_count] = {"easy", "normal", "master"};

// The file's numbers were written from 32-bit values; anything without a 32-bit reading (not a
// number, or outside the 64-bit range) gives `fallback`.
int record_number(const json::Value& value, int fallback) {
    // Example: 7 gives 7, while a string, boolean or null gives fallback; a stage or slot read
    // this way then becomes -1 and is skipped by its caller.
    return value.is_number() ? json::truncate_to_low_32_bits(value.number).value_or(fallback) : fallback;
}

// Only a positive score is kept; its low 32 bits are the score.
std::uint32_t best_score_of(const json::Value& value) {
    const std::optional<std::int64_t> number = value.is_number() ? json::truncate_to_int64(value.number) : std::nullopt;
    // Zero and negatives give 0, the empty score. The cast keeps the low 32 bits, so 5000000000
    // becomes 5000000000 - 4294967296 = 705032704.
    return number && *number > 0 ? static_cast<std::uint32_t>(*number) : 0;
}

// Anything but a real boolean, such as 1 or "true", reads as false.
bool boolean_or_false(const json::Value& value) { return value.is_boolean() && value.boolean; }

// Index 0 gives "Kest 1": names count from one while slot numbers count from zero.
std::string default_name(int index) { return "Kest " + std::to_string(index + 1); }

// An error such as a denied permission reports no file instead of throwing.
bool holds_file(const fs::path& path) {
    std::error_code ignored;
    return fs::is_regular_file(path, ignored);
}

void log_save(const std::string& message) { log_err("[Kest Save] " + message); }

// Always writes the charts key that load_from requires, with both platforms and all three
// difficulties under it, each an array that may be empty.
void write_slot(std::string& out, const SaveSlot& slot) {
    out += "{\"slot\":";
    out += std::to_string(slot.slot);
    out += ",\"name\":";
    write_json_string(out, slot.name);
    out += ",\"charts\":{";
    for (int platform = 0; platform < save_platform_count; ++platform) {
        if (platform > 0) out += ',';
        out += '"';
        out += platform_keys[platform];
        out += "\":{";
        for (int difficulty = 0; difficulty < save_difficulty_count; ++difficulty) {
            if (difficulty > 0) out += ',';
            out += '"';
            out += difficulty_keys[difficulty];
            out += "\":";
            write_chart_records(out, slot.charts[platform][difficulty]);
        }
        out += '}';
    }
    out += "}}";
}

std::string profiles_text(const std::array<SaveSlot, save_slot_count>& slots, int active_slot) {
    // The format and version written here are exactly the ones load_from accepts; active_slot is
    // written as it stands, -1 included.
    std::string out = "{\n  \"format\": \"kest-save\",\n  \"version\": 2,\n  \"active_slot\": ";
    out += std::to_string(active_slot);
    out += ",\n  \"profiles\": [";
    bool first = true;
    for (const SaveSlot& slot : slots) {
        // Unused slots are left out, so the file holds only profiles that were created; loading
        // marks exactly these as used.
        if (!slot.used) continue;
        out += first ? "\n    " : ",\n    ";
        first = false;
        write_slot(out, slot);
    }
    out += "\n  ]\n}\n";
    return out;
}

}  // namespace

// record_result compares ranks through this: a best of 1 (order 4) is replaced by a 5 (order 5)
// but not by a 2 (order 3). An unknown code has order 0 and never replaces a known one.
int rank_order(int rank) {
    switch (rank) {
    case 5: return 5;
    case 1: return 4;
    case 2: return 3;
    case 3: return 2;
    case 4: return 1;
    default: return 0;
    }
}

// Each element overwrites the whole record of its stage, so when two elements name the same stage
// the later one wins; stages that no element names keep what records held before.
void read_chart_records(const json::Value* value, ChartRecords& records) {
    if (!value || !value->is_array()) return;
    for (const json::Value& element : value->array) {
        if (!element.is_object()) continue;
        const int stage = record_number(json::require(element, "stage"), -1);
        // Checked before indexing the fixed 100-record array; a stage that is not a number reads
        // as -1 and is skipped here too.
        if (stage < 0 || stage >= save_stage_count) continue;
        ChartRecord& record = records[static_cast<std::size_t>(stage)];
        record.cleared = boolean_or_false(json::require(element, "cleared"));
        record.best_score = best_score_of(json::require(element, "best_score"));
        record.best_rank = record_number(json::require(element, "best_rank"), 0);
        record.no_miss = boolean_or_false(json::require(element, "no_miss"));
    }
}

void write_chart_records(std::string& out, const ChartRecords& records) {
    out += '[';
    bool first = true;
    // The stage is written from the index, so the reader puts each record back in the same place.
    for (std::size_t stage = 0; stage < records.size(); ++stage) {
        const ChartRecord& record = records[stage];
        // Empty records are left out; on reading, absent stages keep their defaults, which are
        // exactly the empty record.
        if (record.empty()) continue;
        if (!first) out += ',';
        first = false;
        out += "{\"stage\":";
        out += std::to_string(stage);
        out += ",\"cleared\":";
        out += record.cleared ? "true" : "false";
        out += ",\"best_score\":";
        out += std::to_string(record.best_score);
        out += ",\"best_rank\":";
        out += std::to_string(record.best_rank);
        out += ",\"no_miss\":";
        out += record.no_miss ? "true" : "false";
        out += '}';
    }
    out += ']';
}

// Always false, so a caller can end with return fail(...).
bool SaveProfiles::fail(std::string* error, std::string message) {
    last_error = std::move(message);
    if (error) *error = last_error;
    return false;
}

// Every member is reset first, so a failed open keeps no slots or error from an earlier one, and
// active() is null until a load succeeds.
bool SaveProfiles::open(const fs::path& root, std::string* error_out) {
    save_dir = root / "Save";
    file = save_dir / "profiles.json";
    slots = {};
    active_slot = -1;
    last_error.clear();
    unreadable_file_on_disk_ = false;

    std::error_code error;
    create_folders(save_dir, error);
    if (error) {
        return fail(error_out, "Could not create save directory: " + error.message());
    }
    // No file: either a first run, which ends here with empty slots, or a save that stopped after
    // moving the file to the backup.
    if (!holds_file(file)) {
        const fs::path backup = path_with_suffix(file, ".bak");
        if (!holds_file(backup)) return true;
        // A crash between the two renames of a save leaves only the backup: it is the data.
        fs::rename(backup, file, error);
        if (error) {
            log_save("Could not restore " + path_to_generic_utf8(backup) + ": " + error.message() +
                     "; reading it in place");
            // The backup is read where it lies; file still names the main path, so the next save
            // writes there.
            return load_from(backup, error_out);
        }
        sync_folder(save_dir);
        log_save("Restored save data from " + path_to_generic_utf8(backup) + " after an interrupted save");
    }
    return load(error_out);
}

bool SaveProfiles::load(std::string* error) { return load_from(file, error); }

bool SaveProfiles::load_from(const fs::path& path, std::string* error) {
    try {
        // The checks below throw, so they share one catch with anything json::read_file throws.
        const json::Value root = json::read_file(path);
        if (json::as_string(json::require(root, "format")) != "kest-save")
            throw std::runtime_error("Unsupported save data format");
        const json::Value& version = json::require(root, "version");
        // Only a number that truncates_to 2 is accepted; any other version is refused rather than
        // read with this layout.
        if (!version.is_number() || !json::truncates_to(version.number, 2))
            throw std::runtime_error("Unsupported save data format");

        slots = {};
        // Every slot gets its own index, also those the file leaves out, which stay unused.
        for (int i = 0; i < save_slot_count; ++i) slots[static_cast<std::size_t>(i)].slot = i;
        active_slot = record_number(json::require(root, "active_slot"), -1);

        const json::Value* profiles = root.find("profiles");
        if (profiles && profiles->is_array()) {
            for (const json::Value& element : profiles->array) {
                const int index = record_number(json::require(element, "slot"), -1);
                // Profiles with a slot outside 0..9 are dropped. A second profile with the same
                // slot renames it and adds to or overwrites its records.
                if (index < 0 || index >= save_slot_count) continue;
                SaveSlot& slot = slots[static_cast<std::size_t>(index)];
                slot.used = true;
                const json::Value& name = json::require(element, "name");
                // A name that is not a string gets the default name, e.g. "Kest 3" for slot 2,
                // instead of failing the load.
                slot.name = name.is_string() ? name.string : default_name(index);
                const json::Value& charts = json::require(element, "charts");
                for (int platform = 0; platform < save_platform_count; ++platform) {
                    const json::Value* by_difficulty = charts.find(platform_keys[platform]);
                    if (!by_difficulty) continue;
                    for (int difficulty = 0; difficulty < save_difficulty_count; ++difficulty)
                        read_chart_records(by_difficulty->find(difficulty_keys[difficulty]),
                                           slot.charts[platform][difficulty]);
                }
            }
        }
        // An active_slot out of range or naming a slot the file never filled is dropped, so no
        // slot is active.
        if (!active()) active_slot = -1;
        unreadable_file_on_disk_ = false;
        last_error.clear();
        return true;
    } catch (const std::exception& failure) {
        slots = {};
        active_slot = -1;
        // The flag makes the next save move the file aside rather than overwrite it; a file of
        // another format or version is kept this way too.
        unreadable_file_on_disk_ = true;
        return fail(error, std::string("Could not load save data: ") + failure.what());
    }
}

void SaveProfiles::keep_unreadable_file() {
    // Nothing to do after a successful load or once the file has been kept.
    if (!unreadable_file_on_disk_) return;
    if (holds_file(file)) {
        // Never overwrite an earlier kept file: the player may still want either.
        fs::path kept;
        try {
            kept = keep_aside(file, ".unreadable");
        } catch (const fs::filesystem_error& error) {
            // Rethrown as runtime_error so save reports it with its usual message; the flag stays
            // set, so the next save tries again.
            throw std::runtime_error("Could not keep unreadable save data: " + error.code().message());
        }
        log_save("Kept the save data that could not be read as " + path_to_generic_utf8(kept));
    }
    // Cleared also when the file has gone, since nothing is then left to overwrite.
    unreadable_file_on_disk_ = false;
}

void SaveProfiles::write_file() {
    // Before open there is no Save folder to write to; never fall back to the current folder.
    if (file.empty()) throw std::runtime_error("Could not open temporary save file");
    // Steps in order: write and sync the temporary file, move an unreadable file aside, move the
    // current file to the backup, rename the temporary file into place, drop the backup. A failed
    // rename puts the old file back from the backup, and if that also fails, open finds the lone
    // backup next time.
    const fs::path temporary = temporary_path_for(file);
    const fs::path backup = path_with_suffix(file, ".bak");
    const std::string text = profiles_text(slots, active_slot);
    switch (write_file_synced(temporary, std::string_view(text))) {
    case AtomicWriteResult::written: break;
    case AtomicWriteResult::create_failed: throw std::runtime_error("Could not open temporary save file");
    case AtomicWriteResult::write_failed: throw std::runtime_error("Could not finish writing save data");
    }
    // Only after the new text is on disk, so a failed write never disturbs the unreadable file.
    // Once it has been moved, holds_file below is false and no backup is made.
    keep_unreadable_file();

    std::error_code error;
    // Without a file, a backup left by an interrupted save may hold the only copy of the data
    // (see open): it stays until a later save has a file to replace.
    const bool replacing = holds_file(file);
    if (replacing) {
        std::error_code ignored;
        fs::remove(backup, ignored);
        fs::rename(file, backup, error);
        if (error) throw std::runtime_error("Could not prepare save replacement: " + error.message());
    }
    fs::rename(temporary, file, error);
    if (error) {
        std::error_code ignored;
        // Puts the old file back; its own error is ignored because the failed rename is the one
        // reported.
        if (replacing) fs::rename(backup, file, ignored);
        throw std::runtime_error("Could not replace save data: " + error.message());
    }
    std::error_code ignored;
    // The backup is needed only while the swap is under way.
    if (replacing) fs::remove(backup, ignored);
    sync_folder(save_dir);
}

bool SaveProfiles::save(std::string* error) {
    try {
        write_file();
        last_error.clear();
        return true;
    } catch (const std::exception& failure) {
        std::error_code ignored;
        // Whatever step threw, a leftover temporary file is removed; the error of that removal is
        // ignored.
        fs::remove(temporary_path_for(file), ignored);
        return fail(error, std::string("Could not save progress: ") + failure.what());
    }
}

bool SaveProfiles::select_slot(int index, std::string* error) {
    // Out of range fails without a message: error and last_error are left untouched.
    if (index < 0 || index >= save_slot_count) return false;
    SaveSlot& slot = slots[static_cast<std::size_t>(index)];
    // A used slot keeps its name and records; only a free one is reset and named.
    if (!slot.used) {
        slot = SaveSlot{};
        slot.used = true;
        slot.slot = index;
        slot.name = default_name(index);
    }
    active_slot = index;
    // When the save fails, the new active slot and any new profile stay in memory; record_result
    // undoes them itself.
    return save(error);
}

bool SaveProfiles::record_result(int stage, int difficulty, std::uint32_t score, int rank, bool no_miss,
                                 int platform, std::string* error) {
    if (stage < 0 || stage >= save_stage_count) return false;
    if (platform < 0 || platform >= save_platform_count) return false;

    // Kept so that a failed save can be undone completely.
    const auto previous_slots = slots;
    const int previous_active = active_slot;
    const auto undo = [&] {
        slots = previous_slots;
        active_slot = previous_active;
        return false;
    };
    // select_slot(0) already saves; when that fails, the slot 0 it created is undone here. Slot 0
    // is taken even when it already holds a profile.
    if (!active() && !select_slot(0, error)) return undo();

    // Example: 2 gives 2, 0 gives 0, and 1, 3 or -1 all give 1, so the index never leaves the
    // three difficulties.
    const int difficulty_index = difficulty == 2 ? 2 : difficulty == 0 ? 0 : 1;
    ChartRecord& record = slots[static_cast<std::size_t>(active_slot)]
                              .charts[platform][difficulty_index][static_cast<std::size_t>(stage)];
    // Each update only improves the record: cleared and no_miss never go back to false, and score
    // and rank keep the best seen. Example: a best of 80000 at rank 2 plus a new 70000 at rank 1
    // gives 80000 and rank 1.
    record.cleared = true;
    if (score > record.best_score) record.best_score = score;
    if (rank_order(rank) > rank_order(record.best_rank)) record.best_rank = rank;
    record.no_miss = record.no_miss || no_miss;
    // When slot 0 was created above, this is the second save; a failure undoes both the new slot
    // and the record.
    if (!save(error)) return undo();
    return true;
}

const SaveSlot* SaveProfiles::active() const {
    // record_result indexes slots by active_slot only after this has returned a slot.
    if (active_slot < 0 || active_slot >= save_slot_count) return nullptr;
    const SaveSlot& slot = slots[static_cast<std::size_t>(active_slot)];
    return slot.used ? &slot : nullptr;
}

}  // namespace kest::gamedata
