#pragma once
// The 3D models of stages 11 and 12, which only the handheld disc has: single GMO models and
// PAK packages of GMO models under the disc's MDL folder, converted into model folders under
// the stage's MODELS folder. A package stores its models without the names the stage
// sequence looks them up by; those names come from the stage's SSQ file whose count of
// distinct models equals the package's entry count.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "import/build_options.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

// Converts the stage 11 and 12 models below `model_root` and returns how many it converted. A
// model file that fails adds a warning; progress runs from 0.34 to 0.5.
std::uint64_t convert_psp_stage_models(IGameSource& source, GameSourceFileSpan files, std::string_view model_root,
                                       std::string_view stage_root, const std::filesystem::path& language_folder,
                                       const BuildRuntimeOptions& options, BuildRuntimeResult& result);

// "STAGEnn" for a file name whose upper-cased stem has at least 6 characters and begins with
// "ST", two digits and "XG" (ST11XG02.PAK); "" otherwise.
std::string psp_stage_of_model_name(std::string_view name);

// The folder a model file converts into: <stage>/MODELS/<folders>/<stem> under the language
// folder, the stage taken from a first folder STnn or else from the file name, or
// MODELS/<folders>/<stem> without a stage. Throws (see `checked_output_name`) when the stem or
// one of the folders cannot name a folder.
std::filesystem::path psp_model_output_folder(std::string_view model_path, std::string_view model_root,
                                              const std::filesystem::path& language_folder);

// The names for the entries of a package in MDL/STnn, from the first SSQ of STAGE/STnn (in
// SsqCandidateLess order) with as many distinct models as the package has entries; empty
// when none has, with a warning giving each candidate's count.
std::vector<std::string> map_pak_entries_from_stage_ssq(IGameSource& source, std::string_view pak_path,
                                                        std::string_view model_root, std::string_view stage_root,
                                                        std::uint64_t entry_count, BuildRuntimeResult& result);

// The stage sequence's model names in file order, each once (compared without case), as
// stored; empty names are left out. Throws the SSQ reader's DecodeError.
std::vector<std::string> ssq_unique_model_names(std::span<const std::uint8_t> ssq_bytes);

// Orders candidate SSQ file names: the preferred name (the stage's own, ST11.SSQ) first, names
// whose stem ends with M last, the rest by byte value between them. Names compare upper-cased.
class SsqCandidateLess {
public:
    explicit SsqCandidateLess(std::string preferred_name);
    bool operator()(const std::string& a, const std::string& b) const;

private:
    int rank(const std::string& upper_name) const;
    std::string preferred_;
};

}  // namespace kest::convert
