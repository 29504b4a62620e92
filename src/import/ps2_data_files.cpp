#include "import/ps2_data_files.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "convert/chart_json_writer.hpp"
#include "convert/imc_audio.hpp"
#include "convert/texture_conversion.hpp"
#include "convert/xg_model_conversion.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "filetypes/xgm/xgm_reader.hpp"
#include "filetypes/ssq/sequence_json.hpp"
#include "filetypes/ssq/ssq.hpp"
#include "import/disc_file_names.hpp"
#include "import/game_identity.hpp"
#include "import/game_path.hpp"
#include "import/source_layout.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

void convert_audio_bank(std::string_view path, ByteSpan bytes, const fs::path& folder, const Ps2FileTargets& targets,
                        BuildRuntimeResult& result) {
    log_out("converting audio " + std::string(path));
    const ImcAudioConversion conversion =
        convert_imc_audio(bytes, folder, targets.audio_compression, targets.ffmpeg);
    for (const FailedAudioCue& cue : conversion.failed_cues) {
        // The cue's name is the bank's own text: the warning is shown and stored, so printable.
        std::string warning = printable_text(std::string(path) + " cue #" + std::to_string(cue.index) + " (" +
                                             cue.name + "): " + cue.error);
        log_err("[Kest Convert] " + warning);
        result.warnings.push_back(std::move(warning));
    }
    // A bank that lost cues is not the bank that played before.
    if (!conversion.failed_cues.empty()) result.failed_outputs.push_back(folder);
}

// Whether a package names nothing while data follows its two counts: a zeroed header (a bad
// read gives zeros) reads as an empty package, and would quietly replace what it held.
bool names_nothing_yet_holds_data(ByteSpan bytes) {
    const filetypes::xgm::XgmFile package = filetypes::xgm::parse_xgm(bytes);
    if (!package.textures.empty() || !package.models.empty()) return false;
    return std::any_of(bytes.begin() + std::min<std::size_t>(bytes.size, 8), bytes.end(),
                       [](std::uint8_t byte) { return byte != 0; });
}

void convert_model_package(std::string_view path, ByteSpan bytes, const fs::path& top_folder,
                           const fs::path& texture_folder, const Ps2FileTargets& targets, BuildRuntimeResult& result) {
    if (names_nothing_yet_holds_data(bytes)) {
        throw std::runtime_error("the package names no textures or models, yet holds " + std::to_string(bytes.size) +
                                 " bytes");
    }
    log_out("extracting package textures " + std::string(path));
    extract_xgm_textures(bytes, texture_folder, targets.battle_centre_folder);
    const ModelConversionResult models = convert_xgm_models(bytes, top_folder / "MODELS");
    for (const std::string& model : models.converted) {
        log_out("converting XG model " + model + " from " + std::string(path));
    }
    for (const std::string& warning : models.warnings) add_warning(result, std::string(path) + "/" + warning);
    result.failed_outputs.insert(result.failed_outputs.end(), models.failed_folders.begin(), models.failed_folders.end());
}

// A package that failed as a whole wrote none of its models: each model folder it would have
// written is a failed output. When its header is too damaged to name them, the whole models
// folder is one whose earlier content the build cannot tell from its own.
void note_failed_package_models(ByteSpan bytes, const fs::path& models_folder, BuildRuntimeResult& result) {
    std::vector<std::string> folders;
    try {
        folders = xgm_model_folder_names(filetypes::xgm::parse_xgm(bytes));
    } catch (const std::exception&) {
    }
    if (folders.empty()) result.failed_output_folders.push_back(models_folder);
    for (const std::string& folder : folders) result.failed_outputs.push_back(models_folder / path_from_utf8(folder));
}

// Where the file's conversion writes: its audio bank's folder, its chart, sequence or image
// file, or its package's texture folder (the package's models each have a folder of their
// own). Empty for files nothing converts. Throws for a disc name that cannot name an output.
fs::path output_of(std::string_view path, const std::vector<std::string>& parts, const Ps2FileTargets& targets) {
    const std::string& top = checked_output_name(parts.front());
    const std::string stem = file_stem_of(path);
    const bool stage_folder = is_stage_folder_name(top);
    const fs::path top_folder = targets.language_folder / top;
    const std::string extension = upper_extension(path);

    if (extension == ".IMC") {
        const fs::path audio = stage_folder ? top_folder / "AUDIO" / "PS2" : top_folder / "AUDIO";
        return audio / checked_output_name(stem);
    }
    if (extension == ".CHC") {
        const fs::path charts = stage_folder ? top_folder / "CHARTS" / "PS2" : top_folder / "CHARTS";
        return charts / (checked_output_name(stem) + ".json");
    }
    if (extension == ".SSQ") return top_folder / "SEQUENCES" / (checked_output_name(stem) + ".json");
    if (extension == ".IMX") {
        fs::path folder = top_folder / "TEXTURES" / "STANDALONE";
        for (std::size_t i = 1; i + 1 < parts.size(); ++i) folder /= checked_output_name(parts[i]);
        return folder / (checked_output_name(stem) + ".png");
    }
    if (extension == ".XGM") return top_folder / "TEXTURES" / checked_output_name(stem);
    return {};
}

void convert_one(std::string_view path, ByteSpan bytes, const fs::path& output, const std::string& top,
                 const Ps2FileTargets& targets, BuildRuntimeResult& result) {
    const std::string extension = upper_extension(path);
    if (extension == ".IMC") {
        convert_audio_bank(path, bytes, output, targets, result);
    } else if (extension == ".CHC") {
        log_out("converting chart " + std::string(path));
        convert_chc_to_json(bytes, output);
    } else if (extension == ".SSQ") {
        log_out("converting stage sequence " + std::string(path));
        filetypes::ssq::write_stage_sequence_json(filetypes::ssq::parse_ssq(bytes), output);
    } else if (extension == ".IMX") {
        log_out("converting texture " + std::string(path));
        convert_imx_to_png(bytes, output, game_path_file_name(path), targets.battle_centre_folder);
    } else if (extension == ".XGM") {
        convert_model_package(path, bytes, targets.language_folder / top, output, targets, result);
    }
}

}  // namespace

bool convert_ps2_file(std::string_view path, ByteSpan bytes, std::string_view content_prefix,
                      const Ps2FileTargets& targets, BuildRuntimeResult& result) {
    fs::path output;
    fs::path package_models;
    try {
        const std::vector<std::string> parts = split_game_path(relative_to(path, content_prefix));
        if (parts.empty()) return false;
        output = output_of(path, parts, targets);
        if (output.empty()) return false;
        if (upper_extension(path) == ".XGM") package_models = targets.language_folder / parts.front() / "MODELS";
        convert_one(path, bytes, output, parts.front(), targets, result);
        return true;
    } catch (const std::exception& error) {
        add_warning(result, std::string(path) + ": " + error.what(), output);
        if (!package_models.empty()) note_failed_package_models(bytes, package_models, result);
        return false;
    }
}

}  // namespace kest::convert
