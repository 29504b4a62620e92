/*
 * Checks that run_process starts a program with an argument list and returns its exit code, gives
 * -1 when the program cannot start and 1 when the child dies from a signal or outlives its time
 * limit, and drops the child's output when quiet is set. Most cases make python3 report what it
 * received and are skipped where it is not installed. stop_child_processes is process-wide state:
 * it kills running children and refuses new ones until allow_child_processes is called, so the
 * stop test restores it before it ends.
 */
#include "core/process_runner.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "support/log_capture.hpp"
#include "support/run_program.hpp"
#include "support/temp_root.hpp"

#include <filesystem>
#include <future>
#include <thread>

namespace kest {
namespace {

// python3 stands in for any child: it reports what it was given without a shell in between.
class ProcessRunnerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::have_program("python3")) GTEST_SKIP() << "python3 is not installed";
    }
    // extra lands in sys.argv[1:] after the script.
    static int python(const std::string& script, std::vector<std::string> extra = {}, bool quiet = true) {
        std::vector<std::string> arguments = {"-c", script};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        return run_process("python3", arguments, quiet);
    }
};

struct ExitCase {
    const char* name;
    const char* script;
    int expected;
};

void PrintTo(const ExitCase& c, std::ostream* os) { *os << c.name; }

class ProcessRunnerExitTest : public ProcessRunnerTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ProcessRunnerExitTest, ReturnsTheChildsExitCode) {
    EXPECT_EQ(python(GetParam().script), GetParam().expected);
}

// 200 checks that codes above 127 come back whole.
INSTANTIATE_TEST_SUITE_P(
    Codes, ProcessRunnerExitTest,
    ::testing::Values(ExitCase{"success", "pass", 0}, ExitCase{"one", "import sys; sys.exit(1)", 1},
                      ExitCase{"large", "import sys; sys.exit(200)", 200},
                      ExitCase{"exception", "raise SystemExit(3)", 3},
                      // a child that dies from a signal has no exit code: it counts as a failure
                      ExitCase{"killed", "import os, signal; os.kill(os.getpid(), signal.SIGKILL)", 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProcessRunnerTest, ProgramThatCannotStartGivesMinusOne) {
    const test::TempRoot root;
    EXPECT_EQ(run_process(root.path() / "no-such-program", {"-version"}, true), -1);
    EXPECT_EQ(run_process("kest-no-such-program-on-path", {}, true), -1);
    // a folder is not a program
    EXPECT_EQ(run_process(root.game_data(), {}, true), -1);
}

TEST_F(ProcessRunnerTest, ArgumentsReachTheChildUnchanged) {
    const test::TempRoot root;
    const auto out = root.path() / "argv.json";
    const std::vector<std::string> arguments = {
        "a b", "say \"hi\"", "ends with backslash\\", "", "  ", "$HOME; rm -rf / `id` | *.wav > x",
        "-version", "tab\there", "line\nbreak", "caf\xC3\xA9", "'single'"};
    std::vector<std::string> extra = {out.string()};
    extra.insert(extra.end(), arguments.begin(), arguments.end());
    // The script writes its arguments to the JSON file named by argv[1]; the shell characters, the
    // empty string and the leading dash arrive unchanged only if no shell splits or expands them.
    ASSERT_EQ(python("import json, sys; open(sys.argv[1], 'w').write(json.dumps(sys.argv[2:]))", extra), 0);

    const json::Value echoed = json::read_file(out);
    ASSERT_EQ(echoed.array.size(), arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(json::as_string(echoed.array[i]), arguments[i]);
}

TEST_F(ProcessRunnerTest, QuietDiscardsTheChildsOutput) {
    const std::string script = "import sys; print('to-stdout-marker'); sys.stdout.flush()";

    ::testing::internal::CaptureStdout();
    ASSERT_EQ(python(script, {}, true), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("to-stdout-marker"), std::string::npos);

    ::testing::internal::CaptureStdout();
    ASSERT_EQ(python(script, {}, false), 0);
    // Without quiet the child shares the standard output that CaptureStdout redirects, and the
    // flush writes the marker before the child exits.
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("to-stdout-marker"), std::string::npos);
}

TEST_F(ProcessRunnerTest, ChildReadsAnEmptyStandardInput) {
    // The child exits 0 only if its first read of standard input returns nothing.
    EXPECT_EQ(python("import sys; sys.exit(0 if sys.stdin.read() == '' else 5)", {}, false), 0);
}

// A child that never ends on its own: it marks that it runs, then sleeps in place of the shell,
// so killing it kills the sleep.
std::vector<std::string> hang_arguments(const std::filesystem::path& marker) {
    // sh -c takes the word after the script as $0, here the marker path.
    return {"-c", "touch \"$0\"; exec sleep 60", marker.string()};
}

bool wait_for_file(const std::filesystem::path& file) {
    // Polls every 10 ms, up to 3000 times or about 30 seconds.
    for (int i = 0; i < 3000 && !std::filesystem::exists(file); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(file);
}

TEST(ProcessRunnerLimits, HungChildIsKilledAfterItsTimeLimit) {
    const test::TempRoot root;
    const test::LogCapture log;
    // A 60-second sleep under a 1-second limit counts as a failure.
    EXPECT_EQ(run_process("sh", hang_arguments(root.path() / "running"), true, std::chrono::seconds(1)), 1);
    EXPECT_EQ(log.err(), "[Kest Convert] sh did not finish within 1 s and was stopped\n");
}

TEST(ProcessRunnerLimits, StopKillsRunningChildrenAndRefusesNewOnes) {
    const test::TempRoot root;
    const auto marker = root.path() / "running";
    auto waiting = std::async(std::launch::async, [&] { return run_process("sh", hang_arguments(marker), true); });
    // Stopping only after the marker exists tests killing a live child, which gives 1, rather than
    // refusing one before it starts, which gives -1.
    ASSERT_TRUE(wait_for_file(marker));
    stop_child_processes();
    EXPECT_EQ(waiting.get(), 1);
    EXPECT_EQ(run_process("true", {}, true), -1);
    // Stop lasts until allowed again; restoring it keeps later tests able to start children.
    allow_child_processes();
    EXPECT_EQ(run_process("true", {}, true), 0);
}

}  // namespace
}  // namespace kest
