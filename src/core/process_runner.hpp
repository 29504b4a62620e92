#pragma once
// The one way Kest starts another program (FFmpeg): an argument array handed to the child as
// it is, never a shell command line, so file names with blanks, quotes or shell characters
// reach the child unchanged.

#include <filesystem>
#include <string>
#include <vector>

namespace kest {

// Runs `program` with `arguments` and waits for it without a time-out. A program name without
// a folder is looked up on PATH. The child reads /dev/null as standard input; with `quiet` its
// standard output and error go to /dev/null, otherwise it shares ours. Returns the child's exit
// code, 1 when it ended without one (killed by a signal), or -1 when it could not be started.
int run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                bool quiet);

}  // namespace kest
