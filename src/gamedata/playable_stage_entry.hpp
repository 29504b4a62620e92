#pragma once
// One playable chart as the stage list builds it and the screens pass it around: which stage,
// which difficulty or mode, which files, the album's presentation switches and three
// ready-made texts for lists and logs. A plain value: copied wherever it goes.

#include <cstdint>
#include <filesystem>
#include <string>

namespace kest::gamedata {

struct PlayableStageEntry {
    // Album page id; 100000 and above for handheld-only stages, 200020 for the bonus stage.
    std::int32_t id = 0;
    // 0 tutorial, 1 single player, 2 multi-player.
    std::int32_t mode = 1;
    // For a tutorial listed under a difficulty tab: 0 Easy, 1 Normal. Stage select sets it on
    // its copy; the stage runtime reads it.
    std::int32_t tutorial_variant = 1;
    // 0..99 (the album's "-n").
    std::int32_t stage_number = -1;
    // The album's "-y"; 2 for the handheld multi-player charts.
    std::int32_t players = 1;
    std::filesystem::path chart;
    std::filesystem::path sequence_json;
    // The folder holding the stage's audio.json, not the file.
    std::filesystem::path audio_json;
    std::filesystem::path model_dir;
    float tempo = 0.0f;                     // the album's "-t"
    float animation_marker_frames = 150.0f;  // the album's "-l"
    bool play_immediately = false;          // "-p"
    bool show_chart = false;                // "-g"
    bool billboard_sky = false;             // "-k"
    bool stereo = false;                    // "-w": stereo phrases
    bool duet = false;
    bool portable_visuals = false;
    // The edition the chart comes from: 0 PlayStation 2, 1 PSP.
    std::int32_t platform = 0;
    // Handheld-only stages and the bonus stage come from no album page.
    bool not_in_album = false;
    bool chart_exists = false;
    bool chart_is_json = false;
    bool sequence_exists = false;
    std::string difficulty;
    std::string edition_title;
    std::string list_label;
    std::string title;
    std::string summary;

    // Sets the existence flags from the file system and fills title, list label and summary;
    // called last by the builders, after every other member is set.
    void finish();
};

// "Easy", "Normal", "Master" or "Multi" from a chart file's name (never its content).
std::string difficulty_name_of_chart(const std::filesystem::path& chart);
// Easy 0, Normal 1, Master 2, Multi 3.
int difficulty_rank(const std::filesystem::path& chart);
// What follows the stage digits of a chart name ("ST01_E" gives "E"); empty for other names.
std::string chart_difficulty_suffix(const std::filesystem::path& chart);
// Difficulty rank first, then the paths.
bool chart_path_less(const std::filesystem::path& a, const std::filesystem::path& b);
// n with a leading "0" below 10; "??" for a negative n.
std::string two_digit_number(int n);

std::string stage_title(const PlayableStageEntry& entry);
std::string stage_list_label(const PlayableStageEntry& entry);
std::string stage_summary(const PlayableStageEntry& entry);

// The stage list's order: stage number, difficulty rank, mode, id, chart path.
bool stage_entry_less(const PlayableStageEntry& a, const PlayableStageEntry& b);

}  // namespace kest::gamedata
