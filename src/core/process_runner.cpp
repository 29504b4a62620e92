#include "core/process_runner.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace kest {

namespace {

// Owns a posix_spawn_file_actions_t so every exit path destroys it.
class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;

    bool open(int fd, const char* path, int flags) {
        return ok_ && posix_spawn_file_actions_addopen(&actions_, fd, path, flags, 0) == 0;
    }
    const posix_spawn_file_actions_t* get() const { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
    bool ok_ = false;
};

}  // namespace

int run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                bool quiet) {
    // A child never waits on our terminal: it reads an empty standard input.
    SpawnActions actions;
    if (!actions.open(0, "/dev/null", O_RDONLY)) return -1;
    if (quiet && (!actions.open(1, "/dev/null", O_WRONLY) || !actions.open(2, "/dev/null", O_WRONLY))) {
        return -1;
    }

    const std::string program_text = program.string();
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program_text.c_str()));
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    // posix_spawnp searches PATH only for a name without a slash; a path is used as it is.
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) return -1;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace kest
