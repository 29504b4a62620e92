/*
 * Implements the dialog interface with SDL. Each show call makes a shared answer record and a
 * heap-allocated `DialogCall` holding it along with copies of the filters. The call goes to SDL as
 * user data, and the record is returned at once. SDL's callback turns the file list into an
 * answer, stores it in the record under its mutex and deletes the `DialogCall`. The screen then
 * finds the answer by polling its record.
 */
#include "host/file_dialog.hpp"

#include <SDL3/SDL_dialog.h>
#include <SDL3/SDL_error.h>

#include <utility>

namespace kest {

namespace {

// Everything one SDL dialog needs until its callback: SDL keeps pointers to the filter texts
// and reads them while the dialog is open, so they live here rather than in the caller's frame.
struct DialogCall {
    std::shared_ptr<FileDialogState> state;
    std::vector<FileDialogFilter> filter_texts;
    std::vector<SDL_DialogFileFilter> filters;
    std::string default_location;

    // The `filters` entries point into the strings of `filter_texts`, so `filter_texts` must stay
    // unchanged while the call record lives.
    DialogCall(std::shared_ptr<FileDialogState> answer_state, const FileDialogOptions& options)
        : state(std::move(answer_state)), filter_texts(options.filters), default_location(options.default_location) {
        filters.reserve(filter_texts.size());
        for (const FileDialogFilter& filter : filter_texts) {
            filters.push_back(SDL_DialogFileFilter{filter.name.c_str(), filter.pattern.c_str()});
        }
    }
    // SDL gets null instead of an empty array when there are no filters, and null as the location
    // when none is set, so the platform chooses.
    const SDL_DialogFileFilter* filter_data() const { return filters.empty() ? nullptr : filters.data(); }
    int filter_count() const { return static_cast<int>(filters.size()); }
    const char* location() const { return default_location.empty() ? nullptr : default_location.c_str(); }
};

class SdlFileDialogs final : public FileDialogs {
public:
    std::shared_ptr<FileDialogState> show_open(SDL_Window* parent, const FileDialogOptions& options) override {
        auto state = std::make_shared<FileDialogState>();
        auto* call = static_cast<DialogCall*>(make_file_dialog_request(state, options));
        SDL_ShowOpenFileDialog(deliver_file_dialog_answer, call, parent, call->filter_data(), call->filter_count(),
                               call->location(), options.allow_many);
        return state;
    }

    std::shared_ptr<FileDialogState> show_save(SDL_Window* parent, const FileDialogOptions& options) override {
        auto state = std::make_shared<FileDialogState>();
        auto* call = static_cast<DialogCall*>(make_file_dialog_request(state, options));
        SDL_ShowSaveFileDialog(deliver_file_dialog_answer, call, parent, call->filter_data(), call->filter_count(),
                               call->location());
        return state;
    }
};

}  // namespace

void FileDialogState::answer(FileDialogAnswer given) {
    const std::lock_guard lock(mutex);
    // The first answer wins. `done` is set last, so once it is true the fields never change again.
    if (done) return;
    failed = given.failed;
    paths = std::move(given.paths);
    error = std::move(given.error);
    done = true;
}

std::optional<FileDialogAnswer> FileDialogState::poll() {
    const std::lock_guard lock(mutex);
    if (!done) return std::nullopt;
    // Polling returns a copy, so repeated polls give the same answer and the record keeps it.
    return FileDialogAnswer{failed, paths, error};
}

void* make_file_dialog_request(std::shared_ptr<FileDialogState> state, const FileDialogOptions& options) {
    return new DialogCall(std::move(state), options);
}

std::unique_ptr<FileDialogs> make_sdl_file_dialogs() { return std::make_unique<SdlFileDialogs>(); }

void SDLCALL deliver_file_dialog_answer(void* user_data, const char* const* files, int) {
    if (user_data == nullptr) return;
    FileDialogAnswer answer;
    if (files == nullptr) {
        answer.failed = true;
        answer.error = SDL_GetError();
    } else {
        // The list ends at a null entry. Each path is copied into a string while still inside the
        // callback.
        for (const char* const* file = files; *file != nullptr; ++file) answer.paths.emplace_back(*file);
    }
    // The answer is stored before the call record is freed. The screen's shared handle keeps the
    // answer record alive after the delete.
    static_cast<DialogCall*>(user_data)->state->answer(std::move(answer));
    modules::destroy_file_dialog_request(user_data);
}

}  // namespace kest

namespace kest::modules {

void destroy_file_dialog_request(void* user_data) { delete static_cast<DialogCall*>(user_data); }

}  // namespace kest::modules
