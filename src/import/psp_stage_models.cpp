/*
 * Finds the stage 11 and 12 model files under the model root and sorts each by its bytes into a
 * single GMO or a PAK package holding GMO data. It then converts each into the folder that
 * psp_model_output_folder picks. A package first gets names for its entries from a stage SSQ: the
 * candidates are sorted by SsqCandidateLess, and the first whose distinct model count matches the
 * package's entry count wins. Each file runs inside its own try, so a bad file adds a warning and
 * the loop moves on; converted model counts add up into the returned total.
 */
#include "import/psp_stage_models.hpp"

#include <algorithm>
#include <cstring>
#include <set>
#include <stdexcept>

#include "convert/gmo_model_conversion.hpp"
#include "core/byte_span.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "filetypes/gmo/gmo_reader.hpp"
#include "filetypes/pak/pak_reader.hpp"
#include "filetypes/ssq/ssq.hpp"
#include "import/disc_file_names.hpp"
#include "import/game_path.hpp"
#include "import/psp_names.hpp"
#include "import/source_layout.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

// Every GMO file, alone or inside a package, begins with these 12 bytes.
constexpr char gmo_signature[12] = {'O', 'M', 'G', '.', '0', '0', '.', '1', 'P', 'S', 'P', '\0'};

// A single model must begin with the signature itself, and at least 16 bytes are required before
// comparing.
bool is_single_gmo(const std::vector<std::uint8_t>& bytes) {
    return bytes.size() >= 16 && std::memcmp(bytes.data(), gmo_signature, sizeof gmo_signature) == 0;
}

// A package is recognised by its .PAK extension together with the signature appearing at any
// offset of its bytes, not only at the start.
bool is_gmo_package(std::string_view path, const std::vector<std::uint8_t>& bytes) {
    return upper_extension(path) == ".PAK" &&
           std::search(bytes.begin(), bytes.end(), std::begin(gmo_signature), std::end(gmo_signature)) != bytes.end();
}

bool is_model_extension(std::string_view path) {
    const std::string extension = upper_extension(path);
    return extension == ".XG" || extension == ".GMO" || extension == ".PAK";
}

// A first folder STnn below the model root wins; otherwise the file name decides, so
// MDL/ST11/A.GMO gives STAGE11 and MDL/ST12XG01.PAK gives STAGE12.
std::string stage_of_model(std::string_view path, std::string_view model_root) {
    const std::vector<std::string> parts = split_game_path(relative_to(path, model_root));
    if (parts.empty()) return {};
    if (is_psp_stage_folder(parts.front())) return psp_stage_folder_to_stage(parts.front());
    return psp_stage_of_model_name(parts.back());
}

// The extension only selects candidates: an .XG file still has to hold GMO bytes to convert, or it
// gets the "neither" warning.
bool is_model_file(const GameSourceFile& file, std::string_view model_root) {
    return !file.is_directory && path_is_same_or_under(file.path, model_root) && is_model_extension(file.path);
}

std::uint64_t convert_single_model(const std::vector<std::uint8_t>& bytes, const std::string& path,
                                   const fs::path& output, BuildRuntimeResult& result) {
    log_out("converting PSP GMO model " + path);
    const ConvertedGmoModel model = convert_gmo_model(filetypes::gmo::parse_gmo(ByteSpan(bytes)), output);
    for (const std::string& warning : model.warnings) add_warning(result, path + ": " + warning);
    // A model that lost a texture is not the model that played before.
    if (model.incomplete) result.failed_outputs.push_back(output);
    return 1;
}

std::uint64_t convert_package(const std::vector<std::uint8_t>& bytes, const std::string& path, const fs::path& output,
                              IGameSource& source, std::string_view model_root, std::string_view stage_root,
                              BuildRuntimeResult& result) {
    log_out("converting PSP GMO package " + path);
    // Only the entry count is used here; the SSQ's distinct model count must match it.
    const std::uint64_t entries = filetypes::gmo::read_gmo_pak(ByteSpan(bytes), true).size();
    const std::vector<std::string> names =
        map_pak_entries_from_stage_ssq(source, path, model_root, stage_root, entries, result);
    if (!names.empty()) {
        log_out("mapped " + std::to_string(names.size()) + " PSP GMO entries from the stage SSQ model order");
    }
    // When no SSQ matched, the empty name list is passed on as it is.
    const std::vector<ConvertedGmoModel> models = convert_psp_model_package(ByteSpan(bytes), output, {}, names);
    for (const ConvertedGmoModel& model : models) {
        for (const std::string& warning : model.warnings) {
            add_warning(result, path + "/" + model.name + ": " + warning);
        }
        // A package model records the parent of its glTF file as the failed output, while a single
        // model records the whole output folder.
        if (model.incomplete) result.failed_outputs.push_back(model.gltf_path.parent_path());
    }
    return models.size();
}

}  // namespace

std::string psp_stage_of_model_name(std::string_view name) {
    const std::string stem = ascii_upper(file_stem_of(name));
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The checks run left to right, so the size test keeps the indexing in range: "ST11XG02"
    // passes, while "ST11" and "ST11AB02" do not.
    if (stem.size() < 6 || !stem.starts_with("ST") || !digit(stem[2]) || !digit(stem[3]) || stem.substr(4, 2) != "XG") {
        return {};
    }
    return "STAGE" + stem.substr(2, 2);
}

fs::path psp_model_output_folder(std::string_view model_path, std::string_view model_root,
                                 const fs::path& language_folder) {
    const std::vector<std::string> parts = split_game_path(relative_to(model_path, model_root));
    if (parts.empty()) throw std::runtime_error("Not a model file under " + std::string(model_root));
    // The stem names a folder the model converter empties and rebuilds.
    const std::string stem = checked_output_name(file_stem_of(parts.back()));

    fs::path folder = language_folder;
    std::size_t first_folder = 0;
    // A leading STnn folder counts only when a file follows it, and the folder loop below then
    // skips it. Example: MDL/ST11/SUB/ST11XG02.PAK gives <language>/STAGE11/MODELS/SUB/ST11XG02.
    if (parts.size() > 1 && is_psp_stage_folder(parts.front())) {
        folder /= psp_stage_folder_to_stage(parts.front());
        first_folder = 1;
    } else if (const std::string stage = psp_stage_of_model_name(parts.back()); !stage.empty()) {
        folder /= stage;
    }
    folder /= "MODELS";
    for (std::size_t i = first_folder; i + 1 < parts.size(); ++i) {
        folder /= path_from_utf8(checked_output_name(parts[i]));
    }
    return folder / path_from_utf8(stem);
}

SsqCandidateLess::SsqCandidateLess(std::string preferred_name) : preferred_(ascii_upper(std::move(preferred_name))) {}

// The preferred name ranks 0, a stem ending with M ranks 2 and the rest rank 1, so ST11.SSQ,
// ST11B.SSQ and ST11M.SSQ sort in that order.
int SsqCandidateLess::rank(const std::string& upper_name) const {
    if (upper_name == preferred_) return 0;
    return file_stem_of(upper_name).ends_with('M') ? 2 : 1;
}

bool SsqCandidateLess::operator()(const std::string& a, const std::string& b) const {
    const std::string upper_a = ascii_upper(a);
    const std::string upper_b = ascii_upper(b);
    const int rank_a = rank(upper_a);
    const int rank_b = rank(upper_b);
    if (rank_a != rank_b) return rank_a < rank_b;
    // Equal ranks fall back to the upper-cased names, so the order does not depend on the disc's
    // letter case.
    return upper_a < upper_b;
}

std::vector<std::string> ssq_unique_model_names(std::span<const std::uint8_t> ssq_bytes) {
    const filetypes::ssq::StageSequence sequence = filetypes::ssq::parse_ssq(ByteSpan(ssq_bytes.data(), ssq_bytes.size()));
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const filetypes::ssq::StageModel& model : sequence.models) {
        const std::string key = ascii_upper(model.xg_name);
        // The upper-cased name is the key, so ABC and abc count once and the first spelling seen
        // is the one kept.
        if (key.empty() || !seen.insert(key).second) continue;
        names.push_back(model.xg_name);
    }
    return names;
}

std::vector<std::string> map_pak_entries_from_stage_ssq(IGameSource& source, std::string_view pak_path,
                                                        std::string_view model_root, std::string_view stage_root,
                                                        std::uint64_t entry_count, BuildRuntimeResult& result) {
    const std::vector<std::string> parts = split_game_path(relative_to(pak_path, model_root));
    // Only a package inside a STnn folder has a stage SSQ to map from; a package anywhere else
    // gets no names and no warning.
    if (parts.size() < 2 || !is_psp_stage_folder(parts.front())) return {};
    const std::string ssq_folder = normalize_game_path(std::string(stage_root) + "/" + parts.front());
    // A missing SSQ folder also returns no names, without a warning.
    if (!source.exists(ssq_folder) || !source.is_directory(ssq_folder)) return {};

    std::vector<std::string> candidates;
    for (const std::string& name : source.list_directory(ssq_folder)) {
        if (upper_extension(name) == ".SSQ") candidates.push_back(name);
    }
    std::sort(candidates.begin(), candidates.end(), SsqCandidateLess(parts.front() + ".SSQ"));

    std::vector<std::string> reasons;
    for (const std::string& candidate : candidates) {
        try {
            std::vector<std::string> names =
                ssq_unique_model_names(source.read_file(normalize_game_path(ssq_folder + "/" + candidate)));
            // The first candidate in rank order with a matching count wins, and later candidates
            // are not read.
            if (names.size() == entry_count) return names;
            reasons.push_back(candidate + " has " + std::to_string(names.size()) + " unique models");
        } catch (const std::exception& error) {
            reasons.push_back(candidate + ": " + error.what());
        }
    }
    // The warning appears only when some SSQ existed. For example, an 8-entry PAK with ST11.SSQ
    // counting 7 warns "... (ST11.SSQ has 7 unique models)".
    if (!candidates.empty()) {
        std::string warning = std::string(pak_path) + ": PAK has " + std::to_string(entry_count) +
                              " entries but no PSP SSQ has the same unique model count";
        if (!reasons.empty()) {
            warning += " (";
            for (std::size_t i = 0; i < reasons.size(); ++i) warning += (i ? "; " : "") + reasons[i];
            warning += ")";
        }
        add_warning(result, std::move(warning));
    }
    return {};
}

std::uint64_t convert_psp_stage_models(IGameSource& source, GameSourceFileSpan files, std::string_view model_root,
                                       std::string_view stage_root, const fs::path& language_folder,
                                       const BuildRuntimeOptions& options, BuildRuntimeResult& result) {
    // The total counts every model file under the root, whatever its stage. It is at least 1
    // whenever the loop reaches a file, so the progress division never divides by zero.
    const auto total = static_cast<std::size_t>(std::count_if(
        files.begin(), files.end(), [&](const GameSourceFile& file) { return is_model_file(file, model_root); }));
    std::uint64_t models = 0;
    std::size_t k = 0;
    for (const GameSourceFile& file : files) {
        if (!is_model_file(file, model_root)) continue;
        const std::string stage = stage_of_model(file.path, model_root);
        // Only stages 11 and 12 convert here; other stages' models and models without a stage are
        // skipped with no warning.
        if (stage != "STAGE11" && stage != "STAGE12") continue;
        report_progress(options, 0.34f + 0.16f * static_cast<float>(k) / static_cast<float>(total),
                        "Converting PSP stage model", file.path);
        ++k;
        const std::vector<std::uint8_t> bytes = source.read_file(file.path);
        // The bytes decide the kind: a file that begins with the signature converts as one model
        // even with a .PAK extension.
        const bool single = is_single_gmo(bytes);
        fs::path output;
        try {
            // Inside the guard: a disc name that cannot name a folder costs only this file.
            output = psp_model_output_folder(file.path, model_root, language_folder);
            // A stage model file that is neither is damaged: its earlier model must stay.
            if (!single && !is_gmo_package(file.path, bytes)) {
                throw std::runtime_error("neither a GMO model nor a PAK package holding one");
            }
            const std::uint64_t converted =
                single ? convert_single_model(bytes, file.path, output, result)
                       : convert_package(bytes, file.path, output, source, model_root, stage_root, result);
            models += converted;
        } catch (const std::exception& error) {
            // output is still empty here when psp_model_output_folder threw.
            add_warning(result, file.path + ": " + error.what(), output);
        }
    }
    return models;
}

}  // namespace kest::convert
