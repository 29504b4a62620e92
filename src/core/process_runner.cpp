#include "core/process_runner.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <mutex>
#include <thread>

#include "core/log.hpp"

extern char** environ;

namespace kest {

namespace {

using Clock = std::chrono::steady_clock;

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

// The children being waited for. A child stays listed until it has ended and before it is
// reaped, so its pid cannot be reused while a stop may still signal it.
struct RunningChildren {
    std::mutex mutex;
    std::vector<pid_t> pids;
    bool stopped = false;
};

RunningChildren& running_children() {
    static RunningChildren children;
    return children;
}

// A descriptor that becomes readable when the child ends, or -1 where the kernel has none.
int open_child_descriptor(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

bool has_ended(pid_t pid) {
    siginfo_t info{};
    // WNOWAIT: look without reaping, so the pid stays ours until the child is unlisted.
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

// Waits until the child ends or the deadline passes; true when it ended.
bool wait_until_ended(pid_t pid, Clock::time_point deadline) {
    const int descriptor = open_child_descriptor(pid);
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        if (descriptor >= 0) {
            pollfd entry{descriptor, POLLIN, 0};
            const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
            if (ready < 0 && errno != EINTR) break;
            ended = ready > 0;
        } else {
            ended = has_ended(pid);
            if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
        }
    }
    if (descriptor >= 0) ::close(descriptor);
    return ended || has_ended(pid);
}

}  // namespace

int run_process(const std::filesystem::path& program, const std::vector<std::string>& arguments, bool quiet,
                std::chrono::milliseconds time_limit) {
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

    RunningChildren& children = running_children();
    pid_t pid = 0;
    {
        // Started and listed under the lock, so a stop either sees the child or comes first.
        const std::lock_guard lock(children.mutex);
        if (children.stopped) return -1;
        // posix_spawnp searches PATH only for a name without a slash; a path is used as it is.
        if (posix_spawnp(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) != 0) return -1;
        children.pids.push_back(pid);
    }

    // A limit beyond any run must not overflow the clock.
    const auto limit = std::min<std::chrono::milliseconds>(time_limit, std::chrono::hours(24 * 365));
    if (!wait_until_ended(pid, Clock::now() + limit)) {
        ::kill(pid, SIGKILL);
        log_err("[Kest Convert] " + program.filename().string() + " did not finish within " +
                std::to_string(std::chrono::duration_cast<std::chrono::seconds>(time_limit).count()) +
                " s and was stopped");
    }
    {
        const std::lock_guard lock(children.mutex);
        children.pids.erase(std::find(children.pids.begin(), children.pids.end(), pid));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

void stop_child_processes() {
    RunningChildren& children = running_children();
    const std::lock_guard lock(children.mutex);
    children.stopped = true;
    for (const pid_t pid : children.pids) ::kill(pid, SIGKILL);
}

void allow_child_processes() {
    RunningChildren& children = running_children();
    const std::lock_guard lock(children.mutex);
    children.stopped = false;
}

}  // namespace kest
