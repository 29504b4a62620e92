/*
 * Wraps the xorriso command line. One call masters an image from a folder; the other lists the
 * image's files and parses them out of xorriso's output. Both throw with the captured output when
 * xorriso exits with a nonzero code.
 */
#include "support/xorriso.hpp"

#include <algorithm>
#include <sstream>
#include <stdexcept>

#include "support/run_program.hpp"

namespace kest::test {

void master_iso(const std::filesystem::path& tree, const std::filesystem::path& image) {
    const ProgramResult result =
        run_program({"xorriso", "-outdev", image.string(), "-compliance", "iso_9660_level=3:deep_paths:long_paths",
                     "-rockridge", "off", "-joliet", "off", "-map", tree.string(), "/"});
    if (result.exit_code != 0) throw std::runtime_error("xorriso could not master " + image.string() + ":\n" + result.output);
}

std::vector<std::string> xorriso_files(const std::filesystem::path& image) {
    const ProgramResult result =
        run_program({"xorriso", "-indev", image.string(), "-rockridge", "off", "-find", "/", "-type", "f"});
    if (result.exit_code != 0) throw std::runtime_error("xorriso could not list " + image.string() + ":\n" + result.output);
    // Each file is one line of the form '/PATH/NAME', quoted.
    std::vector<std::string> files;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        // A line such as '/DIR/F.TXT' yields DIR/F.TXT: the substring skips the opening quote and
        // the slash, and stops before the closing quote.
        if (line.size() >= 3 && line.front() == '\'' && line.back() == '\'' && line[1] == '/') {
            files.push_back(line.substr(2, line.size() - 3));
        }
    }
    // Sorted so that comparisons don't depend on the order xorriso lists files in.
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace kest::test
