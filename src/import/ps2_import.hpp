#pragma once
// The retail PS2 disc's import of one language: every chart, audio bank, stage sequence,
// image and model package of the language's stage data, the movies, the album, the interface
// atlases and the language manifest, into GAME_DATA/<LANG>; then the default note images and
// the content index.
//
// The language folder is built beside the old one and swapped in only when complete, so a
// re-import that fails leaves the previous import of the language whole and playable. What the
// new build does not write stays from the old folder (carry_over.hpp): the handheld edition's
// data, and the earlier output of each disc file that failed this time.

#include <span>
#include <string>
#include <string_view>

#include "import/build_options.hpp"
#include "import/game_identity.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

// Fills `result` (warnings, counts, `ok`); throws for a failure of the whole import: no stage
// data, no FFmpeg, an unreadable source file, the album, an atlas, the manifest or the file
// system. A file that does not convert is only a warning.
void import_ps2_runtime(BuildRuntimeResult& result, IGameSource& source, const GameIdentity& identity,
                        const BuildRuntimeOptions& options);

// The album text of the language (ALBUMEN.TXT, ALBUMFR.TXT, ... or ALBUMDEF.TXT), "" when the
// disc has none.
std::string find_album_file(GameSourceFileSpan files, std::string_view language);

// The first listed file (in listing order) whose name, upper-cased, is one of `names`.
std::string find_file_named(GameSourceFileSpan files, std::span<const std::string_view> names);

}  // namespace kest::convert
