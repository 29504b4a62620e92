// The program's command-line uses end to end: "--inspect-gltf" output and exit codes.
#include "app/program_main.hpp"

#include "core/text.hpp"
#include "support/capture_stream.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kest::test::CaptureStream;

// Exit code of one in-process run, plus the text it wrote to std::cout and std::cerr.
struct Outcome {
    int code = -1;
    std::string out;
    std::string err;
};

// Puts "kest" in front as argv[0]. Builds a null-terminated char* array into the strings of the
// by-value `arguments`. Captures both streams only around the program_main call.
Outcome run(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "kest");
    std::vector<char*> argv;
    // These pointers stay valid only because `arguments` is not changed again before program_main
    // returns.
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // argv[argc] is null, as in a real main.
    argv.push_back(nullptr);
    CaptureStream out(std::cout);
    CaptureStream err(std::cerr);
    Outcome outcome;
    // argc counts the "kest" entry too, so run({"--inspect-gltf"}) passes argc 2.
    outcome.code = kest::program_main(static_cast<int>(arguments.size()), argv.data());
    outcome.out = out.text();
    outcome.err = err.text();
    return outcome;
}

// Smallest glTF the tests load: default scene 0, one scene, one empty node. The later "Default
// scene: 0", "Scenes: 1" and "Nodes: 1" checks come from this.
constexpr const char* minimal_gltf = R"({"asset": {"version": "2.0", "generator": "hand"}, "scene": 0,
  "scenes": [{"nodes": [0]}], "nodes": [{}]})";

TEST(ProgramMain, InspectsAndIgnoresTheImportFlag) {
    kest::test::TempRoot root;
    const fs::path file = root.write("scene.gltf", minimal_gltf);
    // "--import-runtime" comes first, yet the run must still inspect, exit 0 and leave stderr
    // empty.
    const Outcome outcome = run({"--import-runtime", "--inspect-gltf", kest::path_to_generic_utf8(file)});
    EXPECT_EQ(outcome.code, 0) << outcome.err;
    // rfind(prefix, 0) == 0 checks that the output starts with the prefix.
    EXPECT_EQ(outcome.out.rfind("TinyGLTF: ready\nFile: " + kest::path_to_generic_utf8(file) + "\n", 0), 0u);
    EXPECT_NE(outcome.out.find("Default scene: 0\nScenes: 1\nNodes: 1\n"), std::string::npos) << outcome.out;
    EXPECT_TRUE(outcome.err.empty()) << outcome.err;
}

TEST(ProgramMain, FailedInspectionPrintsOnlyTheFatalError) {
    kest::test::TempRoot root;
    // A five-byte .glb file, too short to load.
    const fs::path broken = root.write("broken.glb", "glTF\x02");
    const Outcome outcome = run({"--inspect-gltf", kest::path_to_generic_utf8(broken)});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_TRUE(outcome.out.empty()) << outcome.out;
    EXPECT_EQ(outcome.err.rfind("Fatal error: TinyGLTF could not load " + kest::path_to_generic_utf8(broken), 0), 0u)
        << outcome.err;

    // A path that does not exist gets its own message, and the whole of stderr is compared,
    // newline included.
    const Outcome missing = run({"--inspect-gltf", kest::path_to_generic_utf8(root.path() / "none.gltf")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err,
              "Fatal error: glTF file was not found: " + kest::path_to_generic_utf8(root.path() / "none.gltf") + "\n");
}

TEST(ProgramMain, InspectWithoutAPath) {
    const Outcome outcome = run({"--inspect-gltf"});
    EXPECT_EQ(outcome.code, 1);
    EXPECT_EQ(outcome.err, "--inspect-gltf requires a .gltf or .glb path\n");
    EXPECT_TRUE(outcome.out.empty());
}

// The built program itself, through SDL's application runner.
TEST(ProgramMain, BuiltProgramExitCodes) {
    // Skipped when the program binary has not been built under binary_dir/bin.
    const fs::path program = kest::test::binary_dir() / "bin" / "kest";
    if (!fs::is_regular_file(program)) GTEST_SKIP() << "the program is not built";
    kest::test::TempRoot root;
    const fs::path good = root.write("ok.gltf", minimal_gltf);
    const fs::path bad = root.write("bad.gltf", "{");

    const auto ok = kest::test::run_program({program.string(), "--inspect-gltf", good.string()});
    EXPECT_EQ(ok.exit_code, 0) << ok.output;
    // The .gltf file is reported with the "Container: glTF" line.
    EXPECT_NE(ok.output.find("Container: glTF\n"), std::string::npos) << ok.output;
    const auto failed = kest::test::run_program({program.string(), "--inspect-gltf", bad.string()});
    EXPECT_EQ(failed.exit_code, 1) << failed.output;
    EXPECT_NE(failed.output.find("Fatal error: TinyGLTF could not load "), std::string::npos) << failed.output;
}

}  // namespace
