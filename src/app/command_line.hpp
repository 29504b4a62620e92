#pragma once
// The program's command line: "--import-runtime" starts on the import screen;
// "--inspect-gltf <path>" prints a summary of one model file and ends. Options match
// byte for byte; every other argument is ignored.

#include <filesystem>
#include <optional>

namespace kest {

struct CommandLine {
    bool import_runtime = false;
    // The last "--inspect-gltf" path, read as UTF-8.
    std::optional<std::filesystem::path> inspect_path;
    // "--inspect-gltf" was the last argument.
    bool inspect_path_missing = false;
};

// Reads argv[1] to argv[argc - 1].
CommandLine parse_command_line(int argc, const char* const* argv);

}  // namespace kest
