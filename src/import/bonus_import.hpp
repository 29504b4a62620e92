#pragma once
// The bonus disc's import: its own version of stage 2, converted from PROJECTS/STDATA/STAGE02
// into GAME_DATA/BONUS/ZEP and marked with the bonus manifest. The stage plays with the
// interface, album and movies of a retail PS2 import, so one must exist first.

#include "import/build_options.hpp"
#include "import/game_identity.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

// Fills `result` (warnings, counts, `ok`); throws for a failure of the whole import, among
// them "Strumlord Extra import requires a retail PS2 runtime first" and the checks that the
// stage's chart and audio converted. The folder is built beside the old one and swapped in
// only when complete.
void import_bonus_runtime(BuildRuntimeResult& result, IGameSource& source, const GameIdentity& identity,
                          const BuildRuntimeOptions& options);

}  // namespace kest::convert
