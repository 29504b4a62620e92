/*
 * Builds and navigates the stage list of the select screen. on_enter resets every per-visit field,
 * loads fonts, atlas, song titles, background and audio, then calls rebuild_list, which fetches
 * all_entries for the chart style; filter_list cuts that down to the current tab's entries and
 * restores the tab's remembered cursor. cursor and scroll_top are kept consistent through
 * clamp_scroll or scroll_by after each move. Tab paging and the wheel arrive through handle_event,
 * while update and update_pointer handle menu keys, pointer and confirm. confirm_selection hands
 * off to the practice panel, a movie screen or the loading screen.
 */
#include "modules/stage_select_module.hpp"

#include "core/localize.hpp"
#include "core/log.hpp"
#include "gamedata/album_flow.hpp"
#include "gamedata/stage_list.hpp"
#include "modules/loading_module.hpp"
#include "modules/screen_factory.hpp"
#include "modules/stage_load_data.hpp"
#include "modules/stage_select_data_files.hpp"
#include "render/truetype_text.hpp"
#include "render/ui_fonts.hpp"

#include <algorithm>
#include <cmath>
#include <exception>

namespace kest::modules {

namespace {

// Only mode 1 entries pass; mode 0 and mode 2 entries reach their tabs through matches_tab's own
// cases.
bool standard_entry(const gamedata::PlayableStageEntry& entry) {
    // The handheld-only stages 11 and 12 come from no album page but are listed like the
    // others; the bonus-disc stage is not listed at all.
    return (!entry.not_in_album || entry.stage_number == 11 || entry.stage_number == 12) && entry.mode == 1;
}

// A zero-sized rect never hits, so rows and tabs that the previous frame did not draw (still
// Rect{}) take no pointer input. Edges count as inside.
bool shown_rect_contains(const Rect& r, float x, float y) {
    return r.w > 0.0f && r.h > 0.0f && x >= r.x && x <= r.x + r.w && y >= r.y && y <= r.y + r.h;
}

// The position of a tab in the tab row; the Multi tab has none and counts as the first.
int tab_position(int t) { return t >= 0 && t <= 2 ? t : 0; }

}  // namespace

// Mode 0 entries go only under Easy and Normal, and only when they have an album page, platform 0
// and no portable visuals. Any other mode is sorted by its chart's difficulty name, except Multi,
// which takes album entries of mode 2 whatever their difficulty.
bool matches_tab(const gamedata::PlayableStageEntry& entry, int tab) {
    if (entry.mode == 0) {
        return (tab == 0 || tab == 1) && !entry.not_in_album && entry.platform == 0 && !entry.portable_visuals;
    }
    const std::string name = gamedata::difficulty_name_of_chart(entry.chart);
    switch (tab) {
    case 0:
        return standard_entry(entry) && name == "Easy";
    case 1:
        return standard_entry(entry) && name == "Normal";
    case 2:
        return standard_entry(entry) && name == "Master";
    case 3:
        return !entry.not_in_album && entry.mode == 2;
    default:
        return false;
    }
}

// Any name besides Easy and Master, an empty one included, counts as Normal.
int difficulty_index(const gamedata::PlayableStageEntry& entry) {
    const std::string name = gamedata::difficulty_name_of_chart(entry.chart);
    if (name == "Easy") return 0;
    if (name == "Master") return 2;
    return 1;
}

// With no audio service given, on_enter puts the App's audio manager in its place.
StageSelectModule::StageSelectModule(int difficulty_tab, int practice_mode)
    : StageSelectModule(difficulty_tab, practice_mode, nullptr) {}

StageSelectModule::StageSelectModule(int difficulty_tab, int practice_mode, std::unique_ptr<StageSelectAudio> audio)
    : initial_tab(difficulty_tab), practice_mode(practice_mode), audio_(std::move(audio)) {}

StageSelectModule::~StageSelectModule() = default;

void StageSelectModule::on_enter(App& app) {
    // Opens the entry's frame of paced texture work, whose loads the pacing counts as already
    // spent.
    begin_frame_work(true);
    loads_waiting = false;
    // Only made when the constructor got none, so a service handed in by a test stays in use.
    if (!audio_) audio_ = std::make_unique<AudioManagerSelectAudio>(app.audio);
    menu_memory = &app.menu_memory;
    clock_seconds = dwell_seconds = preview_seconds = 0.0;
    preview_stage = resolved_stage = -1;
    preview_finished = false;
    preview_cue.clear();
    missing_previews.clear();
    preview_banks.clear();
    cursor = scroll_top = 0;
    wheel_accumulator = 0.0f;
    dragging = false;
    tab = initial_tab;
    practice_open = false;
    practice_entry = {};
    practice_chart = {};
    practice_sections.clear();
    practice_cursor = 0;
    practice_bank_loaded = false;
    all_entries.clear();
    entries.clear();
    row_rects.clear();
    message.clear();

    reset_font_set(font_set);
    // A custom UI font wins. Otherwise the game data's display.ttf is resolved by its file name,
    // or the bare name "display.ttf" is used when the game data has none.
    std::filesystem::path font = ui::resolve_custom_font();
    if (font.empty()) {
        const std::filesystem::path display = gamedata::resolve_game_data_asset(app.root, "fonts/display.ttf");
        font = ui::resolve_font_path(display.empty() ? std::filesystem::path("display.ttf") : display.filename());
    }
    if (!font.empty()) add_font(font_set, font, nullptr);
    ui::load_ui_fonts(font_set);

    load_stage_select_atlas(*this, app);
    load_stage_songs(*this, app);
    rank_stamps_looked_for = false;

    focus = 0;
    // The chart style is settled before rebuild_list, since the list is built for this style.
    app.settings.chart_style = app.game_data.default_platform(app.settings.chart_style);
    background.load(app, "ui/stage_select/wave_background.json");
    circle_texture = make_clean_circle_texture(app, "stage-select/circle");

    // The highlight copies tab only after rebuild_list, which may have moved tab off an empty
    // initial tab.
    rebuild_list(app);
    highlighted_tab = tab;

    const std::filesystem::path menu_bank = app.game_data.main_menu_audio_json();
    if (!menu_bank.empty()) audio_->load_audio_bank(menu_bank);
    bgm_channel = audio_->claim_channel("Stage Select BGM", 0.1f);
    se_channel = audio_->claim_channel("Stage Select SE", 0.1f);
    preview_channel = audio_->claim_channel("Practice Preview", 0.1f);
    // The menu BGM starts looping only when the channel, the bank and the cue are all there;
    // otherwise the screen stays silent.
    if (audio_->channel_valid(bgm_channel) && audio_->bank_loaded() && audio_->has_cue("BGM_B2")) {
        audio_->play_subsong(bgm_channel, "BGM_B2", true, -1, 0);
    }
}

void StageSelectModule::on_exit(App& app) {
    // With an empty list, cursor is 0 and means nothing, so the saved position is left as it was.
    if (!entries.empty()) save_cursor();
    stop_preview_music(app, false);
    for (const auto& [key, handle] : preview_textures) app.textures.release(handle);
    preview_textures.clear();
    for (const auto& [key, handle] : text_textures) app.textures.release(handle);
    text_textures.clear();
    songs.clear();
    reset_font_set(font_set);
    app.textures.release(circle_texture);
    app.textures.release(vignette_texture);
    circle_texture = vignette_texture = 0;
    background.release();
    // Channels are released in the reverse of the order on_enter claimed them, and the handles are
    // zeroed afterwards.
    audio_->release_channel(preview_channel);
    audio_->release_channel(se_channel);
    audio_->release_channel(bgm_channel);
    preview_channel = se_channel = bgm_channel = 0;
    release_atlas_textures(app);
}

void StageSelectModule::save_cursor() {
    if (menu_memory == nullptr || tab < 0 || tab > 3) return;
    // Tabs 0 to 3 map to menu entries 17 to 20, so tab 2 saves to entry 19. The second slot is
    // always 0.
    const std::size_t entry = static_cast<std::size_t>(first_memory_entry + tab);
    menu_memory->positions[entry] = {cursor, 0};
    menu_memory->has_position[entry] = true;
}

void StageSelectModule::play_cue(App&, const char* cue) {
    // Every missing piece (service, channel, bank, cue) makes the call a silent no-op. Cues play
    // once, without looping.
    if (!audio_ || !audio_->channel_valid(se_channel) || !audio_->bank_loaded() || !audio_->has_cue(cue)) return;
    audio_->play_subsong(se_channel, cue, false, -1, 0);
}

bool StageSelectModule::tab_has_entries(int t) const {
    return std::any_of(all_entries.begin(), all_entries.end(),
                       [t](const gamedata::PlayableStageEntry& e) { return matches_tab(e, t); });
}

// On missing data, an empty list or a thrown error, message holds the text and the lists stay
// empty. The error path clears again because the throw can come after all_entries was filled.
void StageSelectModule::rebuild_list(App& app) {
    all_entries.clear();
    entries.clear();
    row_rects.clear();
    message.clear();
    if (!app.game_data.has_data) {
        message = ui::localize("@ui.game_data_not_found_upper");
        return;
    }
    try {
        all_entries = gamedata::build_playable_stage_list(app.game_data, app.settings.chart_style);
        if (all_entries.empty()) {
            message = ui::localize("@ui.no_playable_stages_upper");
            return;
        }
        // When the current tab is empty, the first of Easy, Normal and Master with entries is
        // taken. If none has any, tab becomes Normal even though it is empty.
        if (!tab_has_entries(tab)) {
            tab = 1;
            for (int t = 0; t <= 2; ++t) {
                if (tab_has_entries(t)) {
                    tab = t;
                    break;
                }
            }
        }
        filter_list();
    } catch (const std::exception& error) {
        all_entries.clear();
        entries.clear();
        row_rects.clear();
        message = error.what();
    }
}

void StageSelectModule::filter_list() {
    entries.clear();
    for (const gamedata::PlayableStageEntry& entry : all_entries) {
        if (!matches_tab(entry, tab)) continue;
        // Mode 0 entries sharing a chart are listed once, keeping the first.
        if (entry.mode == 0 && std::any_of(entries.begin(), entries.end(), [&](const gamedata::PlayableStageEntry& e) {
                return e.chart == entry.chart;
            })) {
            continue;
        }
        entries.push_back(entry);
        if (entry.mode == 0) entries.back().tutorial_variant = tab == 0 ? 0 : 1;
    }
    // Mode 0 entries move to the top while both groups keep their order.
    std::stable_partition(entries.begin(), entries.end(),
                          [](const gamedata::PlayableStageEntry& e) { return e.mode == 0; });

    const int count = static_cast<int>(entries.size());
    cursor = 0;
    if (menu_memory != nullptr && tab >= 0 && tab <= 3) {
        const std::size_t entry = static_cast<std::size_t>(first_memory_entry + tab);
        if (menu_memory->has_position[entry]) cursor = menu_memory->positions[entry][0];
    }
    // A remembered cursor past the end is clamped to the last row: 12 with 5 entries becomes 4.
    cursor = count == 0 ? 0 : std::clamp(cursor, 0, count - 1);
    scroll_top = 0;
    clamp_scroll();
    // Rows stay empty rects until drawn, so nothing in the new list can be clicked in between.
    row_rects.assign(entries.size(), Rect{});
}

// Keeps the cursor's row on screen by scrolling as little as possible. Example: 20 entries give
// max_top 13; with cursor 10 and scroll_top 0, 10 >= 7, so scroll_top becomes 10 - 6 = 4 and the
// cursor sits on the bottom row.
void StageSelectModule::clamp_scroll() {
    const int count = static_cast<int>(entries.size());
    const int max_top = std::max(count - visible_rows, 0);
    scroll_top = std::clamp(scroll_top, 0, max_top);
    if (cursor < scroll_top) {
        scroll_top = cursor;
    } else if (cursor >= scroll_top + visible_rows) {
        scroll_top = cursor - (visible_rows - 1);
    }
}

void StageSelectModule::move_cursor(App& app, int d) {
    const int count = static_cast<int>(entries.size());
    if (count == 0) return;
    // Wraps around: with 5 entries, cursor 0 and d -1 gives (0 + 5 - 1) % 5 = 4. Adding count
    // keeps the left operand non-negative for steps down to -count.
    cursor = (cursor + count + d) % count;
    clamp_scroll();
    on_cursor_moved();
    play_cue(app, "SELECT");
}

void StageSelectModule::select_index(App& app, int i) {
    // Choosing the row already under the cursor does nothing, so hovering over it repeats no cue
    // and does not restart the preview. Scroll is not adjusted here, so callers pass only visible
    // rows.
    if (i < 0 || i >= static_cast<int>(entries.size()) || i == cursor) return;
    cursor = i;
    on_cursor_moved();
    play_cue(app, "SELECT");
}

void StageSelectModule::scroll_by(App& app, int n) {
    const int count = static_cast<int>(entries.size());
    const int max_top = std::max(count - visible_rows, 0);
    scroll_top = std::clamp(scroll_top + n, 0, max_top);
    // The view moves first, then the cursor is pulled into it. Example: 20 entries, scroll_top 0,
    // cursor 2, n 5 give scroll_top 5 and cursor clamp(2, 5, 11) = 5.
    if (count > 0) select_index(app, std::clamp(cursor, scroll_top, std::min(scroll_top + visible_rows - 1, count - 1)));
}

int StageSelectModule::row_at(float x, float y) const {
    for (std::size_t i = 0; i < row_rects.size(); ++i) {
        if (shown_rect_contains(row_rects[i], x, y)) return static_cast<int>(i);
    }
    return -1;
}

void StageSelectModule::page_tab(App& app, int d) {
    // Cycles only among the three difficulty tabs and skips empty ones; from Multi, position 0
    // makes +1 go to Normal. When only the current tab has entries, the third try lands on it and
    // set_tab just refreshes the highlight.
    int k = tab_position(tab);
    for (int attempt = 0; attempt < 3; ++attempt) {
        k = (k + d + 3) % 3;
        if (tab_has_entries(k)) {
            set_tab(app, k);
            return;
        }
    }
}

void StageSelectModule::set_tab(App& app, int t) {
    highlighted_tab = t;
    if (t == tab) return;
    // The stage under the cursor follows across tabs. If the new tab lists it, the cursor goes to
    // it with the old scroll kept where possible; otherwise the remembered cursor from filter_list
    // stands and the preview state restarts.
    const int stage = entries.empty() ? -1 : entries[static_cast<std::size_t>(cursor)].stage_number;
    const int kept_top = scroll_top;
    // The old tab's cursor is saved before tab changes, since save_cursor writes to the current
    // tab's slot.
    save_cursor();
    tab = t;
    filter_list();
    const auto same = std::find_if(entries.begin(), entries.end(),
                                   [stage](const gamedata::PlayableStageEntry& e) { return e.stage_number == stage; });
    if (stage >= 0 && same != entries.end()) {
        cursor = static_cast<int>(same - entries.begin());
        scroll_top = kept_top;
        clamp_scroll();
    } else {
        dwell_seconds = 0.0;
        resolved_stage = -1;
        preview_cue.clear();
    }
    play_cue(app, "SELECT");
}

void StageSelectModule::move_tab_highlight(App& app, int d) {
    // Only moves the highlight in the tab row; Confirm later applies it through set_tab.
    if (focus != 1 || d == 0) return;
    const int before = highlighted_tab;
    int k = tab_position(highlighted_tab);
    for (int attempt = 0; attempt < 3; ++attempt) {
        k = (k + d + 3) % 3;
        if (tab_has_entries(k)) {
            highlighted_tab = k;
            break;
        }
    }
    if (highlighted_tab != before) play_cue(app, "SELECT");
}

void StageSelectModule::handle_event(App& app, const SDL_Event& event) {
    if (practice_open) return;
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
        // Key repeats are ignored, so holding a key pages one tab only.
        if (event.key.repeat) return;
        if (event.key.key == SDLK_Q) page_tab(app, -1);
        if (event.key.key == SDLK_E || event.key.key == SDLK_TAB) page_tab(app, +1);
        return;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
        if (event.gbutton.button == SDL_GAMEPAD_BUTTON_LEFT_SHOULDER) page_tab(app, -1);
        if (event.gbutton.button == SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER) page_tab(app, +1);
        return;
    case SDL_EVENT_JOYSTICK_BUTTON_DOWN:
        // SDL reports a gamepad's buttons twice, as a gamepad and as a joystick: the raw
        // buttons count only for controllers SDL has no gamepad mapping for.
        if (SDL_IsGamepad(event.jbutton.which)) return;
        // Raw buttons 4 and 5 page tabs the way the shoulder buttons do.
        if (event.jbutton.button == 4) page_tab(app, -1);
        if (event.jbutton.button == 5) page_tab(app, +1);
        return;
    case SDL_EVENT_MOUSE_WHEEL: {
        if (!shown_rect_contains(list_rect, app.input.mouse_x, app.input.mouse_y)) return;
        // Wheel steps add up until they reach a whole row, keeping the fraction. With the normal
        // direction, three +0.4 steps total -1.2, which scrolls one row up and leaves -0.2.
        const float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? 1.0f : -1.0f;
        wheel_accumulator += event.wheel.y * sign;
        const int n = static_cast<int>(std::trunc(wheel_accumulator));
        if (n != 0) {
            focus = 0;
            wheel_accumulator -= static_cast<float>(n);
            scroll_by(app, n);
        }
        return;
    }
    default:
        return;
    }
}

void StageSelectModule::update(App& app, double seconds) {
    begin_frame_work();
    // A negative frame time counts as zero.
    const double dt = std::max(seconds, 0.0);
    clock_seconds += dt;
    dwell_seconds += dt;
    // While the practice panel is open, it takes the whole update, and handle_event ignores events
    // too.
    if (practice_open) {
        update_practice(app);
        return;
    }
    advance_preview_timer(dt);
    update_preview_music(app);

    const Input& input = app.input;
    if (input.is_pressed(InputId::MenuUp)) {
        if (focus == 0) {
            // Up on the top row moves focus to the tab row with the highlight on the current tab.
            // Down from there returns focus without moving the cursor.
            if (cursor <= 0) {
                focus = 1;
                highlighted_tab = tab;
                play_cue(app, "SELECT");
            } else {
                move_cursor(app, -1);
            }
        }
    }
    if (input.is_pressed(InputId::MenuDown)) {
        if (focus == 0) {
            move_cursor(app, +1);
        } else {
            focus = 0;
            play_cue(app, "SELECT");
        }
    }
    if (input.is_pressed(InputId::MenuLeft)) move_tab_highlight(app, -1);
    if (input.is_pressed(InputId::MenuRight)) move_tab_highlight(app, +1);
    // When the scrollbar took the pointer, Cancel is not checked this frame.
    if (update_pointer(app)) return;

    if (input.is_pressed(InputId::Cancel)) {
        // In the tab row, Cancel only gives focus back to the list, with no cue.
        if (focus == 1) {
            focus = 0;
        } else {
            play_cue(app, "CANCEL");
            app.pending_module = make_main_menu_screen(nullptr);
        }
    }
}

// The pointer step of a frame; true when it ends the frame's update (the scrollbar took the
// press or the drag).
bool StageSelectModule::update_pointer(App& app) {
    const Input& input = app.input;
    const float x = input.mouse_x;
    const float y = input.mouse_y;
    // A press on the thumb starts a drag that keeps the grab offset. A press elsewhere on the
    // track pages by a screenful toward the press.
    if (input.left_clicked && track_rect.h > 0.0f && shown_rect_contains(track_rect, x, y)) {
        focus = 0;
        if (shown_rect_contains(thumb_rect, x, y)) {
            dragging = true;
            drag_offset = y - thumb_rect.y;
        } else {
            scroll_by(app, y < thumb_rect.y ? -visible_rows : visible_rows);
        }
        return true;
    }
    if (dragging) {
        if (!input.left_button_held) {
            dragging = false;
        } else {
            // The thumb's top is mapped onto 0..max_top. Example: track 200 high, thumb 50, range
            // 150, t 0.5 and max_top 13 give lround(6.5) = 7, so the view scrolls by 7 -
            // scroll_top.
            const float range = track_rect.h - thumb_rect.h;
            if (range > 0.0f) {
                const float t = std::clamp((y - track_rect.y - drag_offset) / range, 0.0f, 1.0f);
                const int max_top = std::max(static_cast<int>(entries.size()) - visible_rows, 0);
                scroll_by(app, static_cast<int>(std::lround(static_cast<float>(max_top) * t)) - scroll_top);
            }
        }
        // The frame the button is released still ends here, so that release also skips Confirm and
        // Cancel.
        return true;
    }

    // Hovering moves the cursor only while the list has focus.
    if (input.mouse_moved && focus == 0) {
        const int row = row_at(x, y);
        if (row >= 0) select_index(app, row);
    }
    if (input.left_clicked) {
        int hit_tab = -1;
        for (int k = 0; k < 3; ++k) {
            if (shown_rect_contains(tab_rects[static_cast<std::size_t>(k)], x, y)) {
                hit_tab = k;
                break;
            }
        }
        // A click on an empty tab is ignored. A click on a row selects it and confirms at once.
        if (hit_tab >= 0) {
            if (tab_has_entries(hit_tab)) {
                focus = 1;
                set_tab(app, hit_tab);
            }
        } else if (const int row = row_at(x, y); row >= 0) {
            focus = 0;
            select_index(app, row);
            confirm_selection(app);
        }
    } else if (input.is_pressed(InputId::Confirm)) {
        if (focus == 0) {
            confirm_selection(app);
        } else {
            set_tab(app, highlighted_tab);
        }
    }
    return false;
}

void StageSelectModule::confirm_selection(App& app) {
    if (cursor < 0 || cursor >= static_cast<int>(entries.size())) return;
    play_cue(app, "OK");
    const gamedata::PlayableStageEntry entry = entries[static_cast<std::size_t>(cursor)];
    // In practice mode, any entry other than mode 0 opens the practice panel rather than loading
    // the stage.
    if (practice_mode == 1 && entry.mode != 0) {
        open_practice(app);
        return;
    }
    if (app.settings.play_movies && !entry.not_in_album && entry.mode != 0) {
        try {
            if (const auto page = gamedata::movie_module_before(app.game_data, entry.id)) {
                const gamedata::ModuleAction action =
                    gamedata::resolve_album_module(app.game_data, *page, app.settings.chart_style, true);
                if (action.kind == gamedata::ModuleAction::movie_kind) {
                    app.pending_module = make_movie_screen(action.module_id, action.movie);
                    return;
                }
            }
        } catch (const std::exception& error) {
            // A failure finding or resolving the movie is shown in message, and the stage still
            // loads without it.
            message = error.what();
        }
    }
    // Tab and practice mode are captured by value, so the loading task can build a new select
    // screen on the same tab and mode without reference to this one.
    const int back_tab = tab;
    const int back_mode = practice_mode;
    LoadingTask task = make_stage_loading_task(
        entry, [back_tab, back_mode]() -> std::unique_ptr<KestModule> {
            return make_stage_select_screen(back_tab, back_mode);
        });
    app.pending_module = make_loading_module(std::move(task));
}

}  // namespace kest::modules
