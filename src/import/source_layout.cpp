/*
 * Maps user and disc language values onto the converted tree's codes, picks one code by priority,
 * and probes an IGameSource for the PS2 stage data folder. The search starts from that choice and
 * falls back through the disc region's code and the fixed list of codes. relative_to and
 * game_data_root place paths within a data folder and within the build output.
 */
#include "import/source_layout.hpp"

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "core/text.hpp"
#include "import/disc_file_names.hpp"
#include "import/game_path.hpp"

namespace kest::convert {

std::string normalize_language(std::string code) {
    code = ascii_upper(std::move(code));
    // An empty result means no choice, which lets choose_ps2_language fall through to its next
    // source.
    if (code.empty() || code == "AUTO") return "";
    if (code == "JA") return "JP";
    if (code == "DE") return "GR";
    if (code == "EU" || code == "PAL") return "EN";
    // Unknown codes pass through only upper-cased: "it" becomes "IT", with no check that such a
    // folder exists.
    return code;
}

std::string default_language_for_region(std::string region) {
    region = ascii_lower(std::move(region));
    if (region == "jp") return "JP";
    if (region == "eu" || region == "pal") return "EN";
    return "US";
}

std::string choose_ps2_language(const GameIdentity& identity, const BuildRuntimeOptions& options) {
    // The region option outranks the language option: region "pal" with language "fr" gives EN,
    // since "pal" upper-cases to PAL and maps to EN.
    if (std::string code = normalize_language(options.region); !code.empty()) return code;
    if (std::string code = normalize_language(options.language); !code.empty()) return code;
    return default_language_for_region(identity.disc_region);
}

std::string ps2_stage_data_folder(std::string_view code) {
    // The code is normalised before this test, so "ja" and "jp" also select the bare folder.
    if (normalize_language(std::string(code)) == "JP") return "PROJECTS/STDATA";
    return normalize_game_path("PROJECTS/STDATA/" + std::string(code));
}

bool is_stage_data_folder(const IGameSource& source, std::string_view path) {
    if (!source.exists(path) || !source.is_directory(path)) return false;
    const auto children = source.list_directory(path);
    return std::any_of(children.begin(), children.end(), [](const std::string& name) {
        return is_stage_folder_name(name) || is_interface_folder_name(name);
    });
}

std::string find_ps2_stage_data_root(const IGameSource& source, const GameIdentity& identity,
                                     const BuildRuntimeOptions& options) {
    // The first two entries may repeat later codes. `tried` skips a folder already probed, so a
    // chosen US plus a region default of US probes PROJECTS/STDATA/US once.
    const std::string candidates[] = {choose_ps2_language(identity, options),
                                      default_language_for_region(identity.disc_region),
                                      "US", "EN", "FR", "GR", "JP"};
    std::vector<std::string> tried;
    for (const std::string& code : candidates) {
        std::string folder = ps2_stage_data_folder(code);
        if (std::find(tried.begin(), tried.end(), folder) != tried.end()) continue;
        if (is_stage_data_folder(source, folder)) return folder;
        tried.push_back(std::move(folder));
    }
    // A folder copied from inside the stage data has it at its root.
    if (is_stage_data_folder(source, "")) return "";
    throw std::runtime_error("Could not find PS2 stage data under PROJECTS/STDATA or at the source root");
}

std::string relative_to(std::string_view path, std::string_view prefix) {
    std::string normal_path = normalize_game_path(path);
    const std::string normal_prefix = normalize_game_path(prefix);
    if (normal_prefix.empty()) return normal_path;
    if (normal_path == normal_prefix) return "";
    // The substring drops the prefix and the slash after it: "A/B/C" under "A/B" gives "C".
    if (path_is_same_or_under(normal_path, normal_prefix)) return normal_path.substr(normal_prefix.size() + 1);
    return normal_path;
}

std::filesystem::path game_data_root(const BuildRuntimeOptions& options) {
    // "…/GAME_DATA/" names GAME_DATA too, though its last element is empty.
    std::filesystem::path output = options.output;
    if (!output.has_filename()) output = output.parent_path();
    // The name is compared upper-cased, so "game_data" also counts. For "out/build" the result is
    // "out/build/GAME_DATA".
    if (ascii_upper(output.filename().string()) == "GAME_DATA") return output;
    return output / "GAME_DATA";
}

}  // namespace kest::convert
