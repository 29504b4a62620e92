#pragma once
// One build: one disc image or folder turned into one part of the converted tree. The driver
// opens and identifies the source, picks the platform import and returns what it did; it
// never throws, every failure becomes the result's error.

#include <functional>

#include "import/build_options.hpp"
#include "import/game_identity.hpp"
#include "import/game_source.hpp"

namespace kest::convert {

// A platform import fills the result it is given (warnings as it goes, counts and `ok` at the
// end) and throws for a failure of the whole build.
using PlatformImport = std::function<void(BuildRuntimeResult&, IGameSource&, const GameIdentity&,
                                          const BuildRuntimeOptions&)>;

struct PlatformImports {
    PlatformImport ps2;    // the PS2 game's disc
    PlatformImport bonus;  // the bonus disc
    PlatformImport psp;    // the handheld edition
};

// The imports this program has.
const PlatformImports& built_platform_imports();

// The whole build of one job with the program's imports.
BuildRuntimeResult build_runtime(const BuildRuntimeOptions& options);

// The same with other imports in their place (tests use imports that only record their call).
BuildRuntimeResult build_runtime(const BuildRuntimeOptions& options, const PlatformImports& imports);

}  // namespace kest::convert
