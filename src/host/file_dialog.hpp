#pragma once
// Open and save dialogs for the screens. SDL shows the platform's dialog and calls back on a
// thread of its own choosing (on Linux through a desktop portal or zenity, which a headless
// machine may lack); the answer lands in a locked record that the screen polls from the main
// thread each frame. Screens reach the dialogs through the App's `file_dialogs`, so tests swap
// in their own implementation and answer a request directly.

#include <SDL3/SDL_video.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kest {

struct FileDialogFilter {
    std::string name;     // shown to the player
    std::string pattern;  // extensions separated by ";", or "*"
};

struct FileDialogOptions {
    std::vector<FileDialogFilter> filters;
    std::string default_location;  // UTF-8; empty for the platform's choice
    bool allow_many = false;       // open dialogs only
};

struct FileDialogAnswer {
    bool failed = false;
    std::vector<std::string> paths;  // UTF-8 as the platform gave them; empty when cancelled
    std::string error;               // when failed: the platform's text, possibly empty
};

// One dialog's answer, shared by the dialog's callback (any thread) and the screen (main
// thread). Shared ownership keeps it alive for a callback that comes after the screen left.
struct FileDialogState {
    std::mutex mutex;
    bool done = false;
    bool failed = false;
    std::vector<std::string> paths;
    std::string error;

    // Records the answer; a second answer is ignored.
    void answer(FileDialogAnswer answer);
    // The answer once the dialog is done, else nothing.
    std::optional<FileDialogAnswer> poll();
};

class FileDialogs {
public:
    FileDialogs() = default;
    virtual ~FileDialogs() = default;
    FileDialogs(const FileDialogs&) = delete;
    FileDialogs& operator=(const FileDialogs&) = delete;

    // Shows the dialog over `parent` (may be null) and returns the record its answer will
    // arrive in. Never blocks.
    virtual std::shared_ptr<FileDialogState> show_open(SDL_Window* parent, const FileDialogOptions& options) = 0;
    virtual std::shared_ptr<FileDialogState> show_save(SDL_Window* parent, const FileDialogOptions& options) = 0;
};

// The platform's dialogs through SDL.
std::unique_ptr<FileDialogs> make_sdl_file_dialogs();

// The call record handed to SDL as a dialog's user data: the answer record and copies of the
// filter texts, which SDL reads until its callback.
void* make_file_dialog_request(std::shared_ptr<FileDialogState> state, const FileDialogOptions& options);

// SDL's dialog callback: `user_data` is a call record, which the callback frees after storing
// the answer. A null `files` is an error (SDL_GetError holds the text);
// an empty list is a cancelled dialog.
void SDLCALL deliver_file_dialog_answer(void* user_data, const char* const* files, int filter);

}  // namespace kest

namespace kest::modules {

// Frees the call record of a dialog that SDL never took, so its answer record is let go.
void destroy_file_dialog_request(void* user_data);

}  // namespace kest::modules
