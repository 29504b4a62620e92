// Seeds of the JSON readers: one file of each kind the program reads, written by the
// program's own writers (or, for the files it ships, cut down from them), and every JSON
// input that ever found a fault.
#include "seed_folders.hpp"

#include "convert/audio_manifest.hpp"
#include "convert/chart_json_writer.hpp"
#include "core/settings.hpp"
#include "core/visual_profile.hpp"
#include "filetypes/ssq/sequence_json.hpp"
#include "filetypes/ssq/ssq.hpp"
#include "filetypes/ssq/ssq_fixtures.hpp"
#include "gamedata/album_json.hpp"
#include "gamedata/save_profiles.hpp"
#include "import/interface_atlases.hpp"
#include "stage3d/gltf_test_models.hpp"
#include "support/chc_builder.hpp"
#include "support/psp_disc_builder.hpp"
#include "support/temp_root.hpp"

#include <nlohmann/json.hpp>

#include <sstream>
#include <stdexcept>

namespace kest::test {

namespace {

namespace fs = std::filesystem;

// The three documents that made the reader read freed memory: a read failing after a
// finished array or object inside an array still open.
const std::vector<std::pair<std::string, std::string>> fault_documents = {
    {"fault_array_in_open_array", "[[1]"},
    {"fault_string_array_then_comma", "[[\"x\"],"},
    {"fault_object_in_open_array", "[{\"a\":\"x\"}"},
};

// Throws instead of returning, so that a writer that reports failure stops the seed run with the
// seed's name rather than leaving a seed built from a file that was never written.
void require(bool done, const std::string& what) {
    if (!done) throw std::runtime_error("Could not write the seed " + what);
}

// A shipped file cut down to its first `keep` entries of each list and object below the top,
// so that its shape stays and its size goes.
std::string shortened(const fs::path& asset, std::size_t keep) {
    // Parsed as ordered_json so that the dump below keeps the keys in the file's own order. Only
    // two levels are cut: each top-level list or object, then the lists directly inside its
    // elements; lists deeper than that keep every entry.
    nlohmann::ordered_json document = nlohmann::ordered_json::parse(read_bytes(asset));
    for (auto& [key, value] : document.items()) {
        // With keep 12 and a list of 40 entries, entries 12 to 39 go and the first 12 stay.
        if (value.is_array() && value.size() > keep) value.erase(value.begin() + static_cast<std::ptrdiff_t>(keep), value.end());
        if (value.is_object() && value.size() > keep) {
            // An object has no erase by range, so the first `keep` members are copied, in order,
            // into a new object that takes its place.
            nlohmann::ordered_json kept = nlohmann::ordered_json::object();
            for (auto it = value.begin(); it != value.end() && kept.size() < keep; ++it) kept[it.key()] = it.value();
            value = kept;
        }
        for (auto& element : value) {
            for (auto& [inner_key, inner] : element.items()) {
                if (inner.is_array() && inner.size() > keep) {
                    inner.erase(inner.begin() + static_cast<std::ptrdiff_t>(keep), inner.end());
                }
            }
        }
    }
    // Two-space indentation and a closing newline.
    return document.dump(2) + '\n';
}

// The text of each player file exactly as the program's writers left it on disk.
struct PlayerFiles {
    std::string settings;
    std::string visual_profile;
    std::string profiles;
};

// Settings are filled with a few fields, among them a map entry and a font slot inside it, so that
// the written file carries more than a bare document. The visual profile is written from the same
// Settings.
PlayerFiles player_files(const TempRoot& root) {
    Settings settings;
    settings.msaa_samples = 2;
    settings.window_width = 1600;
    settings.ui_language = "fr";
    settings.interface_styles["FR"].fonts[0] = "display.ttf";
    settings.gameplay_visual.guard_icon_set = "Kest";
    settings.player_damage_multiplier = 0.5f;
    require(save_settings(settings, root.save() / "settings.json"), "settings.json");
    require(save_visual_profile(settings, root.save() / "style.json"), "style.json");

    gamedata::SaveProfiles profiles;
    // The profile file must be opened before a slot is chosen and results are recorded; each
    // failure is reported under profiles.json.
    require(profiles.open(root.path()), "profiles.json");
    require(profiles.select_slot(2), "profiles.json");
    require(profiles.record_result(1, 1, 812000, 5, true, 0), "profiles.json");
    require(profiles.record_result(2, 1, 640000, 2, false, 0), "profiles.json");
    // The profiles are read from profiles.file, the path that open set, rather than from a path
    // built here.
    return {read_bytes(root.save() / "settings.json"), read_bytes(root.save() / "style.json"),
            read_bytes(profiles.file)};
}

// The save file with `number` in place of the best score of its second chart record: such a
// file made the save-profile loader read freed memory.
std::string with_second_score(std::string profiles, const std::string& number) {
    // If the key is missing altogether, `second` stays npos and the throw below fires, as it does
    // when there is only one match.
    const std::string key = "\"best_score\":";
    const std::size_t first = profiles.find(key);
    const std::size_t second = first == std::string::npos ? first : profiles.find(key, first + key.size());
    if (second == std::string::npos) throw std::runtime_error("The save file has fewer than two chart records");
    std::size_t start = second + key.size();
    while (profiles[start] == ' ') ++start;
    const std::size_t end = profiles.find_first_of(",}", start);
    // The value ends at the next comma or closing brace. The replacement is inserted as raw text
    // and need not be valid JSON.
    return profiles.replace(start, end - start, number);
}

std::string chart_json() {
    std::ostringstream out;
    // The chart is written by the program's own JSON writer into memory, so no temporary file is
    // needed.
    convert::write_chart_json(out, make_test_chart(1, 1, 1));
    return out.str();
}

std::string audio_manifest(convert::AudioManifestForm form) {
    // The second cue has no loop frames of its own, so the manifest holds one looping cue and one
    // cue without a loop, plus one failed cue.
    const std::vector<convert::ConvertedAudioCue> cues = {
        {.index = 0, .name = "bgm", .file = "BGM.flac", .sample_rate = 48000, .channels = 2, .frames = 96000,
         .loop_start_frame = 4800, .loop_end_frame = 96000},
        {.index = 1, .name = "se", .file = "SE.flac", .sample_rate = 22050, .channels = 1, .frames = 2205,
         .load_mode = 1}};
    // The same cues are written in each manifest form, so that the two seeds differ only in the
    // form.
    return convert::audio_manifest_text(cues, {{.index = 2, .name = "broken", .error = "bad block"}},
                                        convert::AudioCompression::flac, form);
}

std::string album_json(const TempRoot& root) {
    // Three linked pages, a movie, a game and a title; their PAGE_RET lines refer to one another,
    // so the written album has links to follow.
    const gamedata::AlbumPageMap album = gamedata::parse_album_txt(
        "PAGE_MOD 1 MODULE_TYPE_MOVIE\nPAGE_ARG 1 0 -m OP.PSS\nPAGE_RET 1 0 2\n"
        "PAGE_MOD 2 MODULE_TYPE_SINGLE_PLYR_GAME\nPAGE_ARG 2 0 -c ST01.CHC -n 1 -s ST01.SSQ -x\nPAGE_RET 2 0 1\n"
        "PAGE_MOD 3 MODULE_TYPE_TITLE\nPAGE_ARG 3 0 -t 30 -t 40\nPAGE_RET 3 1 2\n");
    // The album is written to a file and read back, because this writer produces a file rather
    // than a string.
    write_album_json(album, root.path() / "album.json");
    return read_bytes(root.path() / "album.json");
}

std::string sequence_json(const TempRoot& root, const std::vector<std::uint8_t>& ssq, const std::string& name) {
    // Each call gets its own file name, so that one sequence cannot overwrite another in the
    // shared root.
    const fs::path path = root.path() / (name + ".json");
    filetypes::ssq::write_stage_sequence_json(filetypes::ssq::parse_ssq(ssq), path);
    return read_bytes(path);
}

}  // namespace

void write_document_seeds(SeedFolders& seeds) {
    // The temporary root lives until the function returns, so every file written into it stays
    // readable while the seeds are built.
    const TempRoot root;
    const PlayerFiles player = player_files(root);
    // The atlases are written under root and read back below from their UI subfolders.
    convert::write_result_atlases(root.path());
    convert::write_stage_select_atlas(root.path());
    GltfBuilder model = skinned_quad();
    // Shipped files are read from the source tree, so seed generation depends on it being present.
    const fs::path assets = source_dir() / "assets" / "GAME_DATA";

    const std::vector<std::pair<std::string, std::string>> documents = {
        {"settings.json", player.settings},
        {"visual_profile.json", player.visual_profile},
        {"profiles.json", player.profiles},
        {"language.json", shortened(assets / "EN" / "language.json", 12)},
        {"preview_timings.json", shortened(assets / "KEST" / "ui" / "stage_select" / "preview_timings.json", 2)},
        {"title_background.json", read_bytes(assets / "KEST" / "ui" / "title" / "title_background.json")},
        {"chart.json", chart_json()},
        {"audio_bank.json", audio_manifest(convert::AudioManifestForm::imc)},
        {"audio_bank_handheld.json", audio_manifest(convert::AudioManifestForm::handheld)},
        {"result_atlas.json", read_bytes(root.path() / "UI" / "RESULT" / "PS2" / "atlas.json")},
        {"duet_result_atlas.json", read_bytes(root.path() / "UI" / "RESULT" / "PSP_DUET" / "atlas.json")},
        {"stage_select_atlas.json", read_bytes(root.path() / "UI" / "STAGE_SELECT" / "atlas.json")},
        {"stage_sequence.json", sequence_json(root, synthetic_stage_sequence_with_models({"st11_stage"}), "sequence")},
        {"album.json", album_json(root)},
        {"model.gltf", read_bytes(model.write(root.path() / "model"))},
    };
    // NaN is not valid JSON. 1e400 is past the largest double. Both reached the save-profile
    // loader as a second score.
    const std::string damaged_profiles = with_second_score(player.profiles, "NaN");
    const std::string overflowing_profiles = with_second_score(player.profiles, "1e400");

    // The reader and the differential target read the same documents.
    for (const char* target : {"json_reader", "json_differential"}) {
        for (const auto& [name, text] : documents) seeds.write(target, name, text);
        for (const auto& [name, text] : fault_documents) seeds.write(target, name, text);
        seeds.write(target, "fault_profiles_nan_score.json", damaged_profiles);
        seeds.write(target, "fault_profiles_overflowing_score.json", overflowing_profiles);
    }

    // The player_files target gets only the player files and the faults, since any other document
    // would just be refused.
    seeds.write("player_files", "settings.json", player.settings);
    seeds.write("player_files", "visual_profile.json", player.visual_profile);
    seeds.write("player_files", "profiles.json", player.profiles);
    seeds.write("player_files", "fault_profiles_nan_score.json", damaged_profiles);
    seeds.write("player_files", "fault_profiles_overflowing_score.json", overflowing_profiles);
    for (const auto& [name, text] : fault_documents) seeds.write("player_files", name, text);

    seeds.write("stage_sequence_json", "models.json",
                sequence_json(root, synthetic_stage_sequence_with_models({"st11_stage", "st11_sky"}), "models"));
    // Only version 0x1100 of the minimal sequence goes to the JSON target, while the SSQ seeds
    // cover both versions.
    seeds.write("stage_sequence_json", "minimal.json", sequence_json(root, minimal_sequence(0x1100).bytes(), "minimal"));
    // Without its indentation, the one sequence of every block is a seed of a few KiB.
    seeds.write("stage_sequence_json", "every_block.json",
                nlohmann::json::parse(sequence_json(root, full_sequence().bytes(), "full")).dump());
}

}  // namespace kest::test
