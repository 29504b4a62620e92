/*
 * Runs a program straight from an argv array with posix_spawnp: its standard input is opened on
 * /dev/null, and its standard output and error both go to the write end of one pipe. The parent
 * reads that pipe until end-of-file and then waits for the exit status. have_program checks each
 * PATH folder for an executable file of that name.
 */
#include "support/run_program.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

extern char** environ;

namespace kest::test {

ProgramResult run_program(const std::vector<std::string>& argv) {
    ProgramResult result;
    int pipe_fds[2];
    // An empty argv or a failed pipe returns the default result, with exit code -1 and no output.
    if (argv.empty() || pipe(pipe_fds) != 0) return result;

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], 2);
    // Once the dup2 steps have run, the child closes both original pipe descriptors, so it holds
    // no extra copy of the write end.
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[1]);

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must close its write end before reading, or read would never see end-of-file and
    // would block after the child exits.
    close(pipe_fds[1]);
    if (spawned == 0) {
        char buffer[4096];
        ssize_t n = 0;
        while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, std::size_t(n));
    }
    close(pipe_fds[0]);
    if (spawned != 0) return result;
    int status = 0;
    // A child killed by a signal fails WIFEXITED, so exit_code stays -1.
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
    return result;
}

bool have_program(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return false;
    std::stringstream folders(path);
    std::string folder;
    // An empty PATH entry gives a relative candidate, which access checks against the current
    // directory.
    while (std::getline(folders, folder, ':')) {
        const auto candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return true;
    }
    return false;
}

}  // namespace kest::test
