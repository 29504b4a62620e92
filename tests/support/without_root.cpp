/*
 * Forks a child that drops to uid and gid 65534 when it runs as root, runs the test body there,
 * and reports success through the child's exit status.
 */
#include "support/without_root.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kest::test {

namespace {

constexpr uid_t nobody = 65534;

bool drop_root() {
    if (geteuid() != 0) return true;
    // Groups and gid are dropped first, because once setuid gives up root those calls would be
    // refused.
    return setgroups(0, nullptr) == 0 && setgid(nobody) == 0 && setuid(nobody) == 0;
}

}  // namespace

bool run_without_root(const std::function<void()>& body) {
    // Flushed before fork so that buffered output isn't written twice.
    std::fflush(stdout);
    std::fflush(stderr);
    const pid_t child = fork();
    if (child < 0) {
        ADD_FAILURE() << "fork failed";
        return false;
    }
    if (child == 0) {
        if (!drop_root()) {
            std::fprintf(stderr, "could not drop root privileges\n");
            std::fflush(stderr);
            _exit(2);
        }
        body();
        std::fflush(stdout);
        std::fflush(stderr);
        // _exit: the child must not run the test program's exit handlers a second time.
        _exit(testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    // Retries on EINTR; any other error counts as failure.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace kest::test
