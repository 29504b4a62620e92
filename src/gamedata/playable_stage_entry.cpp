/*
 * Builds the text the stage list shows for a playable stage entry, and orders entries and chart
 * paths. A chart's difficulty comes only from its upper-cased stem: a mark letter of E, H or M
 * gives Easy, Master or Multi, and anything else gives Normal. finish derives the existence flags
 * and the three texts from fields that must already be set.
 */
#include "gamedata/playable_stage_entry.hpp"

#include "core/text.hpp"

#include <locale>
#include <sstream>
#include <system_error>

namespace kest::gamedata {

namespace fs = std::filesystem;

namespace {

// A chart's name: its stem, upper-cased in ASCII.
std::string chart_name(const fs::path& chart) { return ascii_upper(chart.stem().string()); }

bool name_marks(const std::string& name, char letter) {
    const std::size_t n = name.size();
    // "ST01_E" and the five-character "ST01E" both carry the difficulty letter.
    return (n >= 2 && name[n - 2] == '_' && name[n - 1] == letter) || (n == 5 && name[4] == letter);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool exists_quietly(const fs::path& path) {
    // An empty path counts as absent without asking the file system, and any error also counts as
    // absent.
    if (path.empty()) return false;
    std::error_code error;
    return fs::exists(path, error);
}

// Floats print as the default stream does: at most 6 significant digits, 120.0 as "120".
std::string float_text(float value) {
    std::ostringstream out;
    // The classic locale keeps a '.' decimal point whatever the global locale is.
    out.imbue(std::locale::classic());
    out << value;
    return out.str();
}

}  // namespace

// The letters are tried in the order E, H, M, so "ST01_H" gives Master and "ST00A" gives Normal.
std::string difficulty_name_of_chart(const fs::path& chart) {
    const std::string name = chart_name(chart);
    if (name_marks(name, 'E')) return "Easy";
    if (name_marks(name, 'H')) return "Master";
    if (name_marks(name, 'M')) return "Multi";
    return "Normal";
}

int difficulty_rank(const fs::path& chart) {
    const std::string name = difficulty_name_of_chart(chart);
    // Easy is 0, Normal 1, Master 2 and Multi 3, which is the order the lists sort by.
    if (name == "Easy") return 0;
    if (name == "Master") return 2;
    if (name == "Multi") return 3;
    return 1;
}

std::string chart_difficulty_suffix(const fs::path& chart) {
    const std::string name = chart_name(chart);
    // Only names that start with "ST" and two digits have a suffix: "ST01_E" gives "E", "ST01__MX"
    // gives "MX", and "ST01" or "BOSS" give an empty string.
    if (name.size() < 4 || name[0] != 'S' || name[1] != 'T' || !is_digit(name[2]) || !is_digit(name[3])) return {};
    const std::size_t start = name.find_first_not_of('_', 4);
    return start == std::string::npos ? std::string{} : name.substr(start);
}

bool chart_path_less(const fs::path& a, const fs::path& b) {
    const int rank_a = difficulty_rank(a);
    const int rank_b = difficulty_rank(b);
    if (rank_a != rank_b) return rank_a < rank_b;
    return a < b;
}

std::string two_digit_number(int n) {
    if (n < 0) return "??";
    return (n < 10 ? "0" : "") + std::to_string(n);
}

std::string stage_title(const PlayableStageEntry& entry) {
    std::string text;
    if (!entry.edition_title.empty()) text += entry.edition_title + " - ";
    text += "Stage " + two_digit_number(entry.stage_number) + " - ";
    // For example, stage 3 in mode 1 with chart ST03_H gives "Stage 03 - Master", with the edition
    // title and " - " in front when a title is set.
    if (entry.mode == 0)
        text += "Tutorial";
    else if (entry.mode == 2)
        text += "Multiplayer " + std::to_string(entry.players) + "P";
    else
        text += difficulty_name_of_chart(entry.chart);
    return text;
}

std::string stage_list_label(const PlayableStageEntry& entry) {
    return stage_title(entry) + " [" + path_to_generic_utf8(entry.chart.filename()) + "] page " +
           std::to_string(entry.id);
}

std::string stage_summary(const PlayableStageEntry& entry) {
    std::string text;
    if (!entry.edition_title.empty()) text += entry.edition_title + " | ";
    switch (entry.mode) {
        case 0: text += "Tutorial"; break;
        case 1: text += "Single"; break;
        case 2: text += "Multi " + std::to_string(entry.players) + "P"; break;
        default: text += "Unknown"; break;
    }
    text += " | tempo " + float_text(entry.tempo) + " | -l " + float_text(entry.animation_marker_frames);
    if (entry.play_immediately) text += " | play-now";
    if (entry.show_chart) text += " | chart";
    if (entry.stereo) text += " | stereo";
    if (entry.duet) text += " | duet";
    if (entry.portable_visuals) text += " | portable visuals";
    // The chart's kind is shown only when the chart exists.
    if (!entry.chart_exists)
        text += " | CHC missing";
    else if (entry.chart_is_json)
        text += " | CHC JSON";
    if (!entry.audio_json.empty()) text += " | runtime audio";
    if (!entry.model_dir.empty()) text += " | glTF models";
    return text;
}

void PlayableStageEntry::finish() {
    // The flags are set first because stage_summary reads chart_exists; call finish again after
    // changing the chart or any other field the texts use.
    chart_exists = exists_quietly(chart);
    sequence_exists = exists_quietly(sequence_json);
    title = stage_title(*this);
    list_label = stage_list_label(*this);
    summary = stage_summary(*this);
}

bool stage_entry_less(const PlayableStageEntry& a, const PlayableStageEntry& b) {
    // Entries sort by stage number, then difficulty, mode and page id, and last by chart path.
    if (a.stage_number != b.stage_number) return a.stage_number < b.stage_number;
    const int rank_a = difficulty_rank(a.chart);
    const int rank_b = difficulty_rank(b.chart);
    if (rank_a != rank_b) return rank_a < rank_b;
    if (a.mode != b.mode) return a.mode < b.mode;
    if (a.id != b.id) return a.id < b.id;
    return a.chart < b.chart;
}

}  // namespace kest::gamedata
