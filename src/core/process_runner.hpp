#pragma once
// The one way Kest starts another program (FFmpeg): an argument array handed to the child as
// it is, never a shell command line, so file names with blanks, quotes or shell characters
// reach the child unchanged.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace kest {

// How long a child may run before it is killed. FFmpeg can hang on a malformed input, and an
// import must never wait forever; a long movie converts well within this on a slow machine.
inline constexpr std::chrono::milliseconds default_process_time_limit = std::chrono::minutes(30);

// Runs `program` with `arguments` and waits for it. A program name without a folder is looked
// up on PATH. The child reads /dev/null as standard input; with `quiet` its standard output and
// error go to /dev/null, otherwise it shares ours. A child still running after `time_limit` is
// killed and logged. Returns the child's exit code, 1 when it ended without one (killed), or
// -1 when it could not be started or child processes are stopped.
int run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments, bool quiet,
                std::chrono::milliseconds time_limit = default_process_time_limit);

// Kills every child that run_process is waiting for, from any thread, and makes later calls
// return -1 until allow_child_processes(): the program is closing, and an import must not keep
// it waiting for FFmpeg.
void stop_child_processes();
void allow_child_processes();

}  // namespace kest
