#pragma once
// A program folder as a player has one after importing the synthetic PS2 disc with the real
// build driver: the shipped assets beside the imported GAME_DATA. For the benchmarks that start
// the App or the program.
#include "import/build_driver.hpp"
#include "support/ps2_disc_builder.hpp"

#include <filesystem>
#include <string>

namespace kest::bench {

// Empty when the folder was made; otherwise what failed.
inline std::string make_program_folder(const std::filesystem::path& root, const test::Ps2DiscOptions& disc) {
    namespace fs = std::filesystem;
    fs::create_directories(root);
    test::write_ps2_disc(root / "disc", disc);
    convert::BuildRuntimeOptions options;
    options.input = root / "disc";
    options.output = root;
    const convert::BuildRuntimeResult result = convert::build_runtime(options);
    if (!result.ok) return result.errors.empty() ? "the import failed" : result.errors.front();
    const fs::path assets = fs::canonical("/proc/self/exe").parent_path() / "bin" / "GAME_DATA";
    fs::copy(assets, root / "GAME_DATA", fs::copy_options::recursive | fs::copy_options::skip_existing);
    return {};
}

}  // namespace kest::bench
