#pragma once
// File dialogs for screen tests: every request is kept, nothing is shown, and the test answers
// a request itself, as the player would by choosing files, cancelling or the platform failing.
//
//     auto& dialogs = kest::test::install_fake_file_dialogs(harness.app);
//     ... the screen opens a dialog ...
//     dialogs.answer_last({"/discs/game.iso"});

#include "host/app.hpp"
#include "host/file_dialog.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kest::test {

class FakeFileDialogs final : public FileDialogs {
public:
    struct Request {
        bool save = false;
        SDL_Window* parent = nullptr;
        FileDialogOptions options;
        std::shared_ptr<FileDialogState> state;
    };

    std::shared_ptr<FileDialogState> show_open(SDL_Window* parent, const FileDialogOptions& options) override {
        return add(false, parent, options);
    }
    std::shared_ptr<FileDialogState> show_save(SDL_Window* parent, const FileDialogOptions& options) override {
        return add(true, parent, options);
    }

    void answer_last(std::vector<std::string> paths) { requests.back().state->answer({false, std::move(paths), {}}); }
    void fail_last(std::string error) { requests.back().state->answer({true, {}, std::move(error)}); }

    std::vector<Request> requests;

private:
    std::shared_ptr<FileDialogState> add(bool save, SDL_Window* parent, const FileDialogOptions& options) {
        requests.push_back({save, parent, options, std::make_shared<FileDialogState>()});
        return requests.back().state;
    }
};

// Replaces the App's dialogs; the returned fake lives as long as the App keeps it.
inline FakeFileDialogs& install_fake_file_dialogs(App& app) {
    auto fake = std::make_unique<FakeFileDialogs>();
    FakeFileDialogs& result = *fake;
    app.file_dialogs = std::move(fake);
    return result;
}

}  // namespace kest::test
