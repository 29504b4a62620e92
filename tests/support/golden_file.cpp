/*
 * Implements the golden-file comparison: `update_golden_requested` decides between rewriting and
 * comparing, `golden_path` and `actual_path` place the files under the source and build folders,
 * and `matches_golden_text` either overwrites the golden file, or reads it and, when it is
 * unreadable or differs, writes the actual text beside the build and reports the first differing
 * line.
 */
#include "support/golden_file.hpp"

#include "support/temp_root.hpp"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kest::test {
namespace {

void write_text(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode writes newlines exactly as given, so the golden text matches byte for byte on
    // every platform.
    std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // `getline` drops each newline, so "a\nb\n" and "a\nb" give the same two lines.
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

bool update_golden_requested() {
    const char* update = std::getenv("KEST_UPDATE_GOLDEN");
    // Only the exact value "1" turns updating on; "true" or "0" leave the comparison in place.
    return update != nullptr && std::strcmp(update, "1") == 0;
}

std::filesystem::path golden_path(const std::string& folder, const std::string& name, const std::string& extension) {
    return source_dir() / "tests" / folder / "golden" / (name + extension);
}

std::filesystem::path actual_path(const std::string& name, const std::string& extension) {
    return binary_dir() / (name + "-actual" + extension);
}

testing::AssertionResult matches_golden_text(const std::string& folder, const std::string& name,
                                             const std::string& actual) {
    const auto golden = golden_path(folder, name, ".txt");
    if (update_golden_requested()) {
        write_text(golden, actual);
        // Rewriting counts as a pass without comparing anything; the message names the file it
        // wrote.
        return testing::AssertionSuccess() << "rewrote " << golden;
    }
    std::string expected;
    try {
        expected = read_bytes(golden);
    } catch (const std::exception& e) {
        write_text(actual_path(name, ".txt"), actual);
        return testing::AssertionFailure() << e.what() << " (run with KEST_UPDATE_GOLDEN=1 to create it)";
    }
    if (expected == actual) return testing::AssertionSuccess();
    write_text(actual_path(name, ".txt"), actual);
    const std::vector<std::string> want = lines_of(expected);
    const std::vector<std::string> got = lines_of(actual);
    std::size_t line = 0;
    while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
    return testing::AssertionFailure() << name << ": line " << line + 1 << " differs\n  golden: "
                                       << (line < want.size() ? want[line] : "(end)")
                                       << "\n  actual: " << (line < got.size() ? got[line] : "(end)") << "\nwrote "
                                       << actual_path(name, ".txt");
}

}  // namespace kest::test
