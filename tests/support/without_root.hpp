#pragma once
// Read-only folders only stop a process that lacks root's power to ignore permissions, and
// the tests may well run as root. This runs a test body in a forked child that has dropped to
// the "nobody" user when needed, so a read-only folder really refuses writes there.

#include <functional>

namespace kest::test {

// Runs `body` in a child process without root's privileges. The body uses the usual
// EXPECT/ASSERT macros; a failure is printed by the child. True when the body ran to its end
// without a failure. Files the body needs must be readable (and their folders searchable)
// by everyone.
bool run_without_root(const std::function<void()>& body);

}  // namespace kest::test
