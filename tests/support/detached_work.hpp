#pragma once
// Work that may never return, such as a read of a file that never ends, run so that a test can
// wait for it with a bound and fail instead of stalling the whole run.

#include <future>
#include <memory>
#include <thread>
#include <utility>

namespace kest::test {

// Starts `work` on a detached thread and returns what tells when it has returned. After a
// failed wait the thread is left behind, so `work` should own what it touches (capture by
// value or through shared pointers) when it may outlive the test.
template <typename Work>
std::future<void> start_detached(Work work) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return finished;
}

}  // namespace kest::test
