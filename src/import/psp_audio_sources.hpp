#pragma once
// Which of the handheld disc's sound files form an audio bank, and under which cue names. The
// disc keeps whole striped ATRAC3 files in plain folders: per stage the language's music
// (MSJ for Japanese, MSE otherwise) with the common effects in MS, and the collection voices
// per language letter under COLLECT. The language's own folder comes first and the common one
// only fills in the cue names it lacks.

#include <string_view>
#include <vector>

#include "convert/psp_atrac_audio.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

// The sound files of one stage folder (STAGE/STnn), every extension; empty when it has none.
// Throws when a file cannot be read.
std::vector<PspAudioSource> collect_psp_stage_audio(IGameSource& source, std::string_view stage_folder,
                                                    std::string_view language);

// The collection voices (cue names beginning "CHRCL") of COLLECT/<letter>, then COLLECT/E.
// Throws when a file cannot be read.
std::vector<PspAudioSource> collect_psp_collection_voices(IGameSource& source, std::string_view prefix,
                                                          std::string_view language);

}  // namespace kest::convert
