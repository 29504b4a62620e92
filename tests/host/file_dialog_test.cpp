/*
 * Tests FileDialogState and the two callback helpers that carry a file dialog's answer back to it.
 * A request from make_file_dialog_request holds a shared reference to the state.
 * deliver_file_dialog_answer records chosen paths, a cancel, or a failure with SDL's current error
 * text, and it is expected to free the request when done. poll gives nothing until an answer
 * arrives, then the first answer on every later call.
 */
#include "host/file_dialog.hpp"

#include <gtest/gtest.h>

#include <SDL3/SDL_error.h>

#include <thread>

namespace kest {
namespace {

TEST(FileDialogState, FirstAnswerWinsAndPollRepeatsIt) {
    FileDialogState state;
    EXPECT_FALSE(state.poll().has_value());
    state.answer({false, {"/a.iso", "/b.iso"}, {}});
    // This later failure is dropped, so the state keeps the first answer it was given.
    state.answer({true, {}, "late"});
    const auto answer = state.poll();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->failed);
    EXPECT_EQ(answer->paths, (std::vector<std::string>{"/a.iso", "/b.iso"}));
    EXPECT_EQ(state.poll()->paths.size(), 2u);
}

// SDL may call back on a thread of its own.
TEST(FileDialogCallback, ChosenFilesFromAnotherThreadReachTheRecord) {
    auto state = std::make_shared<FileDialogState>();
    void* request = make_file_dialog_request(state, {{{"Disc images", "iso"}}, "", true});
    std::thread dialog([request] {
        const char* files[] = {"/discs/Strum \xc3\xa9.iso", "/discs/b.iso", nullptr};
        // Filter index 0 and a null-terminated list; the thread is joined before polling, so the
        // record must already hold the answer.
        deliver_file_dialog_answer(request, files, 0);
    });
    dialog.join();
    const auto answer = state->poll();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(answer->failed);
    EXPECT_EQ(answer->paths, (std::vector<std::string>{"/discs/Strum \xc3\xa9.iso", "/discs/b.iso"}));
    EXPECT_EQ(state.use_count(), 1) << "the callback frees its call record";
}

TEST(FileDialogCallback, CancelAndErrorAreTold) {
    auto cancelled = std::make_shared<FileDialogState>();
    const char* none[] = {nullptr};
    // An empty, null-terminated list counts as a cancel: no paths and no failure.
    deliver_file_dialog_answer(make_file_dialog_request(cancelled, {}), none, -1);
    ASSERT_TRUE(cancelled->poll().has_value());
    EXPECT_FALSE(cancelled->poll()->failed);
    EXPECT_TRUE(cancelled->poll()->paths.empty());

    auto failed = std::make_shared<FileDialogState>();
    SDL_SetError("No dialog portal");
    // A null list means failure, and the error text is whatever SDL_SetError last stored.
    deliver_file_dialog_answer(make_file_dialog_request(failed, {}), nullptr, -1);
    ASSERT_TRUE(failed->poll().has_value());
    EXPECT_TRUE(failed->poll()->failed);
    EXPECT_EQ(failed->poll()->error, "No dialog portal");
}

TEST(FileDialogCallback, AnAbandonedRequestLetsItsRecordGo) {
    auto state = std::make_shared<FileDialogState>();
    // Destroying a request that was never answered must drop its reference without recording any
    // answer.
    modules::destroy_file_dialog_request(make_file_dialog_request(state, {{{"All files", "*"}}, "/home", false}));
    EXPECT_EQ(state.use_count(), 1);
    EXPECT_FALSE(state->poll().has_value());
}

}  // namespace
}  // namespace kest
