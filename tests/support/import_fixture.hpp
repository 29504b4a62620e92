#pragma once
// What the tests that run the real build driver on a synthetic disc share: whether this
// machine has the programs such an import and its checks need, the options of an import into
// a program folder, and a list of messages as one text for a failure's output.

#include "import/build_options.hpp"
#include "support/imported_tree_check.hpp"
#include "support/run_program.hpp"

#include <filesystem>
#include <string>
#include <vector>

namespace kest::test {

// FFmpeg converts the disc's audio; python3, pngcheck and ffprobe check the tree it writes.
inline bool have_import_tools() { return have_program("ffmpeg") && have_tree_check_tools(); }

// An import of `input` into the program folder `root`, replacing what an earlier import of the
// same language left there.
inline convert::BuildRuntimeOptions import_options(const std::filesystem::path& input,
                                                   const std::filesystem::path& root) {
    convert::BuildRuntimeOptions options;
    options.input = input;
    options.output = root;
    options.overwrite = true;
    return options;
}

// The lines, each ended by a newline.
inline std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

}  // namespace kest::test
