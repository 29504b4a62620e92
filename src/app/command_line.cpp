/*
 * Walks the arguments once, left to right, into a CommandLine: a later "--inspect-gltf" replaces
 * an earlier path, and one with nothing after it stops the walk.
 */
#include "app/command_line.hpp"

#include "core/text.hpp"

#include <string_view>

namespace kest {

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine line;
    for (int i = 1; i < argc; ++i) {
        // A null entry reads as empty text, which matches no option.
        const std::string_view argument = argv[i] != nullptr ? argv[i] : "";
        if (argument == "--import-runtime") {
            line.import_runtime = true;
        } else if (argument == "--inspect-gltf") {
            // The next argument is the path, whatever it looks like.
            if (i + 1 >= argc) {
                line.inspect_path_missing = true;
                break;
            }
            ++i;
            line.inspect_path = path_from_utf8(argv[i] != nullptr ? argv[i] : "");
        }
    }
    return line;
}

}  // namespace kest
