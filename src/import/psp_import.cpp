/*
 * Adds the handheld edition's content to a language folder that an earlier PS2 import made. The
 * import function checks what it needs, opens a staged copy of that folder, and fills it in order:
 * interface textures, collection voices, stage models, then the charts, sequences and audio bank
 * of each stage folder. StageStep carries the shared counts, the replaced stages and the audio
 * failure notes from one stage to the next. After its fatal checks the import warns about kinds
 * the disc lacked, writes SOURCES/PSP.json and commits, and only then rewrites the shared note
 * sprites and content index.
 */
#include "import/psp_import.hpp"

#include <algorithm>
#include <array>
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
#include "import/carry_over.hpp"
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
    // symlink_status looks at a link itself, so a link whose target is gone is still removed; only
    // a path that is not there at all returns early.
    if (fs::symlink_status(target, error).type() == fs::file_type::not_found) return;
    remove_tree_inside(target, container);
}

bool source_has_folder(const IGameSource& source, const std::string& path) {
    return source.exists(path) && source.is_directory(path);
}

std::string find_psp_data_root(const IGameSource& source) {
    // The full disc layout is tried first, then a copy whose root is the USRDIR folder; the prefix
    // found is the base of every later disc path.
    for (const char* prefix : {"PSP_GAME/USRDIR/DATA", "USRDIR/DATA"}) {
        if (source_has_folder(source, prefix)) return prefix;
    }
    throw std::runtime_error("Could not find PSP data under PSP_GAME/USRDIR/DATA");
}

// A failed bank leaves cue files without a manifest; they must not reach the language folder.
void drop_partial_bank(const fs::path& bank, const fs::path& staging) {
    try {
        remove_if_present(bank, staging);
    } catch (const std::exception& error) {
        log_err("[Kest Import] Could not remove " + bank.string() + ": " + error.what());
    }
}

// Summed over all stages; no charts or no cues at the end fails the whole import.
struct StageCounts {
    std::uint64_t charts = 0;
    std::uint64_t sequences = 0;
    std::uint64_t cues = 0;
};

bool is_new_stage(const std::string& stage) { return stage == "STAGE11" || stage == "STAGE12"; }

// What the import writes for a stage, each kind in a folder of its own below the stage's
// output folder. Of every stage the disc lists it replaces the charts and the audio; stages 11
// and 12, which only this disc brings, it replaces whole.
struct StageKind {
    const char* name;    // as a warning names it
    const char* folder;  // below the stage's output folder
    bool every_stage;    // else only stages 11 and 12 have it
};

// Each folder here is both what convert_stage replaces before converting and what
// keep_kinds_the_disc_lacks measures afterwards, so the two work from the same list.
constexpr std::array<StageKind, 5> stage_kinds{{
    {"CHC charts", "CHARTS/PSP", true},
    {"stage audio", "AUDIO/PSP", true},
    {"sequences", "SEQUENCES", false},
    {"GMO models", "MODELS", false},
    {"GIM textures", "TEXTURES", false},
}};

bool has_kind(const std::string& stage, const StageKind& kind) { return kind.every_stage || is_new_stage(stage); }

// The disc's set of a kind replaces the earlier set. A disc that gives none of a kind for a stage
// it replaces cannot be told from a damaged or partial copy that lost it, so the earlier
// content stays, with a warning naming the stage and the kind. A kind that a warning already
// covers (a file of it that failed, or a whole-disc warning) gets no second one.
void keep_kinds_the_disc_lacks(const std::vector<std::string>& replaced_stages, const fs::path& staged,
                               BuildRuntimeResult& result) {
    for (const std::string& stage : replaced_stages) {
        // Drops the five letters of "STAGE", so "STAGE03" gives "03" in the warning text.
        const std::string number = stage.substr(std::string_view("STAGE").size());
        for (const StageKind& kind : stage_kinds) {
            if (!has_kind(stage, kind)) continue;
            const fs::path place = (staged / stage / kind.folder).lexically_normal();
            const bool reported =
                std::any_of(result.failed_outputs.begin(), result.failed_outputs.end(), [&](const fs::path& output) {
                    const fs::path failed = output.lexically_normal();
                    return is_same_or_under(failed, place) || is_same_or_under(place, failed);
                });
            // Only a kind folder with no file in it gets a warning.
            if (reported || measure_output(place).files > 0) continue;
            add_warning(result, "PSP import did not find stage " + number + " " + kind.name, place);
        }
    }
}

// `output` is set to the file the conversion writes before it starts.
void convert_stage_file(IGameSource& source, const std::string& path, const std::string& name,
                        const std::string& stage, const fs::path& folder, StageCounts& counts, fs::path& output) {
    const std::string extension = upper_extension(name);
    if (extension == ".CHC") {
        // The disc stem is turned into the PS2 chart name before the name check, so "st03n.chc" is
        // written as "ST03_N.json".
        const std::string chart = checked_output_name(psp_chart_json_stem(file_stem_of(name))) + ".json";
        // `output` is set before the read and the parse, so a failure in either still reaches the
        // caller's warning with this chart's path.
        output = folder / "CHARTS" / "PSP" / path_from_utf8(chart);
        convert_chc_to_json(ByteSpan(source.read_file(path)), output);
        ++counts.charts;
    } else if (extension == ".SSQ" && is_new_stage(stage)) {
        const std::string sequence = checked_output_name(file_stem_of(name)) + ".json";
        output = folder / "SEQUENCES" / path_from_utf8(sequence);
        filetypes::ssq::write_stage_sequence_json(filetypes::ssq::parse_ssq(ByteSpan(source.read_file(path))), output);
        ++counts.sequences;
    }
}

// Lives for the whole stage loop; the references point at the import's own objects, and the counts
// and lists grow with each stage.
struct StageStep {
    IGameSource& source;
    const BuildRuntimeOptions& options;
    const std::string& language;
    StagedOutputFolder& staged;
    const fs::path& ffmpeg;
    BuildRuntimeResult& result;
    StageCounts counts;
    // The stages whose kinds this import replaces, in the order it met them.
    std::vector<std::string> replaced_stages;
    // "<stage folder>: <why>" for each stage folder whose sound gave no cue, so an import that
    // ends with no cue at all can say where it looked and what went wrong there.
    std::vector<std::string> audio_failures;
};

// The first line of a failure text: converter errors may carry a child program's whole output.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

void convert_stage(StageStep& step, const std::string& stage_folder, const std::string& entry, float fraction) {
    const std::string stage = psp_stage_folder_to_stage(entry);
    const bool new_stage = is_new_stage(stage);
    const fs::path output = step.staged.path() / stage;
    // Without overwrite nothing is replaced and the stage is not recorded, so
    // keep_kinds_the_disc_lacks never warns about it.
    if (step.options.overwrite) {
        // Only a stage the disc lists is replaced: one it no longer lists stays as it was.
        if (new_stage) {
            step.staged.replace_whole(stage);
        } else {
            for (const StageKind& kind : stage_kinds) {
                if (has_kind(stage, kind)) step.staged.replace_whole(fs::path(stage) / kind.folder);
            }
        }
        step.replaced_stages.push_back(stage);
    }
    // The folders exist even when no file of the stage converts, so a kind the disc lacks shows up
    // as an empty folder.
    create_directories_or_throw(output / "CHARTS" / "PSP");
    create_directories_or_throw(output / "AUDIO" / "PSP");
    if (new_stage) create_directories_or_throw(output / "SEQUENCES");

    std::vector<std::string> names = step.source.list_directory(stage_folder);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = normalize_game_path(stage_folder + "/" + name);
        // Subfolders such as the music and effect folders are skipped here;
        // collect_psp_stage_audio reads them below.
        if (step.source.is_directory(path)) continue;
        report_progress(step.options, fraction, "Converting PSP stage data", path);
        fs::path written;
        try {
            // Each file's failure is one warning and the loop moves to the next file, so one bad
            // chart does not stop the stage.
            convert_stage_file(step.source, path, name, stage, output, step.counts, written);
        } catch (const std::exception& error) {
            add_warning(step.result, path + ": " + error.what(), written);
        }
    }

    report_progress(step.options, fraction, "Converting PSP stage audio", stage_folder);
    // The bank folder is named after the disc's stage folder entry, under the stage's AUDIO/PSP.
    const fs::path bank = output / "AUDIO" / "PSP" / entry;
    try {
        const std::vector<PspAudioSource> sounds = collect_psp_stage_audio(step.source, stage_folder, step.language);
        // No sound file at all is both warned about and kept for the final error text; returning
        // skips the converter.
        if (sounds.empty()) {
            add_warning(step.result, stage_folder + ": no PSP stage audio was found", bank);
            step.audio_failures.push_back(stage_folder + ": no PSP stage audio was found");
            return;
        }
        const std::size_t cues =
            convert_psp_atrac_audio(sounds, bank, step.options.audio_compression, step.ffmpeg).size();
        // A bank that converts without throwing but gives no cue is only noted for the final error
        // text, with no warning here.
        if (cues == 0) step.audio_failures.push_back(stage_folder + ": no cue was converted");
        step.counts.cues += cues;
    } catch (const std::exception& error) {
        add_warning(step.result, stage_folder + ": " + error.what(), bank);
        // The warning keeps the whole error text; the failure note keeps only its first line,
        // because all notes are joined into one message.
        step.audio_failures.push_back(stage_folder + ": " + first_line(error.what()));
        // Cue files already written for this bank are removed so no bank without a manifest is
        // committed.
        drop_partial_bank(bank, step.staged.path());
    }
}

void convert_collection_voices(IGameSource& source, const std::string& prefix, const std::string& language,
                               StagedOutputFolder& staged, const fs::path& ffmpeg, const BuildRuntimeOptions& options,
                               BuildRuntimeResult& result) {
    const fs::path relative = fs::path("UI") / "COLLECTION" / "AUDIO";
    try {
        report_progress(options, 0.32f, "Converting PSP collection voices", "");
        const std::vector<PspAudioSource> voices = collect_psp_collection_voices(source, prefix, language);
        if (voices.empty()) return;
        // An empty list returns before this with no warning and no replacement, so earlier voices
        // stay.
        convert_psp_atrac_audio(voices, staged.path() / relative, options.audio_compression, ffmpeg);
        // The replacement is marked only after a conversion that did not throw, so a failure keeps
        // the earlier voices.
        if (options.overwrite) staged.replace_whole(relative);
    } catch (const std::exception& error) {
        add_warning(result, std::string("PSP collection voices: ") + error.what(), staged.path() / relative);
        drop_partial_bank(staged.path() / relative, staged.path());
    }
}

}  // namespace

std::string find_ps2_runtime_language(const fs::path& game_data) {
    // The first match wins even when several PS2 languages were imported; a language given in the
    // options is not looked up here.
    for (const char* code : {"US", "EN", "FR", "GR", "JP"}) {
        if (is_regular_file_at(game_data / code / "manifest.json")) return code;
    }
    throw std::runtime_error("PSP import requires a PS2 Kest game-data import first");
}

std::string psp_chart_json_stem(std::string stem) {
    stem = ascii_upper(std::move(stem));
    // "st03n" becomes "ST03N", five characters with "N" in "EHMN", so it gives "ST03_N"; "ST03X"
    // and the four-character "ST3N" stay as they are after upper-casing.
    if (stem.size() == 5 && stem.starts_with("ST") && std::string_view("EHMN").find(stem[4]) != std::string_view::npos) {
        stem.insert(4, "_");
    }
    return stem;
}

void import_psp_runtime(BuildRuntimeResult& result, IGameSource& source, const GameIdentity& identity,
                        const BuildRuntimeOptions& options) {
    // The result starts empty so nothing of a previous run leaks into this one.
    result = BuildRuntimeResult{};
    const fs::path game_data = game_data_root(options);
    std::string language = normalize_language(options.region);
    if (language.empty()) language = find_ps2_runtime_language(game_data);
    // The language code becomes a folder name below GAME_DATA, so it must be a usable output name.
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

    StagedOutputFolder staged(language_folder, true, options.commit_seam);
    log_out("PSP chart/audio language: " + language);
    log_out("PSP content prefix: " + prefix);
    log_out("Canonical runtime: " + language_folder.string());
    write_result_atlases(staged.path());
    log_out("ATRAC decoder: " + ffmpeg.string());

    // The file listing is taken once and shared by the texture and model steps.
    const std::vector<GameSourceFile> files = source.list_files();

    report_progress(options, 0.06f, "Converting PSP interface textures", "");
    const std::uint64_t textures =
        convert_psp_interface_textures(source, files, prefix, language, staged.path(),
                                       game_data / "KEST" / "ui" / "battle" / "centre" / "default", options, result);

    convert_collection_voices(source, prefix, language, staged, ffmpeg, options, result);

    std::uint64_t models = 0;
    if (source_has_folder(source, model_root)) {
        report_progress(options, 0.34f, "Converting PSP stage models", "");
        models = convert_psp_stage_models(source, files, model_root, stage_root, staged.path(), options, result);
    } else {
        add_warning(result, "PSP source does not contain a DATA/MDL directory");
    }

    std::vector<std::string> entries = source.list_directory(stage_root);
    std::sort(entries.begin(), entries.end());
    // Clamping to 1 keeps the division defined for an empty stage root; with four entries, k = 2
    // gives 0.52 + 0.4 × 2 / 4 = 0.72, and the loop stays below 0.92.
    const std::size_t entry_count = std::max<std::size_t>(entries.size(), 1);
    StageStep stages{source, options, language, staged, ffmpeg, result, {}, {}, {}};
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const float fraction = 0.52f + 0.4f * static_cast<float>(k) / static_cast<float>(entry_count);
        report_progress(options, fraction, "Converting PSP stage data", entries[k]);
        const std::string stage_folder = normalize_game_path(stage_root + "/" + entries[k]);
        // An entry that is not a stage folder still advances the progress shown, but converts
        // nothing.
        if (!is_psp_stage_folder(entries[k]) || !source.is_directory(stage_folder)) continue;
        convert_stage(stages, stage_folder, entries[k], fraction);
    }

    // These checks throw before the commit, so a run that converts no charts, no cues or no
    // textures never swaps in its staged copy.
    if (stages.counts.charts == 0) throw NothingToPlay("PSP import did not convert any CHC charts");
    if (stages.counts.cues == 0) {
        std::string where;
        for (const std::string& failure : stages.audio_failures) where += (where.empty() ? "" : "; ") + failure;
        if (where.empty()) where = "no stage folder in " + stage_root;
        throw NothingToPlay("PSP import did not convert any stage audio cues: " + where);
    }
    if (textures == 0) throw NothingToPlay("PSP import did not convert any UI GIM textures");
    // Stage 11 and 12 content an earlier import has stays when this disc gives none.
    if (stages.counts.sequences == 0) {
        // Both stages are covered: the warning names STAGE11, and the STAGE12 path added to
        // failed_outputs lets keep_kinds_the_disc_lacks treat that stage as reported too, giving
        // no second warning.
        add_warning(result, "PSP import did not find stage 11/12 sequences", staged.path() / "STAGE11" / "SEQUENCES");
        result.failed_outputs.push_back(staged.path() / "STAGE12" / "SEQUENCES");
    }
    if (models == 0) {
        add_warning(result, "PSP import did not find stage 11/12 GMO models", staged.path() / "STAGE11" / "MODELS");
        result.failed_outputs.push_back(staged.path() / "STAGE12" / "MODELS");
    }
    // Runs after every other warning so kinds already reported are skipped.
    keep_kinds_the_disc_lacks(stages.replaced_stages, staged.path(), result);

    report_progress(options, 0.96f, "Finalizing PSP chart/audio data", "SOURCES/PSP.json");
    // The manifest that tells the runtime the handheld data exists is written last, into the
    // staged copy, just before the swap.
    write_psp_runtime_manifest(staged.path() / "SOURCES" / "PSP.json", identity, language, prefix, result, models);
    staged.commit(result, language);

    // These are written to the game data root, outside the language folder, only after the commit
    // has succeeded.
    write_default_note_sprites(game_data);
    write_content_index(game_data);
    measure_output_into(result, language_folder);
    // `ok` is set only when every step above, including the commit, has passed.
    result.ok = true;
    report_progress(options, 1.0f, "PSP import complete", "");
}

}  // namespace kest::convert
