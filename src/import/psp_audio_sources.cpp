/*
 * Gathers the handheld disc's sound files into lists of named sources for the audio converter.
 * Each public function picks two folders, the language's own first and the common one second, and
 * passes them to one collector. The collector reads every plain file of each existing folder in
 * sorted order and keys it by its upper-cased stem, and the first file to give a cue name keeps
 * it.
 */
#include "import/psp_audio_sources.hpp"

#include <algorithm>
#include <set>
#include <string>

#include "core/text.hpp"
#include "import/disc_file_names.hpp"
#include "import/game_path.hpp"
#include "import/psp_names.hpp"
#include "import/source_layout.hpp"

namespace kest::convert {

namespace {

// Appends the files of each existing folder in turn; a cue name taken by an earlier file is
// not taken again, so the first folder wins.
std::vector<PspAudioSource> collect_sources(IGameSource& source, std::initializer_list<std::string> folders,
                                            std::string_view required_prefix) {
    std::vector<PspAudioSource> sources;
    std::set<std::string> taken;
    for (const std::string& folder : folders) {
        if (!source.exists(folder) || !source.is_directory(folder)) continue;
        std::vector<std::string> names = source.list_directory(folder);
        // Sorting fixes which of two files with the same stem in one folder wins: with "A.AT3" and
        // "A.VAG", cue "A" comes from "A.AT3".
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            const std::string path = normalize_game_path(folder + "/" + name);
            if (source.is_directory(path)) continue;
            std::string cue = ascii_upper(file_stem_of(name));
            // The prefix test runs first, so a name it rejects never claims a cue in `taken`; a
            // failed insert means an earlier file or folder already gave this cue.
            if (!cue.starts_with(required_prefix) || !taken.insert(cue).second) continue;
            sources.push_back(PspAudioSource{std::move(cue), source.read_file(path)});
        }
    }
    return sources;
}

}  // namespace

std::vector<PspAudioSource> collect_psp_stage_audio(IGameSource& source, std::string_view stage_folder,
                                                    std::string_view language) {
    const std::string stage(stage_folder);
    const std::string music = normalize_language(std::string(language)) == "JP" ? "/MSJ" : "/MSE";
    return collect_sources(source, {normalize_game_path(stage + music), normalize_game_path(stage + "/MS")}, "");
}

std::vector<PspAudioSource> collect_psp_collection_voices(IGameSource& source, std::string_view prefix,
                                                          std::string_view language) {
    const std::string collect = std::string(prefix) + "/COLLECT/";
    // When the language letter is itself "E", the same folder is listed twice and the second pass
    // adds nothing, because each of its cues is already taken.
    return collect_sources(source,
                           {normalize_game_path(collect + psp_language_letter(language)),
                            normalize_game_path(collect + "E")},
                           "CHRCL");
}

}  // namespace kest::convert
