/*
 * Runs the game-data import screen. The player gathers disc images through a file dialog, picks an
 * audio compression and starts the importer on a background task. State moves from Sources to
 * Importing, then to Previews or Complete on success, or to Error, from which cancelling returns
 * to Sources. Each update polls the dialog and the import future without blocking. Progress passes
 * through a mutex-guarded ImportWorkerState that the task and progress() share. Leaving goes to
 * the screen chosen by origin_.
 */
#include "modules/import_module.hpp"

#include "core/language.hpp"
#include "core/localize.hpp"
#include "core/log.hpp"
#include "core/settings.hpp"
#include "core/text.hpp"
#include "gamedata/album_flow.hpp"
#include "gamedata/stage_list.hpp"
#include "host/app.hpp"
#include "modules/import_text_cache.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_preview_images.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <set>
#include <utility>

namespace kest::modules {

namespace {

// Layout on the 1280 x 720 canvas that update fits to the window. The list shows five rows 38
// units apart, starting 8 units below list_rect's top.
constexpr int visible_rows = 5;
constexpr float list_row_pitch = 38.0f;
constexpr Rect list_rect{220.0f, 246.0f, 840.0f, 224.0f};
constexpr Rect add_rect{220.0f, 516.0f, 156.0f, 40.0f};
constexpr Rect remove_rect{390.0f, 516.0f, 156.0f, 40.0f};
constexpr Rect flac_rect{660.0f, 516.0f, 160.0f, 40.0f};
constexpr Rect opus_rect{832.0f, 516.0f, 160.0f, 40.0f};
constexpr Rect confirm_rect{660.0f, 564.0f, 160.0f, 44.0f};
constexpr Rect cancel_rect{832.0f, 564.0f, 160.0f, 44.0f};
constexpr Rect panel_button_rect{541.0f, 520.0f, 198.0f, 50.0f};

// A failed save is only logged; the screen carries on.
void save_settings_or_log(App& app) {
    std::string error;
    if (!save_settings(app.settings, settings_file_path(app.root), &error)) {
        log_err("Could not save settings: " + error);
    }
}

}  // namespace

ImportScreenServices default_import_screen_services() {
    ImportScreenServices services;
    // Each copy of the services shares the one preview maker held by the shared_ptr.
    services.run_import = [](const std::vector<std::filesystem::path>& discs, const std::filesystem::path& output_root,
                             convert::AudioCompression compression,
                             const gamedata::RuntimeImportProgressCallback& progress, std::stop_token stop) {
        return gamedata::RuntimeImporter::import_sources(discs, output_root, compression, progress, std::move(stop));
    };
    services.preview_key = make_stage_preview_key;
    // One maker for the screen's whole run, so the 3D stage's shaders are built once.
    services.make_preview = [maker = std::make_shared<StagePreviewMaker>()](
                                App& app, Renderer& renderer, const gamedata::PlayableStageEntry& entry) {
        return maker->step(app, renderer, entry);
    };
    return services;
}

// Copies under the lock, so the screen never reads progress the worker is halfway through writing.
gamedata::RuntimeImportProgress ImportModule::ImportWorkerState::snapshot() {
    const std::lock_guard lock(mutex);
    return progress;
}

// A nonzero quit_on_cancel makes cancelling from Sources end the app instead of leaving.
ImportModule::ImportModule(int origin, int quit_on_cancel, ImportScreenServices services)
    : origin_(origin), quit_on_cancel_(quit_on_cancel != 0), services_(std::move(services)) {}

ImportModule::~ImportModule() {
    // The future of an asynchronous task waits in its destructor; the stop request first makes
    // that wait short (running FFmpeg children are ended, no further job starts).
    if (import_future_.valid()) {
        stop_.request_stop();
        import_future_.wait();
    }
}

void destroy_import_module(ImportModule* module) { delete module; }

// Before any import, the progress is default-constructed.
gamedata::RuntimeImportProgress ImportModule::progress() const {
    return worker_ ? worker_->snapshot() : gamedata::RuntimeImportProgress{};
}

void ImportModule::on_enter(App& app) {
    elapsed_ = 0.0;
    state_ = Sources;
    message_.clear();
    warning_count_ = 0;
    clear_report();
    preview_index_ = 0;
    preview_failures_ = 0;
    previews_.clear();
    // Any stored value other than 1 becomes 0, the value the flac button sets.
    compression_ = app.settings.audio_import_compression == 1 ? 1 : 0;

    background_.load(app, nullptr);
    background_.base_color = {0.98f, 0.73f, 0.82f};
    background_.fill_color = {1.0f, 0.91f, 0.64f};
    background_.line_color = {1.0f, 0.98f, 0.86f};

    text_cache_ = std::make_unique<ImportTextCache>();
    // The title text is only built when the fonts loaded.
    if (text_cache_->load_fonts(app)) build_import_title_text(app);
}

// Stores and saves the compression choice, then frees the title and polka-dot textures by name.
void ImportModule::on_exit(App& app) {
    app.settings.audio_import_compression = compression_;
    save_settings_or_log(app);
    app.textures.release(app.textures.find_handle(import_title_texture_name()));
    app.textures.release(app.textures.find_handle(import_polka_dot_texture_name));
    if (text_cache_) text_cache_->release(app);
    text_cache_.reset();
    background_.release();
}

void ImportModule::handle_event(App& app, const SDL_Event& event) {
    // Key repeats are ignored, so holding the remove key deletes one source, not several.
    if (state_ != Sources || event.type != SDL_EVENT_KEY_DOWN || event.key.repeat) return;
    if (event.key.key == add_source_key) open_source_dialog(app);
    if (event.key.key == remove_source_key) remove_selected_source();
}

void ImportModule::open_source_dialog(App& app) {
    // Only one dialog at a time, only while choosing sources, and none without a dialog service.
    if (file_dialog_ || state_ != Sources || !app.file_dialogs) return;
    FileDialogOptions options;
    options.filters = {{ui::localize("@ui.import.disc_filter"), "iso"}, {ui::localize("@ui.all_files"), "*"}};
    options.allow_many = true;
    file_dialog_ = app.file_dialogs->show_open(app.window.get(), options);
}

void ImportModule::poll_file_dialog() {
    if (!file_dialog_) return;
    std::optional<FileDialogAnswer> answer = file_dialog_->poll();
    if (!answer) return;
    // An answer arrives once; the dialog is dropped so a new one can open.
    file_dialog_.reset();
    if (answer->failed) {
        const std::string text = file_dialog_failure_text(answer->error);
        std::string line = text;
        // The log gets one line, while message_ keeps its breaks, which import_error_lines
        // honours.
        std::replace(line.begin(), line.end(), '\n', ' ');
        log_err("[Kest Import] " + line);
        // A dialog left open when the import started answers into it: the import keeps its
        // panel, and its result its place, while the failure stays in the log.
        if (state_ != Sources) return;
        message_ = text;
        clear_report();
        state_ = Error;
        return;
    }
    for (const std::string& chosen : answer->paths) {
        // Paths are normalized so a disc picked twice selects its existing entry instead of
        // duplicating it. The selection ends on the last path chosen.
        const std::filesystem::path path = path_from_utf8(chosen).lexically_normal();
        if (path.empty()) continue;
        const auto existing = std::find(sources_.begin(), sources_.end(), path);
        if (existing != sources_.end()) {
            selected_source_ = static_cast<std::int32_t>(existing - sources_.begin());
        } else {
            sources_.push_back(path);
            selected_source_ = static_cast<std::int32_t>(sources_.size() - 1);
        }
    }
}

void ImportModule::remove_selected_source() {
    if (selected_source_ < 0 || selected_source_ >= static_cast<std::int32_t>(sources_.size())) return;
    sources_.erase(sources_.begin() + selected_source_);
    // The selection stays at the same index or moves to the new last entry. With three sources,
    // removing index 2 selects 1. Removing the only source gives -1.
    selected_source_ =
        sources_.empty() ? -1 : std::min(selected_source_, static_cast<std::int32_t>(sources_.size()) - 1);
}

void ImportModule::start_import(App& app) {
    // A valid future means the previous import has not been collected yet.
    if (state_ != Sources || sources_.empty() || import_future_.valid()) return;
    // The task gets its own copy of the list, so the screen can keep editing sources_.
    std::vector<std::filesystem::path> discs = sources_;
    const std::filesystem::path output_root = app.root;
    app.settings.audio_import_compression = compression_;
    save_settings_or_log(app);

    // Fresh state and a fresh stop source for each import, so an earlier stop request cannot end
    // this one. The lambda holds its own shared_ptr, keeping the state alive while it writes.
    worker_ = std::make_shared<ImportWorkerState>();
    state_ = Importing;
    message_.clear();
    warning_count_ = 0;
    clear_report();
    stop_ = std::stop_source();

    const auto compression = static_cast<convert::AudioCompression>(compression_);
    import_future_ = std::async(
        std::launch::async, [run = services_.run_import, discs = std::move(discs), output_root, compression,
                             worker = worker_, stop = stop_.get_token()]() -> gamedata::RuntimeImportResult {
            const auto report = [worker](const gamedata::RuntimeImportProgress& progress) {
                const std::lock_guard lock(worker->mutex);
                worker->progress = progress;
            };
            // Whatever escapes the importer becomes a failed result, so the screen shows it
            // instead of the exception reaching the frame loop through get().
            try {
                return run(discs, output_root, compression, report, stop);
            } catch (const std::exception& e) {
                // Its text may name a disc file: one line, whatever bytes the name holds.
                gamedata::RuntimeImportResult failed;
                failed.message = printable_text(e.what());
                return failed;
            } catch (...) {
                return gamedata::RuntimeImportResult{};
            }
        });
}

void ImportModule::update(App& app, double dt) {
    elapsed_ += dt;
    poll_file_dialog();

    // Waiting zero seconds never blocks the frame. get() invalidates the future, which lets
    // start_import run again.
    if (state_ == Importing && import_future_.valid() &&
        import_future_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        finish_import(app, import_future_.get());
    }
    // Previews end once the index passes the list.
    if (state_ == Previews && preview_index_ >= previews_.size()) state_ = Complete;

    const VirtualCanvas canvas = fit_virtual_canvas(app.renderer, 1280.0f, 720.0f);
    scale_ = canvas.scale;
    offset_x_ = canvas.offset_x;
    offset_y_ = canvas.offset_y;
    window_height_ = static_cast<float>(std::max(app.renderer.height(), 1));
    mouse_x_ = app.input.mouse_x;
    mouse_y_ = app.input.mouse_y;

    const Input& input = app.input;
    const bool clicked = input.left_clicked;
    // A click frame is never also read as Confirm.
    const bool confirm = !clicked && input.is_pressed(InputId::Confirm);
    const bool cancel = input.is_pressed(InputId::Cancel);
    // Mouse to canvas units. For example, with offset_x 0 and scale 1.5, a mouse x of 450 maps to
    // 300.
    const float x = (input.mouse_x - offset_x_) / scale_;
    const float y = (input.mouse_y - offset_y_) / scale_;

    switch (state_) {
    case Sources:
        handle_sources_input(app, confirm, cancel, clicked, x, y);
        break;
    case Complete:
        scroll_report(input);
        if (confirm || cancel || (clicked && contains(panel_button_rect, x, y))) leave(app);
        break;
    case Error:
        scroll_report(input);
        if (confirm || cancel || (clicked && contains(panel_button_rect, x, y))) cancel_action(app);
        break;
    default:
        break;
    }
}

void ImportModule::handle_sources_input(App& app, bool confirm, bool cancel, bool clicked, float x, float y) {
    const Input& input = app.input;
    const auto count = static_cast<std::int32_t>(sources_.size());
    // Moves are clamped to 0..count - 1, so pressing down from -1 selects 0.
    if (count > 0 && input.is_pressed(InputId::MenuUp)) selected_source_ = std::max(selected_source_ - 1, 0);
    if (count > 0 && input.is_pressed(InputId::MenuDown)) selected_source_ = std::min(selected_source_ + 1, count - 1);
    if (input.is_pressed(InputId::MenuLeft)) compression_ = 0;
    if (input.is_pressed(InputId::MenuRight)) compression_ = 1;

    bool started = false;
    if (confirm && count > 0) {
        start_import(app);
        started = state_ == Importing;
    }
    // A Cancel arriving on the frame the import starts is ignored.
    if (cancel && !started) {
        cancel_action(app);
        return;
    }
    if (!clicked) return;
    if (contains(list_rect, x, y)) {
        // For example, y = 300 gives (300 - 254) / 38 = 1.2, which is row 1. Truncation toward
        // zero also counts the 8 units above the first row as row 0.
        const auto row = static_cast<std::int32_t>((y - list_rect.y - 8.0f) / list_row_pitch);
        if (row < 0 || row >= visible_rows) return;
        const std::int32_t index = first_visible_row() + row;
        if (index < count) selected_source_ = index;
    } else if (contains(add_rect, x, y)) {
        open_source_dialog(app);
    } else if (contains(remove_rect, x, y)) {
        remove_selected_source();
    } else if (contains(flac_rect, x, y)) {
        compression_ = 0;
    } else if (contains(opus_rect, x, y)) {
        compression_ = 1;
    } else if (contains(confirm_rect, x, y)) {
        start_import(app);
    } else if (contains(cancel_rect, x, y)) {
        cancel_action(app);
    }
}

void ImportModule::scroll_report(const Input& input) {
    // The first shown line stops where the last import_report_rows lines fill the view; with fewer
    // lines it stays 0.
    const std::size_t last_first =
        report_lines_.size() > import_report_rows ? report_lines_.size() - import_report_rows : 0;
    if (input.is_pressed(InputId::MenuUp) && report_first_ > 0) --report_first_;
    if (input.is_pressed(InputId::MenuDown) && report_first_ < last_first) ++report_first_;
}

void ImportModule::clear_report() {
    report_lines_.clear();
    report_kept_ = 0;
    report_first_ = 0;
}

std::int32_t ImportModule::first_visible_row() const {
    // Keeps the selection on the bottom visible row. For example, selecting 7 shows rows 3 to 7.
    return selected_source_ < visible_rows ? 0 : selected_source_ - (visible_rows - 1);
}

void ImportModule::cancel_action(App& app) {
    // An import cannot be cancelled from the screen; only the destructor requests a stop.
    if (state_ == Importing) return;
    if (state_ == Error) {
        // The report belongs to the failure just shown; kept, it would show again under the
        // next error, a failed disc dialog's for one.
        state_ = Sources;
        message_.clear();
        clear_report();
        return;
    }
    if (quit_on_cancel_) {
        app.running = false;
    } else {
        leave(app);
    }
}

// The report lists places kept from before, each prefixed, then the warnings. report_kept_ counts
// how many leading lines are the kept ones.
void ImportModule::finish_import(App& app, gamedata::RuntimeImportResult result) {
    warning_count_ = result.warnings.size();
    clear_report();
    for (const std::string& place : result.kept) report_lines_.push_back(ui::localize("@ui.import.kept_from_before") + place);
    report_kept_ = result.kept.size();
    report_lines_.insert(report_lines_.end(), result.warnings.begin(), result.warnings.end());
    if (!result.ok) {
        message_ = result.message.empty() ? ui::localize("@ui.the_game_data_import_failed") : result.message;
        state_ = Error;
        return;
    }
    // The new data is reopened in the current language; failing that, or finding no manifest
    // directory, shows an error.
    if (!app.game_data.open(app.root, static_cast<gamedata::GameLanguage>(app.settings.language))) {
        message_ = "The import completed, but Kest could not reload GAME_DATA.";
        state_ = Error;
        return;
    }
    if (app.game_data.manifest_dir().empty()) {
        message_ = "The import completed, but Kest could not find the canonical runtime.";
        state_ = Error;
        return;
    }
    // Language directories, chart style and language are taken from the freshly opened data.
    app.game_data.extra_dirs = ui::language_state().language_dirs;
    app.settings.chart_style = app.game_data.default_platform(app.settings.chart_style);
    app.settings.language = static_cast<int>(app.game_data.language);
    app.print_runtime_report();

    // Every chart of a damaged disc copy can fail while the import as a whole succeeds; the
    // player would be told the game is ready and then find nothing to play.
    if (!collect_previews(app)) {
        message_ = "The import completed, but GAME_DATA holds no playable stage.";
        log_err("[Kest Import] " + message_);
        state_ = Error;
        return;
    }
    preview_index_ = 0;
    preview_failures_ = 0;
    // With playable stages but nothing to preview, the screen goes straight to Complete.
    state_ = previews_.empty() ? Complete : Previews;
}

// Scans platforms 0 and 1. An entry without a sequence or model directory still counts as playable
// but gets no preview. Entries whose preview key was already seen are dropped. A platform whose
// list throws is logged, and the other is still tried.
bool ImportModule::collect_previews(App& app) {
    previews_.clear();
    bool playable = false;
    std::set<std::string> keys;
    for (int platform = 0; platform <= 1; ++platform) {
        try {
            std::vector<gamedata::PlayableStageEntry> entries =
                gamedata::build_playable_stage_list(app.game_data, platform);
            playable = playable || !entries.empty();
            for (gamedata::PlayableStageEntry& entry : entries) {
                if (!entry.sequence_exists || entry.model_dir.empty()) continue;
                if (!keys.insert(services_.preview_key(entry)).second) continue;
                previews_.push_back(std::move(entry));
            }
        } catch (const std::exception& e) {
            log_err(std::string("Stage preview catalog unavailable: ") + e.what());
        }
    }
    return playable;
}

void ImportModule::leave(App& app) {
    if (origin_ == options_screen) {
        app.pending_module = make_options_screen(nullptr, 1);
        return;
    }
    if (origin_ == stage_select) {
        app.pending_module = make_stage_select_screen(1, 0);
        return;
    }
    // After a first run with movies on, an opening movie page is shown if the first album page
    // resolves to one; otherwise the main menu follows.
    if (origin_ == first_run && app.settings.play_movies) {
        try {
            if (const auto page = gamedata::first_album_module(app.game_data)) {
                const gamedata::ModuleAction action =
                    gamedata::resolve_album_module(app.game_data, *page, app.settings.chart_style, true);
                if (action.kind == gamedata::ModuleAction::movie_kind) {
                    ScreenRequest request;
                    request.kind = ScreenRequest::Kind::movie;
                    request.movie_page = action.module_id;
                    request.movie_path = action.movie;
                    app.pending_module = make_screen(request);
                    return;
                }
            }
        } catch (const std::exception&) {
            // No opening movie: the main menu follows.
        }
    }
    app.pending_module = make_main_menu_screen(nullptr);
}

std::string file_dialog_failure_text(const std::string& platform_error) {
    // SDL's own text names a hint a player cannot act on; what to install comes first, and
    // SDL's text follows on a line of its own for whoever reports the fault.
    std::string text = std::string(ui::localize("@ui.the_iso_file_dialog_failed")) + " " +
                       ui::localize("@ui.import.file_dialog_needs");
    if (!platform_error.empty()) text += "\n" + printable_text(platform_error);
    return text;
}

// Wraps each line of the message to width bytes, breaking at the last space within width. For
// example, width 10 turns "hello brave world" into "hello", "brave", "world". After max_lines, the
// rest is dropped and the last line ends in "...".
std::vector<std::string> import_error_lines(const std::string& message, std::size_t width, std::size_t max_lines) {
    std::vector<std::string> lines;
    bool left_out = false;
    auto character_start = [](const std::string& text, std::size_t i) {
        while (i > 0 && i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
        return i;
    };
    std::size_t start = 0;
    // An empty message gives no lines, and a trailing '\n' adds none.
    while (start <= message.size()) {
        std::size_t end = message.find('\n', start);
        if (end == std::string::npos) end = message.size();
        // The message's own line breaks stay; within a line, whatever came from a disc or the
        // platform shows as printable text, so it can neither add a line nor reach the text
        // renderer as a control or a broken character.
        std::string rest = printable_text(std::string_view(message).substr(start, end - start));
        while (!rest.empty()) {
            if (lines.size() == max_lines) {
                left_out = true;
                break;
            }
            if (rest.size() <= width) {
                lines.push_back(rest);
                break;
            }
            std::size_t cut = rest.rfind(' ', width);
            std::size_t next = cut == std::string::npos ? 0 : cut + 1;
            // Without a usable space, the cut is hard at width, moved back to a character's first
            // byte. It is at least 1 byte, so every pass shortens rest.
            if (cut == std::string::npos || cut == 0) {
                cut = std::max<std::size_t>(character_start(rest, width), 1);
                next = cut;
            }
            lines.push_back(rest.substr(0, cut));
            rest.erase(0, next);
        }
        if (left_out) break;
        start = end + 1;
    }
    if (left_out && !lines.empty()) {
        std::string& last = lines.back();
        // The last line is trimmed so that "..." fits within width.
        if (last.size() + 3 > width) last.erase(character_start(last, width > 3 ? width - 3 : 0));
        last += "...";
    }
    return lines;
}

// Keeps the start. For example, limit 10 on 15 bytes keeps 7 bytes and adds "...".
std::string import_report_text(const std::string& text, std::size_t limit) {
    std::string shown = printable_text(text);
    if (shown.size() <= limit) return shown;
    // Room for "..." within the limit, cut at a character boundary.
    std::size_t cut = limit < 3 ? 0 : limit - 3;
    while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80) --cut;
    shown.erase(cut);
    return shown + "...";
}

// Keeps the end, for example of a path. With limit 10, it shows "..." and the last 7 bytes, or
// fewer if that start falls inside a character.
std::string import_display_text(const std::string& text, std::size_t limit) {
    std::string shown = printable_text(text);
    if (shown.size() <= limit) return shown;
    const std::size_t keep = limit < 3 ? 0 : limit - 3;
    std::size_t start = shown.size() - keep;
    // Never start inside a UTF-8 sequence: a cut character would show as a replacement glyph.
    while (start < shown.size() && (static_cast<unsigned char>(shown[start]) & 0xC0) == 0x80) ++start;
    return "..." + shown.substr(start);
}

}  // namespace kest::modules
