// How the command line is read: exact option texts, the path after "--inspect-gltf".
#include "app/command_line.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// Each row lists the arguments after the program name and the expected import flag, inspect path
// and missing-path flag; the row's name also names the test and stands for the row in failure
// output.
struct CommandLineCase {
    const char* name;
    std::vector<const char*> arguments;  // after the program name
    bool import_runtime;
    const char* inspect_path;  // null: none
    // Expected inspect_path_missing: true only when "--inspect-gltf" is the last argument, so no
    // word follows it to take as the path.
    bool missing;
};

// Makes gtest print a failing row by its name instead of dumping the struct's bytes.
void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.name; }

class CommandLineTable : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTable, Reads) {
    const CommandLineCase& c = GetParam();
    // The program name goes first so that the count and array look like main's argc and argv.
    std::vector<const char*> argv{"kest"};
    argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
    const kest::CommandLine line = kest::parse_command_line(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.import_runtime, c.import_runtime);
    EXPECT_EQ(line.inspect_path_missing, c.missing);
    if (c.inspect_path == nullptr) {
        EXPECT_FALSE(line.inspect_path.has_value());
    } else {
        ASSERT_TRUE(line.inspect_path.has_value());
        // generic_string gives the path with forward slashes, so the expected texts hold on every
        // platform.
        EXPECT_EQ(line.inspect_path->generic_string(), c.inspect_path);
    }
}

// In PathIsNeverAnOption the word after "--inspect-gltf" is taken as the path even when it looks
// like an option, so import_runtime stays false; in MissingPath the earlier "--import-runtime"
// still counts.
INSTANTIATE_TEST_SUITE_P(
    Options, CommandLineTable,
    testing::Values(
        CommandLineCase{"NoArguments", {}, false, nullptr, false},
        CommandLineCase{"ImportRuntime", {"--import-runtime", "--import-runtime"}, true, nullptr, false},
        CommandLineCase{"NearMissesAreIgnored",
                        {"--import", "--import-runtime=1", "--IMPORT-RUNTIME", "-inspect-gltf", "x.gltf"},
                        false, nullptr, false},
        CommandLineCase{"LastInspectPathWins", {"--inspect-gltf", "a.gltf", "--inspect-gltf", "b.glb"}, false,
                        "b.glb", false},
        CommandLineCase{"PathIsNeverAnOption", {"--inspect-gltf", "--import-runtime"}, false, "--import-runtime",
                        false},
        CommandLineCase{"BothOptions", {"--import-runtime", "--inspect-gltf", "m\xC3\xA9sh.glb"}, true,
                        "m\xC3\xA9sh.glb", false},
        CommandLineCase{"MissingPath", {"--import-runtime", "--inspect-gltf"}, true, nullptr, true}),
    [](const testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

}  // namespace
