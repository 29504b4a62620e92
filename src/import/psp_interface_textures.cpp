/*
 * Maps the handheld disc's GIM images to places in the converted tree and converts them to PNG.
 * psp_texture_output decides by the folder under TEX: the language letter folder, sorted further
 * by language_texture_output, the GMO folder, or the ANIM folders of stages 11 and 12. The
 * converter counts GIM files for progress, skips any file without a placement or outside the
 * allowed folders, checks every part of the output path as a name, and converts the rest, so one
 * bad file is only a warning.
 */
#include "import/psp_interface_textures.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <stdexcept>
#include <vector>

#include "convert/gim_conversion.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "import/disc_file_names.hpp"
#include "import/game_path.hpp"
#include "import/psp_names.hpp"
#include "import/source_layout.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

bool is_one_of(std::string_view value, std::initializer_list<std::string_view> names) {
    return std::find(names.begin(), names.end(), value) != names.end();
}

bool is_strictly_under(std::string_view path, std::string_view folder) {
    // The folder itself does not count as under itself.
    return path_is_same_or_under(path, folder) && normalize_game_path(path) != normalize_game_path(folder);
}

// The parts between the first and the last, each followed by "/".
std::string middle_of(const std::vector<std::string>& parts) {
    std::string middle;
    // For {"CAPTION", "A", "B", "X.GIM"} this gives "A/B/"; fewer than three parts give "".
    for (std::size_t i = 1; i + 1 < parts.size(); ++i) middle += parts[i] + "/";
    return middle;
}

// The stage a loading image belongs to: only the stem's first "ST" is looked at, so
// "STAR_ST12" is an interface image, not stage 12's.
std::string loading_stage_of(const std::string& stem) {
    const std::size_t at = stem.find("ST");
    // Four characters from the first "ST" are needed: in "L_ST03", at = 2 and "ST03" is checked;
    // in "L_ST1" there is no room and no stage is returned.
    if (at == std::string::npos || at + 4 > stem.size()) return {};
    const std::string_view candidate = std::string_view(stem).substr(at, 4);
    return is_psp_stage_folder(candidate) ? psp_stage_folder_to_stage(candidate) : std::string();
}

std::optional<std::string> language_texture_output(const std::vector<std::string>& parts, const std::string& name) {
    const std::string& last = parts.back();
    const std::string stem = ascii_upper(file_stem_of(last));
    const std::string stage = psp_stage_of_texture_name(last);
    // A single part is a file directly in the language folder.
    if (parts.size() == 1) {
        if (is_one_of(stem, {"RADER", "CHARGE_BLUE", "CHARGE_RED", "SOMKE"})) return "UI/STAGE/" + name;
        if (!stage.empty()) {
            // "_EFF" anywhere in the stem sends the image to the stage's EFFECTS folder instead of
            // HUD.
            const bool effect = stem.find("_EFF") != std::string::npos;
            return stage + (effect ? "/TEXTURES/EFFECTS/" : "/TEXTURES/HUD/") + name;
        }
        return std::nullopt;
    }
    const std::string first = ascii_upper(parts.front());
    const std::string second = ascii_upper(parts[1]);
    if (first == "GOVR") return "UI/GAMEOVER/" + name;
    if (first == "MENU") {
        if (parts.size() >= 3 && second == "COLLECT") return "UI/COLLECTION/COLLECT/" + name;
        if (is_one_of(stem, {"CLCT_ELEMENTS1", "CLCT_ELEMENTS2", "CLCT_MSG"})) return "UI/COLLECTION/" + name;
        if (is_one_of(stem, {"RSLT_ELEMENTS", "NOMISS", "MRSLT_ELEMENTS1", "MRSLT_ELEMENTS2"})) {
            return "UI/RESULT/" + name;
        }
        if (stem.ends_with("_RSLT")) {
            // A result image whose name gives no stage has no place and is dropped.
            if (stage.empty()) return std::nullopt;
            return stage + "/TEXTURES/RESULT/" + name;
        }
        if (parts.size() >= 3 && second == "LOAD") {
            const std::string loading_stage = loading_stage_of(stem);
            // A loading image with no stage in its name goes to the shared UI/LOADING folder.
            return (loading_stage.empty() ? std::string("UI") : loading_stage + "/TEXTURES") + "/LOADING/" + name;
        }
        return std::nullopt;
    }
    if (is_one_of(first, {"CAPTION", "STG", "INTRO"})) {
        // Disc paths are upper case already, so the middle folders keep their case.
        return (stage.empty() ? std::string("UI") : stage + "/TEXTURES") + "/" + first + "/" + middle_of(parts) + name;
    }
    return std::nullopt;
}

// The converted tree's folders that this step fills; any other placement is dropped.
bool is_texture_destination(const std::string& output) {
    static constexpr std::array<std::string_view, 4> folders{"/STAGE11/", "/STAGE12/", "/COMMON/TEXTURES/GMO/",
                                                             "/UI/"};
    // The test matches anywhere in the path, so "STAGE03/TEXTURES/HUD/X.png" matches none of these
    // and is dropped, while stage 11 and 12 and the shared folders pass.
    const std::string path = "/" + ascii_upper(output);
    return std::any_of(folders.begin(), folders.end(),
                       [&](std::string_view folder) { return path.find(folder) != std::string::npos; });
}

}  // namespace

std::optional<std::string> psp_texture_output(std::string_view path, std::string_view prefix,
                                              std::string_view language) {
    const std::string texture_root = normalize_game_path(std::string(prefix) + "/TEX");
    const std::string language_root = normalize_game_path(texture_root + "/" + psp_language_letter(language));
    const std::string model_root = normalize_game_path(texture_root + "/GMO");
    const std::string animation_root = normalize_game_path(texture_root + "/ANIM");
    // The output name is always the stem plus ".png", whatever the case of the disc file's
    // extension.
    const std::string name = file_stem_of(path) + ".png";

    if (is_strictly_under(path, language_root)) {
        return language_texture_output(split_game_path(relative_to(path, language_root)), name);
    }
    if (is_strictly_under(path, model_root)) return "COMMON/TEXTURES/GMO/" + name;
    if (is_strictly_under(path, animation_root)) {
        const std::vector<std::string> parts = split_game_path(relative_to(path, animation_root));
        // An ANIM file needs a stage folder and a file below it; anything else, and any stage but
        // 11 or 12, is dropped.
        if (parts.size() < 2 || !is_psp_stage_folder(parts.front())) return std::nullopt;
        const std::string stage = psp_stage_folder_to_stage(parts.front());
        if (stage != "STAGE11" && stage != "STAGE12") return std::nullopt;
        return stage + "/TEXTURES/ANIM/" + middle_of(parts) + name;
    }
    return std::nullopt;
}

std::uint64_t convert_psp_interface_textures(IGameSource& source, GameSourceFileSpan files, std::string_view prefix,
                                             std::string_view language, const fs::path& language_folder,
                                             const fs::path& sprite_folder, const BuildRuntimeOptions& options,
                                             BuildRuntimeResult& result) {
    const auto is_gim = [](const GameSourceFile& file) {
        return !file.is_directory && upper_extension(file.path) == ".GIM";
    };
    // The total counts every GIM, placed or not, so progress moves evenly from 0.06 to 0.32; with
    // no GIM the loop never divides.
    const auto total = static_cast<std::size_t>(std::count_if(files.begin(), files.end(), is_gim));
    std::uint64_t converted = 0;
    std::size_t k = 0;
    for (const GameSourceFile& file : files) {
        if (!is_gim(file)) continue;
        const float fraction = 0.06f + 0.26f * static_cast<float>(k) / static_cast<float>(total);
        // `k` advances for files that are skipped below as well, keeping the fraction tied to the
        // whole count.
        ++k;
        const std::optional<std::string> output = psp_texture_output(file.path, prefix, language);
        // A file without a placement is skipped with no warning.
        if (!output || !is_texture_destination(*output)) continue;
        report_progress(options, fraction, "Converting PSP interface texture", file.path);
        try {
            // The stem becomes the PNG's name (an empty one would give a hidden ".png"), and
            // folders of the disc path become folders of the output.
            checked_output_name(file_stem_of(file.path));
            for (const std::string& part : split_game_path(*output)) checked_output_name(part);
        } catch (const std::exception& error) {
            add_warning(result, file.path + ": " + error.what());
            continue;
        }
        // convert_psp_gim_texture turns its own failure into a warning and returns false, so only
        // successful conversions are counted.
        if (convert_psp_gim_texture(source, file.path, language_folder / path_from_utf8(*output), sprite_folder,
                                    result)) {
            ++converted;
        }
    }
    return converted;
}

bool convert_psp_gim_texture(IGameSource& source, std::string_view path, const fs::path& png_path,
                             const fs::path& sprite_folder, BuildRuntimeResult& result) {
    try {
        const std::vector<std::uint8_t> bytes = source.read_file(path);
        // The entry's size is used only in the log line.
        const TextureEntry entry = convert_gim(ByteSpan(bytes), png_path, game_path_file_name(path), sprite_folder);
        log_out("converting PSP GIM " + std::string(path) + " -> " + png_path.string() + " (" +
                std::to_string(entry.width) + "x" + std::to_string(entry.height) + ")");
        return true;
    } catch (const std::exception& error) {
        add_warning(result, std::string(path) + ": " + error.what(), png_path);
        return false;
    }
}

}  // namespace kest::convert
