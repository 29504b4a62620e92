#pragma once
// The import screen: the player lists disc images (an open-file dialog, or Insert and Delete),
// picks FLAC or Opus for the converted audio and starts the import, which runs on its own task
// while the screen shows its progress. After a successful import the screen reopens the game
// data, makes one stage preview image per frame, shows a completion panel and leaves to where
// it came from. A failed import, or one that left no stage to play, shows an error panel and
// goes back to the unchanged list. Both panels list what stayed from an earlier import and
// every warning, when there are any.
//
// Laid out on a 1280 x 720 canvas fitted into the window. The screen owns its text textures
// (ImportTextCache); the dialog's answer and the task's progress are locked records shared with
// the other threads. Closing the program during an import asks the import to stop and waits
// for it (a stopped import leaves the previous data in place).

#include <SDL3/SDL_keycode.h>

#include "core/color.hpp"
#include "core/rect.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "host/file_dialog.hpp"
#include "host/kest_module.hpp"
#include "import/runtime_importer.hpp"
#include "modules/title_background.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace kest {
class Input;
}  // namespace kest

namespace kest::modules {

class ImportTextCache;

// What the screen calls outside itself, so tests can run a fake import or count previews.
struct ImportScreenServices {
    using ImportRunner = std::function<gamedata::RuntimeImportResult(
        const std::vector<std::filesystem::path>& discs, const std::filesystem::path& output_root,
        convert::AudioCompression compression, const gamedata::RuntimeImportProgressCallback& progress,
        std::stop_token stop)>;
    using PreviewKey = std::function<std::string(const gamedata::PlayableStageEntry&)>;
    // Called once per frame with the same entry until it answers; nullopt means "not done yet".
    using PreviewMaker = std::function<std::optional<bool>(App&, Renderer&, const gamedata::PlayableStageEntry&)>;

    ImportRunner run_import;    // the runtime importer
    PreviewKey preview_key;     // entries with one key share one preview
    PreviewMaker make_preview;  // true when the entry's preview image exists afterwards
};

// The importer and the stage-preview renderer of the program.
ImportScreenServices default_import_screen_services();

class ImportModule : public KestModule {
public:
    enum State : std::int32_t { Sources = 0, Importing = 1, Previews = 2, Complete = 3, Error = 4 };
    enum Origin : std::int32_t { first_run = 0, command_line = 1, options_screen = 2, stage_select = 3 };

    using FileDialogState = kest::FileDialogState;

    // The import's progress as the task last reported it.
    struct ImportWorkerState {
        std::mutex mutex;
        gamedata::RuntimeImportProgress progress;

        gamedata::RuntimeImportProgress snapshot();
    };

    ImportModule(int origin, int quit_on_cancel, ImportScreenServices services = default_import_screen_services());
    // Asks a running import to stop, then waits for it.
    ~ImportModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void handle_event(App& app, const SDL_Event& event) override;
    void update(App& app, double dt) override;
    void render(App& app, Renderer& renderer) override;

    void open_source_dialog(App& app);
    void poll_file_dialog();
    void remove_selected_source();
    void start_import(App& app);
    void leave(App& app);

    State state() const { return state_; }
    const std::vector<std::filesystem::path>& sources() const { return sources_; }
    std::int32_t selected_source() const { return selected_source_; }
    std::int32_t compression() const { return compression_; }
    const std::string& message() const { return message_; }
    std::uint64_t warning_count() const { return warning_count_; }
    // The list of the completion and error panels: what the last import kept from an earlier
    // one, then its warnings, each naming its file; and the first line shown.
    const std::vector<std::string>& report_lines() const { return report_lines_; }
    std::size_t report_first() const { return report_first_; }
    const std::vector<gamedata::PlayableStageEntry>& previews() const { return previews_; }
    std::uint64_t preview_index() const { return preview_index_; }
    std::uint64_t preview_failures() const { return preview_failures_; }
    bool dialog_pending() const { return file_dialog_ != nullptr; }
    // The latest progress of the running import (all zero without one).
    gamedata::RuntimeImportProgress progress() const;
    const ImportTextCache* text_cache() const { return text_cache_.get(); }

private:
    void cancel_action(App& app);
    void finish_import(App& app, gamedata::RuntimeImportResult result);
    // Fills `previews_`; false when neither platform lists a stage to play.
    bool collect_previews(App& app);
    void scroll_report(const Input& input);
    void clear_report();
    void handle_sources_input(App& app, bool confirm, bool cancel, bool clicked, float x, float y);
    std::int32_t first_visible_row() const;

    // Drawing (import_module_drawing.cpp).
    void draw_dot_field(App& app, Renderer& renderer);
    void draw_main_panel(App& app, Renderer& renderer);
    void draw_source_list(App& app, Renderer& renderer);
    void draw_progress(App& app, Renderer& renderer);
    void draw_previews(App& app, Renderer& renderer);
    void draw_complete(App& app, Renderer& renderer);
    void draw_report(App& app, Renderer& renderer);
    void draw_error(App& app, Renderer& renderer);
    void draw_button(App& app, Renderer& renderer, const std::string& key, Rect rect, const std::string& label,
                     bool enabled, bool selected);
    void draw_button_frame(Renderer& renderer, Rect rect, bool enabled, bool selected, bool hovered);
    void draw_panel_button(App& app, Renderer& renderer, const std::string& key, Rect rect, const std::string& label,
                           bool selected, Color label_color);
    // A text of the cache centred at canvas x 640 or left at `left`, with a bitmap fallback.
    void draw_cached_text(App& app, Renderer& renderer, const std::string& key, const std::string& text, bool bold,
                   float cap, float limit, float top, Color color, float left = -1.0f);
    void draw_bitmap_line(Renderer& renderer, const std::string& text, float scale, float y, Color color,
                          float left = -1.0f);
    bool fonts_loaded() const;
    Rect window_rect(Rect canvas) const;

    std::int32_t origin_;
    bool quit_on_cancel_;
    State state_ = Sources;
    TitleBackground background_;
    std::vector<std::filesystem::path> sources_;
    std::int32_t selected_source_ = -1;
    std::int32_t compression_ = 0;
    std::shared_ptr<FileDialogState> file_dialog_;
    std::shared_ptr<ImportWorkerState> worker_;
    std::unique_ptr<ImportTextCache> text_cache_;
    std::stop_source stop_;
    std::future<gamedata::RuntimeImportResult> import_future_;
    std::string message_;
    std::uint64_t warning_count_ = 0;
    std::vector<std::string> report_lines_;
    std::size_t report_kept_ = 0;  // the leading lines of report_lines_ that name kept places
    std::size_t report_first_ = 0;
    std::vector<gamedata::PlayableStageEntry> previews_;
    std::uint64_t preview_index_ = 0;
    std::uint64_t preview_failures_ = 0;
    double elapsed_ = 0.0;
    ImportScreenServices services_;
    // The last fit of the canvas: scale and offsets.
    float scale_ = 1.0f;
    float offset_x_ = 0.0f;
    float offset_y_ = 0.0f;
    float window_height_ = 720.0f;
    float mouse_x_ = -1.0f;
    float mouse_y_ = -1.0f;
};

// The source list's keys: Insert opens the disc-image dialog, Delete removes the selected image.
inline constexpr SDL_Keycode add_source_key = SDLK_INSERT;
inline constexpr SDL_Keycode remove_source_key = SDLK_DELETE;

// The owner of an import screen the options screen or start-up builds.
void destroy_import_module(ImportModule* module);
using ImportModulePtr = std::unique_ptr<ImportModule, decltype(&destroy_import_module)>;

// What the error panel shows when the disc dialog cannot open: what the player can do about
// it, then on a line of its own the platform's text when there is one (as printable_text of
// core/text.hpp gives it, so it stays one line).
std::string file_dialog_failure_text(const std::string& platform_error);

// The title's rectangle in window units from the canvas origin (add the canvas offsets) for a
// canvas scale and the title texture's aspect: cap 54, width limit 920, centred, top 74 at
// the design size; in smaller windows it keeps its design bottom, and with it the design
// distance to the introduction, by growing upward.
Rect import_title_rect(float scale, float aspect);

// The error panel's lines: the lines of `message` (split at line feeds, blank ones left out),
// each made printable (printable_text of core/text.hpp: bytes that are not UTF-8 and control
// characters show as "?") and wrapped at spaces to at most `width` bytes (a longer word is cut
// at a character boundary); at most `max_lines`, the last ending in "..." when text was left out.
std::vector<std::string> import_error_lines(const std::string& message, std::size_t width, std::size_t max_lines);

// The display form of a path or message: printable (as import_report_text), and when longer
// than `limit` bytes "..." followed by its end, cut at a character boundary.
std::string import_display_text(const std::string& text, std::size_t limit);

// Lines of the report list (on the completion and error panels) shown at once.
inline constexpr std::size_t import_report_rows = 7;

// One line of the report list: a warning keeps its start (the file it names), so a
// longer one is cut after `limit` - 3 bytes at a character boundary and ends in "...". Bytes
// that are not UTF-8 (a damaged disc's names) and control characters show as "?".
std::string import_report_text(const std::string& text, std::size_t limit);

}  // namespace kest::modules
