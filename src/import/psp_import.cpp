#include "import/psp_import.hpp"

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "convert/chart_json_writer.hpp"
#include "convert/ffmpeg_tools.hpp"
#include "convert/psp_atrac_audio.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "filetypes/ssq/sequence_json.hpp"
#include "filetypes/ssq/ssq.hpp"
#include "import/disc_file_names.hpp"
#include "import/game_path.hpp"
#include "import/interface_atlases.hpp"
#include "import/output_folder.hpp"
#include "import/psp_audio_sources.hpp"
#include "import/psp_interface_textures.hpp"
#include "import/psp_names.hpp"
#include "import/psp_stage_models.hpp"
#include "import/runtime_manifest.hpp"
#include "import/source_layout.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

void remove_if_present(const fs::path& target, const fs::path& container) {
    std::error_code error;
    if (fs::symlink_status(target, error).type() == fs::file_type::not_found) return;
    remove_tree_inside(target, container);
}

bool source_has_folder(const IGameSource& source, const std::string& path) {
    return source.exists(path) && source.is_directory(path);
}

std::string find_psp_data_root(const IGameSource& source) {
    for (const char* prefix : {"PSP_GAME/USRDIR/DATA", "USRDIR/DATA"}) {
        if (source_has_folder(source, prefix)) return prefix;
    }
    throw std::runtime_error("Could not find PSP data under PSP_GAME/USRDIR/DATA");
}

// The import's new data, laid out like the language folder, in "<LANG>.psp-importing" beside
// it. Removed when the import ends, whether it was moved in or the import failed.
class PspStaging {
public:
    PspStaging(fs::path game_data, const std::string& language)
        : game_data_(std::move(game_data)), path_(game_data_ / (language + ".psp-importing")) {
        remove_if_present(path_, game_data_);  // left by an interrupted import
        create_directories_or_throw(path_);
    }
    ~PspStaging() {
        try {
            remove_if_present(path_, game_data_);
        } catch (const std::exception& error) {
            log_err("[Kest Import] Could not remove " + path_.string() + ": " + error.what());
        }
    }
    PspStaging(const PspStaging&) = delete;
    PspStaging& operator=(const PspStaging&) = delete;

    const fs::path& path() const { return path_; }

    // Moves every staged file to the same place under `target`, replacing a file there; the
    // staged folders are made there too, empty ones included.
    void move_into(const fs::path& target) const {
        std::vector<fs::directory_entry> entries;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(path_)) entries.push_back(entry);
        for (const fs::directory_entry& entry : entries) {
            const fs::path destination = target / entry.path().lexically_relative(path_);
            if (entry.is_directory()) {
                create_directories_or_throw(destination);
            } else {
                create_directories_or_throw(destination.parent_path());
                fs::rename(entry.path(), destination);
            }
        }
    }

private:
    fs::path game_data_;
    fs::path path_;
};

// A failed bank leaves cue files without a manifest; they must not reach the language folder.
void drop_partial_bank(const fs::path& bank, const fs::path& staging) {
    try {
        remove_if_present(bank, staging);
    } catch (const std::exception& error) {
        log_err("[Kest Import] Could not remove " + bank.string() + ": " + error.what());
    }
}

struct StageCounts {
    std::uint64_t charts = 0;
    std::uint64_t sequences = 0;
    std::uint64_t cues = 0;
};

void convert_stage_file(IGameSource& source, const std::string& path, const std::string& name, bool new_stage,
                        const fs::path& output, StageCounts& counts) {
    const std::string extension = upper_extension(name);
    if (extension == ".CHC") {
        const std::string chart = checked_output_name(psp_chart_json_stem(file_stem_of(name))) + ".json";
        convert_chc_to_json(ByteSpan(source.read_file(path)), output / "CHARTS" / "PSP" / path_from_utf8(chart));
        ++counts.charts;
    } else if (extension == ".SSQ" && new_stage) {
        const std::string sequence = checked_output_name(file_stem_of(name)) + ".json";
        filetypes::ssq::write_stage_sequence_json(filetypes::ssq::parse_ssq(ByteSpan(source.read_file(path))),
                                                  output / "SEQUENCES" / path_from_utf8(sequence));
        ++counts.sequences;
    }
}

struct StageStep {
    IGameSource& source;
    const BuildRuntimeOptions& options;
    const std::string& language;
    const fs::path& staging;
    const fs::path& ffmpeg;
    BuildRuntimeResult& result;
    std::vector<fs::path>& replaced;  // folders of the language folder the staged data replaces
    StageCounts counts;
    // "<stage folder>: <why>" for each stage folder whose sound gave no cue, so an import that
    // ends with no cue at all can say where it looked and what went wrong there.
    std::vector<std::string> audio_failures;
};

// The first line of a failure text: converter errors may carry a child program's whole output.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

void convert_stage(StageStep& step, const std::string& stage_folder, const std::string& entry, float fraction) {
    const std::string stage = psp_stage_folder_to_stage(entry);
    const bool new_stage = stage == "STAGE11" || stage == "STAGE12";
    const fs::path output = step.staging / stage;
    if (step.options.overwrite) {
        step.replaced.push_back(fs::path(stage) / "CHARTS" / "PSP");
        step.replaced.push_back(fs::path(stage) / "AUDIO" / "PSP");
    }
    create_directories_or_throw(output / "CHARTS" / "PSP");
    create_directories_or_throw(output / "AUDIO" / "PSP");
    if (new_stage) create_directories_or_throw(output / "SEQUENCES");

    std::vector<std::string> names = step.source.list_directory(stage_folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = normalize_game_path(stage_folder + "/" + name);
        if (step.source.is_directory(path)) continue;
        report_progress(step.options, fraction, "Converting PSP stage data", path);
        try {
            convert_stage_file(step.source, path, name, new_stage, output, step.counts);
        } catch (const std::exception& error) {
            step.result.warnings.push_back(path + ": " + error.what());
        }
    }

    report_progress(step.options, fraction, "Converting PSP stage audio", stage_folder);
    const fs::path bank = output / "AUDIO" / "PSP" / entry;
    try {
        const std::vector<PspAudioSource> sounds = collect_psp_stage_audio(step.source, stage_folder, step.language);
        if (sounds.empty()) {
            step.result.warnings.push_back(stage_folder + ": no PSP stage audio was found");
            step.audio_failures.push_back(stage_folder + ": no PSP stage audio was found");
            return;
        }
        const std::size_t cues =
            convert_psp_atrac_audio(sounds, bank, step.options.audio_compression, step.ffmpeg).size();
        if (cues == 0) step.audio_failures.push_back(stage_folder + ": no cue was converted");
        step.counts.cues += cues;
    } catch (const std::exception& error) {
        step.result.warnings.push_back(stage_folder + ": " + error.what());
        step.audio_failures.push_back(stage_folder + ": " + first_line(error.what()));
        drop_partial_bank(bank, step.staging);
    }
}

void convert_collection_voices(IGameSource& source, const std::string& prefix, const std::string& language,
                               const fs::path& staging, const fs::path& ffmpeg, const BuildRuntimeOptions& options,
                               BuildRuntimeResult& result, std::vector<fs::path>& replaced) {
    const fs::path relative = fs::path("UI") / "COLLECTION" / "AUDIO";
    try {
        report_progress(options, 0.32f, "Converting PSP collection voices", "");
        const std::vector<PspAudioSource> voices = collect_psp_collection_voices(source, prefix, language);
        if (voices.empty()) return;
        convert_psp_atrac_audio(voices, staging / relative, options.audio_compression, ffmpeg);
        if (options.overwrite) replaced.push_back(relative);
    } catch (const std::exception& error) {
        result.warnings.push_back(std::string("PSP collection voices: ") + error.what());
        drop_partial_bank(staging / relative, staging);
    }
}

}  // namespace

std::string find_ps2_runtime_language(const fs::path& game_data) {
    for (const char* code : {"US", "EN", "FR", "GR", "JP"}) {
        if (is_regular_file_at(game_data / code / "manifest.json")) return code;
    }
    throw std::runtime_error("PSP import requires a PS2 Kest game-data import first");
}

std::string psp_chart_json_stem(std::string stem) {
    stem = ascii_upper(std::move(stem));
    if (stem.size() == 5 && stem.starts_with("ST") && std::string_view("EHMN").find(stem[4]) != std::string_view::npos) {
        stem.insert(4, "_");
    }
    return stem;
}

void import_psp_runtime(BuildRuntimeResult& result, IGameSource& source, const GameIdentity& identity,
                        const BuildRuntimeOptions& options) {
    result = BuildRuntimeResult{};
    const fs::path game_data = game_data_root(options);
    std::string language = normalize_language(options.region);
    if (language.empty()) language = find_ps2_runtime_language(game_data);
    if (!is_safe_output_name(language)) throw std::runtime_error("Not a usable language code: " + language);
    const std::string prefix = find_psp_data_root(source);
    const std::string stage_root = normalize_game_path(prefix + "/STAGE");
    const std::string model_root = normalize_game_path(prefix + "/MDL");
    const fs::path language_folder = game_data / language;
    const fs::path ffmpeg = find_ffmpeg(options.output);
    if (!is_regular_file_at(language_folder / "manifest.json")) {
        throw std::runtime_error("PSP import requires the PS2 runtime to be converted first");
    }
    if (!source_has_folder(source, stage_root)) {
        throw std::runtime_error("PSP source does not contain a DATA/STAGE directory");
    }

    log_out("PSP chart/audio language: " + language);
    log_out("PSP content prefix: " + prefix);
    log_out("Canonical runtime: " + language_folder.string());
    write_result_atlases(language_folder);
    log_out("ATRAC decoder: " + ffmpeg.string());

    const std::vector<GameSourceFile> files = source.list_files();
    const PspStaging staging(game_data, language);
    std::vector<fs::path> replaced;
    if (options.overwrite) replaced.insert(replaced.end(), {fs::path("STAGE11"), fs::path("STAGE12")});

    report_progress(options, 0.06f, "Converting PSP interface textures", "");
    const std::uint64_t textures =
        convert_psp_interface_textures(source, files, prefix, language, staging.path(),
                                       game_data / "KEST" / "ui" / "battle" / "centre" / "default", options, result);

    convert_collection_voices(source, prefix, language, staging.path(), ffmpeg, options, result, replaced);

    std::uint64_t models = 0;
    if (source_has_folder(source, model_root)) {
        report_progress(options, 0.34f, "Converting PSP stage models", "");
        models = convert_psp_stage_models(source, files, model_root, stage_root, staging.path(), options, result);
    } else {
        result.warnings.push_back("PSP source does not contain a DATA/MDL directory");
    }

    std::vector<std::string> entries = source.list_directory(stage_root);
    std::sort(entries.begin(), entries.end());
    const std::size_t entry_count = std::max<std::size_t>(entries.size(), 1);
    StageStep stages{source, options, language, staging.path(), ffmpeg, result, replaced, {}};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const float fraction = 0.52f + 0.4f * static_cast<float>(k) / static_cast<float>(entry_count);
        report_progress(options, fraction, "Converting PSP stage data", entries[k]);
        const std::string stage_folder = normalize_game_path(stage_root + "/" + entries[k]);
        if (!is_psp_stage_folder(entries[k]) || !source.is_directory(stage_folder)) continue;
        convert_stage(stages, stage_folder, entries[k], fraction);
    }

    if (stages.counts.charts == 0) throw std::runtime_error("PSP import did not convert any CHC charts");
    if (stages.counts.cues == 0) {
        std::string where;
        for (const std::string& failure : stages.audio_failures) where += (where.empty() ? "" : "; ") + failure;
        if (where.empty()) where = "no stage folder in " + stage_root;
        throw std::runtime_error("PSP import did not convert any stage audio cues: " + where);
    }
    if (textures == 0) throw std::runtime_error("PSP import did not convert any UI GIM textures");
    if (stages.counts.sequences == 0) result.warnings.push_back("PSP import did not find stage 11/12 sequences");
    if (models == 0) result.warnings.push_back("PSP import did not find stage 11/12 GMO models");

    report_progress(options, 0.96f, "Finalizing PSP chart/audio data", "SOURCES/PSP.json");
    // From here until the new manifest is written the folder holds no handheld marker, so an
    // interruption leaves a PS2 import that does not claim handheld data.
    const fs::path manifest = language_folder / "SOURCES" / "PSP.json";
    remove_if_present(manifest, language_folder);
    for (const fs::path& folder : replaced) remove_if_present(language_folder / folder, language_folder);
    staging.move_into(language_folder);
    write_psp_runtime_manifest(manifest, identity, language, prefix, result, models);

    write_default_note_sprites(game_data);
    write_content_index(game_data);
    measure_output_into(result, language_folder);
    result.ok = true;
    report_progress(options, 1.0f, "PSP import complete", "");
}

}  // namespace kest::convert
