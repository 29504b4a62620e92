#pragma once
// Runs a program from the tests (python3, ffprobe, pngcheck, ...) with an argv array, never
// through a shell. Standard input is /dev/null; standard output and error are captured.

#include <string>
#include <vector>

namespace kest::test {

struct ProgramResult {
    int exit_code = -1;  // -1 when the program could not be started or was killed
    std::string output;  // standard output and standard error, interleaved
};

ProgramResult run_program(const std::vector<std::string>& argv);

// True when the program is found on PATH.
bool have_program(const std::string& name);

}  // namespace kest::test
