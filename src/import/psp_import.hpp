#pragma once
// The handheld edition's import. It never stands alone: it adds to the language folder of an
// earlier PS2 import the handheld charts and audio of every stage, stages 11 and 12 complete
// (sequences, models, textures), the handheld interface images and the collection voices,
// and last SOURCES/PSP.json, whose presence tells the runtime that all of that exists.
//
// Everything is converted into a staged copy of the language folder (StagedOutputFolder): the
// PS2 data and whatever of the earlier handheld data is not replaced are carried into it, and
// only when the import's fatal checks have passed is it swapped in. A re-import that fails
// therefore leaves the earlier handheld data, and the PS2 data, as they were; one that fails on
// a file keeps that file's earlier output, and a stage the disc lists but gives none of one
// kind (charts, audio, and for stages 11 and 12 sequences, models, textures) keeps its earlier
// content of that kind, with a warning.

#include <filesystem>
#include <string>

#include "import/build_options.hpp"
#include "import/game_identity.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

// Fills `result` (warnings as it goes, counts and `ok` at the end); throws for a failure of
// the whole import: no PS2 import to add to, no handheld data or stage folder, no FFmpeg,
// nothing converted of the charts, stage audio or interface images, or a writer or the file
// system failing. A file that does not convert is only a warning.
void import_psp_runtime(BuildRuntimeResult& result, IGameSource& source, const GameIdentity& identity,
                        const BuildRuntimeOptions& options);

// The first of US, EN, FR, GR, JP whose folder under `game_data` holds a manifest.json.
// Throws "PSP import requires a PS2 Kest game-data import first" when none does.
std::string find_ps2_runtime_language(const std::filesystem::path& game_data);

// The chart file's stem in the tree: upper case, and a difficulty letter E, H, M or N after
// "STnn" set off by "_" (ST03N gives ST03_N), as the PS2 charts are named.
std::string psp_chart_json_stem(std::string stem);

}  // namespace kest::convert
