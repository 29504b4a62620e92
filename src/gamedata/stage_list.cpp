/*
 * Builds the list of playable stage entries from three sources: the album's stage pages, the PSP
 * charts of stages 11 and 12, and the bonus stage folder, then sorts it with stage_entry_less.
 * Album pages carry their settings as an argument list read by album_option_value,
 * album_option_int and album_option_float. A page's chart is chosen by find_chart_among, and
 * StageLookups caches the catalog's per-stage lookups for one pass over the album. Each builder
 * sets the fields it needs and calls finish last.
 */
#include "gamedata/stage_list.hpp"

#include "core/text.hpp"
#include "gamedata/album_json.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <string>
#include <tuple>
#include <utility>

namespace kest::gamedata {

namespace fs = std::filesystem;

namespace {

std::string upper_stem(const fs::path& path) { return ascii_upper(path.stem().string()); }

// A flag counts wherever it appears in the list, also where it stands as the value of another
// option.
bool has_token(const std::vector<std::string>& arguments, std::string_view token) {
    return std::find(arguments.begin(), arguments.end(), token) != arguments.end();
}

// chart_files and the other per-stage lookups take a stage number 0..99; -1 means "none".
std::vector<fs::path> charts_of(const GameDataCatalog& catalog, int stage, int platform) {
    // A negative stage asks nothing and gives no charts, so an album page without a valid -n finds
    // no chart and is skipped.
    if (stage < 0) return {};
    return catalog.chart_files(static_cast<unsigned>(stage), platform);
}

}  // namespace

// An empty suffix is Normal, and any other unknown suffix comes back unchanged: "X" gives "X".
std::string difficulty_of_suffix(const std::string& suffix) {
    if (suffix == "E") return "Easy";
    if (suffix == "H") return "Master";
    if (suffix == "M") return "Multi";
    if (suffix == "N" || suffix.empty()) return "Normal";
    return suffix;
}

std::string album_option_value(const std::vector<std::string>& arguments, std::string_view option,
                               std::string_view fallback) {
    // The first occurrence wins and its value is the next argument, whatever it is: {"-n", "-p"}
    // gives "-p" for -n, and an option in last place gives fallback.
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i)
        if (arguments[i] == option) return arguments[i + 1];
    return std::string(fallback);
}

// Accepts an optional '-' then decimal digits and ignores whatever follows them, so "12x" gives 12
// while "-" or "x" gives fallback.
int album_option_int(std::string_view value, int fallback) {
    if (value.empty()) return fallback;
    std::size_t i = 0;
    const bool negative = value[0] == '-';
    if (negative) ++i;
    std::int64_t number = 0;
    const std::size_t first_digit = i;
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
        number = number * 10 + (value[i] - '0');
        // The limit is one above INT32_MAX so "-2147483648" can still be read; "2147483648" passes
        // here but fails the range check below. Stopping early also keeps long digit strings from
        // overflowing the 64-bit number.
        if (number > std::int64_t(std::numeric_limits<std::int32_t>::max()) + 1) return fallback;
    }
    if (i == first_digit) return fallback;
    if (negative) number = -number;
    if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
        return fallback;
    return static_cast<int>(number);
}

float album_option_float(std::string_view value, float fallback) {
    if (value.empty()) return fallback;
    const std::string text(value);
    char* end = nullptr;
    errno = 0;
    // strtof reads a prefix, so "1.5x" gives 1.5, and an out-of-range value gives fallback; errno
    // is cleared first so an ERANGE from an earlier call is not taken for this one's.
    const float number = std::strtof(text.c_str(), &end);
    if (end == text.c_str() || errno == ERANGE) return fallback;
    return number;
}

namespace {

fs::path find_chart_among(const std::vector<fs::path>& charts, const fs::path& chart_name, int mode) {
    // First an exact stem match ignoring case: "st01_e.json" matches a requested "ST01_E".
    const std::string wanted = upper_stem(chart_name);
    for (const fs::path& chart : charts)
        if (upper_stem(chart) == wanted) return chart;

    // Otherwise the first chart in chart_path_less order with the requested name's difficulty, or
    // Multi for a multi-player page; none gives an empty path, which callers treat as not found.
    const std::string difficulty = mode == 2 ? "Multi" : difficulty_name_of_chart(chart_name);
    std::vector<fs::path> same;
    for (const fs::path& chart : charts)
        if (difficulty_name_of_chart(chart) == difficulty) same.push_back(chart);
    if (same.empty()) return {};
    return *std::min_element(same.begin(), same.end(), chart_path_less);
}

}  // namespace

fs::path find_chart_file(const GameDataCatalog& catalog, int stage, const fs::path& chart_name, int mode, int platform) {
    return find_chart_among(charts_of(catalog, stage, platform), chart_name, mode);
}

namespace {

// One call's answers to the lookups that pages of one stage share (a stage has three
// difficulties and more, all with the same charts, models, sequence and usually audio):
// each is asked of the file system once per call. Nothing outlives the call.
class StageLookups {
public:
    StageLookups(const GameDataCatalog& catalog, int platform) : catalog_(catalog), platform_(platform) {}

    const std::vector<fs::path>& charts(int stage) {
        return remember(charts_, stage, [&] { return charts_of(catalog_, stage, platform_); });
    }
    const fs::path& model_dir(unsigned stage) {
        return remember(models_, stage, [&] { return catalog_.stage_model_dir(stage); });
    }
    const fs::path& sequence_json(unsigned stage, const std::string& stem) {
        return remember(sequences_, std::pair{stage, stem}, [&] { return catalog_.stage_sequence_json(stage, stem); });
    }
    // The chart's name picks the bank only among stage 0's banks; elsewhere it plays no part.
    const fs::path& audio_json(unsigned stage, int platform, const std::string& chart_file) {
        // For other stages the key drops the chart name, so the chart asked for first decides the
        // bank every page of that stage gets.
        const std::string key = stage == 0 ? chart_file : std::string();
        return remember(audio_, std::tuple{stage, platform, key},
                        [&] { return catalog_.stage_audio_json(stage, platform, chart_file); });
    }

private:
    template <typename Map, typename Key, typename Ask>
    static const typename Map::mapped_type& remember(Map& map, const Key& key, Ask ask) {
        // std::map never moves its elements, so references handed out stay valid while later pages
        // add keys.
        auto it = map.find(key);
        if (it == map.end()) it = map.emplace(key, ask()).first;
        return it->second;
    }

    const GameDataCatalog& catalog_;
    int platform_;
    std::map<int, std::vector<fs::path>> charts_;
    std::map<unsigned, fs::path> models_;
    std::map<std::pair<unsigned, std::string>, fs::path> sequences_;
    std::map<std::tuple<unsigned, int, std::string>, fs::path> audio_;
};

}  // namespace

void add_album_stage_entries(std::vector<PlayableStageEntry>& list, const AlbumPageMap& album,
                             const GameDataCatalog& catalog, int platform) {
    StageLookups lookups(catalog, platform);
    for (const auto& [id, page] : album) {
        // Only pages with a stage module and a -c naming a chart become entries.
        if (!is_stage_module(page.module)) continue;
        const std::string chart_name = album_option_value(page.arguments, "-c", "");
        if (chart_name.empty()) continue;

        PlayableStageEntry entry;
        entry.id = id;
        // Example: a tutorial page gives mode 0, a multi-player page 2, any other stage module 1.
        entry.mode = page.module == module_tutorial ? 0 : page.module == module_multi_player ? 2 : 1;
        entry.platform = platform;
        entry.stage_number = album_option_int(album_option_value(page.arguments, "-n", ""), -1);
        entry.players = album_option_int(album_option_value(page.arguments, "-y", ""), 1);
        if (entry.stage_number >= 0) entry.model_dir = lookups.model_dir(unsigned(entry.stage_number));

        const fs::path chart = find_chart_among(lookups.charts(entry.stage_number), chart_name, entry.mode);
        // Pages whose chart matches no file, or whose stage number is missing (stage -1 has no
        // charts), stop here; past this point stage_number is at least 0, so the unsigned cast
        // below is exact.
        if (chart.empty()) continue;
        entry.chart = chart;
        entry.chart_is_json = true;
        // The difficulty comes from the chart actually found, which may differ from the page's
        // name when the fallback picked it.
        entry.difficulty = difficulty_of_suffix(chart_difficulty_suffix(chart));

        const auto stage = unsigned(entry.stage_number);
        const std::string chart_file = chart.filename().string();
        entry.audio_json = lookups.audio_json(stage, platform, chart_file);
        // A PSP stage without its own audio falls back to the PS2 bank.
        if (entry.audio_json.empty() && platform == 1) entry.audio_json = lookups.audio_json(stage, 0, chart_file);

        const std::string sequence = album_option_value(page.arguments, "-s", "");
        // Looked up by the stem of -s: "ST01.json" asks for "ST01".
        if (!sequence.empty()) entry.sequence_json = lookups.sequence_json(stage, fs::path(sequence).stem().string());

        entry.tempo = album_option_float(album_option_value(page.arguments, "-t", ""), 0.0f);
        // A missing or unreadable -t or -l gives the same default as the entry's own: 0 and 150
        // frames.
        entry.animation_marker_frames = album_option_float(album_option_value(page.arguments, "-l", ""), 150.0f);
        entry.play_immediately = has_token(page.arguments, "-p");
        entry.show_chart = has_token(page.arguments, "-g");
        entry.billboard_sky = has_token(page.arguments, "-k");
        entry.stereo = has_token(page.arguments, "-w");
        entry.finish();
        list.push_back(std::move(entry));
    }
}

void add_portable_stage_entries(std::vector<PlayableStageEntry>& list, const GameDataCatalog& catalog) {
    // Stages 11 and 12 come only from the PSP charts and need no album page.
    for (const int stage : {11, 12}) {
        for (const fs::path& chart : charts_of(catalog, stage, 1)) {
            const std::string suffix = chart_difficulty_suffix(chart);
            const bool multi = suffix == "M";
            // Example: stage 11 with suffix "H" gives code 3 and id 100000 + 110 + 3 = 100113; an
            // unknown suffix gives code 9, and charts sharing a suffix share an id.
            const int code = suffix == "E" ? 0 : suffix == "N" ? 1 : suffix.empty() ? 2 : suffix == "H" ? 3 : multi ? 4 : 9;

            PlayableStageEntry entry;
            entry.id = 100000 + 10 * stage + code;
            entry.mode = multi ? 2 : 1;
            entry.players = multi ? 2 : 1;
            entry.stage_number = stage;
            entry.chart = chart;
            // The sequence is looked up by the chart's suffix, the audio with no chart name.
            entry.sequence_json = catalog.stage_sequence_json(unsigned(stage), suffix);
            entry.audio_json = catalog.stage_audio_json(unsigned(stage), 1, "");
            entry.model_dir = catalog.stage_model_dir(unsigned(stage));
            entry.chart_is_json = true;
            entry.difficulty = difficulty_of_suffix(suffix);
            entry.tempo = 120.0f;
            entry.animation_marker_frames = 150.0f;
            entry.show_chart = entry.stereo = entry.duet = entry.portable_visuals = entry.not_in_album = true;
            entry.platform = 1;
            entry.edition_title = "Strumlord Portable";
            entry.finish();
            list.push_back(std::move(entry));
        }
    }
}

void add_bonus_stage_entry(std::vector<PlayableStageEntry>& list, const GameDataCatalog& catalog) {
    // The bonus stage is read from a fixed folder layout; without its chart folder nothing is
    // added.
    const fs::path bonus = (catalog.game_data_dir / "BONUS" / "ZEP").lexically_normal();
    const fs::path charts = bonus / "STAGE02" / "CHARTS" / "PS2";
    std::error_code error;
    if (!fs::is_directory(charts, error)) return;

    std::vector<fs::path> files;
    for (const fs::directory_entry& item : fs::directory_iterator(charts)) {
        if (!item.is_regular_file()) continue;
        // Any case of the .json extension counts; other files in the folder are ignored.
        if (ascii_upper(item.path().extension().string()) == ".JSON") files.push_back(item.path());
    }
    // Each chart becomes its own entry, all with id 200020 and stage 2; the difficulty comes from
    // each file's suffix.
    for (const fs::path& chart : files) {
        PlayableStageEntry entry;
        entry.id = 200020;
        entry.mode = 1;
        entry.stage_number = 2;
        entry.players = 1;
        entry.chart = chart;
        entry.sequence_json = (bonus / "STAGE02" / "SEQUENCES" / "STAGE02.json").lexically_normal();
        entry.audio_json = (bonus / "STAGE02" / "AUDIO" / "PS2" / "ST02").lexically_normal();
        entry.model_dir = (bonus / "STAGE02" / "MODELS").lexically_normal();
        entry.chart_is_json = true;
        entry.difficulty = difficulty_of_suffix(chart_difficulty_suffix(chart));
        entry.tempo = 153.0f;
        entry.animation_marker_frames = 150.0f;
        entry.play_immediately = entry.show_chart = entry.billboard_sky = entry.not_in_album = true;
        entry.platform = 0;
        entry.edition_title = "Strumlord Extra";
        entry.finish();
        list.push_back(std::move(entry));
    }
}

std::vector<PlayableStageEntry> build_playable_stage_list(const GameDataCatalog& catalog, int platform) {
    std::vector<PlayableStageEntry> list;
    const fs::path album_path = catalog.album_json_path();
    // Without an album nothing is built, not even the PSP and bonus entries, which do not read it.
    if (album_path.empty()) return list;
    const AlbumPageMap album = load_album_json(album_path);
    add_album_stage_entries(list, album, catalog, platform);
    add_portable_stage_entries(list, catalog);
    add_bonus_stage_entry(list, catalog);
    // Entries arrive in album, catalog and directory order; sorting makes the result independent
    // of those.
    std::sort(list.begin(), list.end(), stage_entry_less);
    return list;
}

}  // namespace kest::gamedata
