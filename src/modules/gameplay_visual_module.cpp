/*
 * Runs the visual-profile editor: a scrolled list of rows, laid out on a 1280 x 720 canvas scaled
 * to fit the window, whose sections are switched in place while each section's cursor and scroll
 * are stored in the app's menu memory. update polls any open file dialog first and does nothing
 * else while one was open. Otherwise it sends input either to the colour picker or to the list,
 * which moves the cursor, adjusts values, drags the scrollbar and activates rows. render
 * re-measures the window, refreshes row texts and draws background, headings, rules, list,
 * scrollbar, previews, status and picker in that order. on_exit releases textures, deferring some
 * to the shared presentation when another owner still holds it, and saves the settings.
 */
#include "modules/gameplay_visual_module.hpp"

#include "core/localize.hpp"
#include "core/settings.hpp"
#include "gamedata/catalog.hpp"
#include "host/app.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "render/renderer.hpp"
#include "render/truetype_text.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

namespace kest::modules {

namespace {

constexpr float canvas_width = 1280.0f;
constexpr float canvas_height = 720.0f;
constexpr float panel_left = 126.0f;
constexpr float panel_top = 34.0f;
constexpr float panel_height = 652.0f;
constexpr float row_left = 134.0f;
// Canvas-unit layout of the list. Rows start at y 172 and repeat every 42 units, each 40 high.
constexpr float rows_top = 172.0f;
constexpr float editor_row_pitch = 42.0f;
constexpr float row_height = 40.0f;
constexpr Color rule_colour{0.86f, 0.94f, 1.0f, 0.34f};
// on_enter reads the main section's remembered position from this slot directly.
constexpr int main_memory_slot = 6;

}  // namespace

GameplayVisualModule::GameplayVisualModule(std::shared_ptr<OptionsPresentation> presentation)
    : presentation_(std::move(presentation)),
      label_slots_(initial_slot_count),
      value_slots_(initial_slot_count) {
    reset_font_set(label_fonts_);
}

GameplayVisualModule::~GameplayVisualModule() = default;

// --- canvas and rows ---

GameplayVisualModule::Canvas GameplayVisualModule::canvas() const {
    // Clamping to 1 keeps the divisions finite for a zero-sized window. The smaller ratio wins and
    // the other axis is centred: a 1920 x 1200 window gives s = min(1.667, 1.5) = 1.5, ox = 0 and
    // oy = (1200 - 1080) / 2 = 60.
    const auto w = static_cast<float>(std::max(view_width_, 1));
    const auto h = static_cast<float>(std::max(view_height_, 1));
    Canvas c;
    c.s = std::min(h / canvas_height, w / canvas_width);
    c.ox = (w - canvas_width * c.s) / 2.0f;
    c.oy = (h - canvas_height * c.s) / 2.0f;
    return c;
}

float GameplayVisualModule::panel_width() const {
    // The narrow panel (126 + 620 = 746) leaves the right side free for previews such as the font
    // sample drawn from x 780.
    return section_ == EditorSection::main || section_ == EditorSection::aiming ? 1028.0f : 620.0f;
}

int GameplayVisualModule::row_count() const {
    // Font entries plus the default-font row and the Back row.
    if (section_ == EditorSection::menu_font) return static_cast<int>(font_entries_.size()) + 2;
    return static_cast<int>(section_rows(section_).size());
}

EditorRow GameplayVisualModule::row_kind(int index) const {
    if (section_ == EditorSection::menu_font) {
        // In the font list every row but the last, row 0 included, is a font choice.
        return index == row_count() - 1 ? EditorRow::back : EditorRow::font_choice;
    }
    const auto rows = section_rows(section_);
    // Out-of-range indices count as Back.
    if (index < 0 || index >= static_cast<int>(rows.size())) return EditorRow::back;
    return rows[static_cast<std::size_t>(index)];
}

int GameplayVisualModule::visible_row_count() const {
    const float margin = section_ == EditorSection::main ? 12.0f : 0.0f;
    // The list has 492 units of height; main gives up 12 for the extra gaps before its profile and
    // Back rows. Both cases come to 11 rows: floor(480 / 42) = floor(492 / 42) = 11. The result is
    // at least 1 and never more than the row count.
    const int fits = std::max(1, static_cast<int>(std::floor((492.0f - margin) / editor_row_pitch)));
    return std::min(row_count(), fits);
}

Rect GameplayVisualModule::row_rect(int index) const {
    float extra = 0.0f;
    if (section_ == EditorSection::main) {
        const EditorRow kind = row_kind(index);
        // These offsets open the gaps where render draws separator rules.
        if (kind == EditorRow::save_profile || kind == EditorRow::load_profile) extra = 6.0f;
        if (kind == EditorRow::back) extra = 12.0f;
    }
    // Positions are relative to the first visible row. With scroll 1, row 3 sits at y = 172 + 42 *
    // 2 = 256 before any extra offset.
    const auto k = static_cast<float>(index - scroll_);
    return {row_left, rows_top + editor_row_pitch * k + extra, panel_width() - 16.0f, row_height};
}

int GameplayVisualModule::row_at(float x, float y) const {
    const Canvas c = canvas();
    // Converts window pixels to canvas units. Only visible rows are tested, and -1 means no row
    // was hit.
    const float vx = (x - c.ox) / c.s;
    const float vy = (y - c.oy) / c.s;
    const int last = std::min(row_count(), scroll_ + visible_row_count());
    for (int i = scroll_; i < last; ++i) {
        if (contains(row_rect(i), vx, vy)) return i;
    }
    return -1;
}

void GameplayVisualModule::keep_cursor_visible() {
    const int visible = visible_row_count();
    // Re-clamps the scroll first because the row count may have shrunk, then scrolls the least
    // amount that shows the cursor. With 11 visible rows, cursor 14 and scroll 0, scroll becomes
    // 4.
    scroll_ = std::clamp(scroll_, 0, std::max(0, row_count() - visible));
    if (cursor_ < scroll_) {
        scroll_ = cursor_;
    } else if (cursor_ >= scroll_ + visible) {
        scroll_ = cursor_ - visible + 1;
    }
}

void GameplayVisualModule::move_cursor(App& app, int step) {
    const int count = row_count();
    // The second modulo keeps negative steps in range: cursor 0, step -1, 7 rows gives ((-1 % 7) +
    // 7) % 7 = 6.
    if (count > 0) cursor_ = ((cursor_ + step) % count + count) % count;
    keep_cursor_visible();
    play_se(app, "SELECT");
}

void GameplayVisualModule::select_row(App& app, int index) {
    // Ignores -1 and the current row, so hovering plays the sound only when the selection really
    // changes.
    if (index < 0 || index >= row_count() || index == cursor_) return;
    cursor_ = index;
    keep_cursor_visible();
    play_se(app, "SELECT");
}

bool GameplayVisualModule::scroll_by(int rows) {
    const int visible = visible_row_count();
    scroll_ = std::clamp(scroll_ + rows, 0, std::max(0, row_count() - visible));
    const int before = cursor_;
    // Pulls the cursor into the new window. The return value tells callers whether to play the
    // select sound.
    cursor_ = std::clamp(cursor_, scroll_, scroll_ + visible - 1);
    return cursor_ != before;
}

void GameplayVisualModule::remember_position() {
    // Does nothing until on_enter has set the memory pointer.
    if (menu_memory_ == nullptr) return;
    const auto slot = static_cast<std::size_t>(section_memory_slot(section_));
    menu_memory_->positions[slot] = {cursor_, scroll_};
    menu_memory_->has_position[slot] = true;
}

void GameplayVisualModule::switch_section(EditorSection section) {
    // Saves the old section's position before section_ changes, since the slot is derived from
    // section_.
    remember_position();
    section_ = section;
    cursor_ = 0;
    scroll_ = 0;
    const auto slot = static_cast<std::size_t>(section_memory_slot(section_));
    if (menu_memory_ != nullptr && menu_memory_->has_position[slot]) {
        const int last = std::max(0, row_count() - 1);
        // Both remembered values are clamped to the last row index; keep_cursor_visible then
        // corrects the scroll further.
        cursor_ = std::clamp(menu_memory_->positions[slot][0], 0, last);
        scroll_ = std::clamp(menu_memory_->positions[slot][1], 0, last);
    }
    keep_cursor_visible();
    scrollbar_drag_ = false;
}

void GameplayVisualModule::play_se(App& app, const char* cue) {
    if (presentation_) presentation_->play_se(app, cue);
}

void GameplayVisualModule::go_back(App& app) {
    // The font list returns to the section that opened it, sub-sections go to their parent, and
    // main hands app.pending_module a new options screen that shares this presentation.
    if (section_ == EditorSection::menu_font) {
        switch_section(return_section_);
    } else if (section_ != EditorSection::main) {
        switch_section(parent_section(section_));
    } else {
        app.pending_module = make_options_screen(presentation_, 0);
    }
}

// --- lifecycle ---

void GameplayVisualModule::on_enter(App& app) {
    // The pointer is hit-tested in update, which runs before the first draw: lay out for the
    // window as it is, not for the default size.
    view_width_ = std::max(app.renderer.width(), 1);
    view_height_ = std::max(app.renderer.height(), 1);
    section_ = EditorSection::main;
    menu_memory_ = &app.menu_memory;
    status_text_.clear();
    cursor_ = 0;
    scroll_ = 0;
    if (menu_memory_->has_position[main_memory_slot]) {
        // Clamps the remembered main position to 0..7 before keep_cursor_visible adjusts it.
        cursor_ = std::clamp(menu_memory_->positions[main_memory_slot][0], 0, 7);
        scroll_ = std::clamp(menu_memory_->positions[main_memory_slot][1], 0, 7);
    }
    keep_cursor_visible();
    scrollbar_drag_ = false;
    time_ = 0.0;
    colour_target_ = 0;
    drag_mode_ = 0;

    // A presentation is created here when the constructor was given none.
    if (!presentation_) presentation_ = std::make_shared<OptionsPresentation>();
    presentation_->on_enter(app);
    // Makes sure the current language has an interface style, which current_interface_font indexes
    // into.
    app.settings.interface_styles.try_emplace(app.settings.ui_language);

    reload_guard_icons(app);  // lists the guard icon sets first
    reload_arrow_skin(app);

    const std::filesystem::path display = gamedata::resolve_game_data_asset(app.root, "fonts/display.ttf");
    // Label fonts are rebuilt only when the display font asset resolves.
    if (!display.empty()) {
        const std::filesystem::path custom = ui::resolve_custom_font();
        rebuild_label_fonts(app, custom.empty() ? ui::resolve_font_path(display) : custom);
    }
    load_guard_preview_background(app);
    reload_centre_skin(app);
    reload_note_skin(app);
}

void GameplayVisualModule::on_exit(App& app) {
    if (text_input_active_) stop_text_input(app);
    remember_position();
    // Drops any open dialog, so its answer is never polled.
    dialog_state_.reset();

    TextureManager& textures = app.textures;
    for (std::uint32_t* handle : {&font_preview_texture_, &aim_texture_, &wing_texture_, &centre_texture_,
                                  &centre_pressed_texture_}) {
        textures.release(*handle);
        *handle = 0;
    }
    font_preview_path_.clear();
    stage::release_guard_icons(textures, guard_icon_textures_);
    arrow_skins_.clear();
    centre_skins_.clear();
    note_skins_.clear();
    guard_icon_sets_.clear();

    // A use count of 2 or more means another owner, such as the next screen, still holds the
    // presentation. Its on_exit is then skipped, and the three textures below are queued once each
    // in its deferred list rather than released now.
    const bool shared = presentation_ && presentation_.use_count() >= 2;
    if (presentation_ && !shared) presentation_->on_exit(app);

    reset_all_text_slots(app);
    reset_font_set(label_fonts_);

    for (std::uint32_t* handle : {&trace_texture_, &note_atlas_texture_, &guard_preview_texture_}) {
        if (*handle == 0) continue;
        if (shared) {
            auto& deferred = presentation_->deferred_textures;
            if (std::find(deferred.begin(), deferred.end(), *handle) == deferred.end()) deferred.push_back(*handle);
        } else {
            textures.release(*handle);
        }
        *handle = 0;
    }
    // Settings are saved after all textures are handled.
    save_settings(app.settings, settings_file_path(app.root));
}

// --- input ---

void GameplayVisualModule::handle_event(App& app, const SDL_Event& event) {
    // Ignores every event while a dialog is open. While the picker is open, it receives all
    // events; otherwise only wheel events are used.
    if (dialog_state_) return;
    if (colour_target_ != 0) {
        handle_picker_event(app, event);
        return;
    }
    if (event.type == SDL_EVENT_MOUSE_WHEEL) handle_wheel(app, event.wheel);
}

void GameplayVisualModule::handle_wheel(App& app, const SDL_MouseWheelEvent& wheel) {
    const Canvas c = canvas();
    const float vx = (wheel.mouse_x - c.ox) / c.s;
    const float vy = (wheel.mouse_y - c.oy) / c.s;
    if (!contains({panel_left, panel_top, panel_width(), panel_height}, vx, vy)) return;
    // Flipped wheels are inverted so that a positive amount always scrolls up one row.
    const float amount = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -wheel.y : wheel.y;
    if (amount == 0.0f) return;
    if (scroll_by(amount > 0.0f ? -1 : 1)) play_se(app, "SELECT");
}

void GameplayVisualModule::update(App& app, double seconds) {
    // The flag is read before polling, so the frame on which an answer arrives also skips input.
    const bool dialog_was_open = dialog_state_ != nullptr;
    poll_profile_dialog(app);
    if (dialog_was_open) return;
    time_ += seconds;
    if (presentation_) presentation_->update(app, seconds);
    if (colour_target_ != 0) {
        update_picker(app);
    } else {
        update_list(app);
    }
}

Rect GameplayVisualModule::scroll_track() const {
    const auto visible = static_cast<float>(visible_row_count());
    // Canvas units: a 5-unit track 17 units in from the panel's right edge, as tall as the visible
    // rows.
    return {panel_left + panel_width() - 17.0f, 176.0f, 5.0f, editor_row_pitch * visible - 2.0f};
}

void GameplayVisualModule::update_list(App& app) {
    const Input& input = app.input;
    if (input.is_pressed(InputId::MenuUp)) move_cursor(app, -1);
    if (input.is_pressed(InputId::MenuDown)) move_cursor(app, 1);
    if (input.is_pressed(InputId::MenuLeft)) adjust_value(app, -1);
    if (input.is_pressed(InputId::MenuRight)) adjust_value(app, 1);

    const Canvas c = canvas();
    bool drag_started = false;
    // The scrollbar exists only when rows overflow the view. Its grab zone is measured in window
    // pixels, 8 to 20 pixels left of the panel's scaled right edge.
    if (row_count() > visible_row_count()) {
        const Rect track = scroll_track();
        const float track_top = c.y(track.y);
        const float track_height = track.h * c.s;
        const float right_edge = c.x(panel_left + panel_width());
        if (input.left_clicked && input.mouse_x >= right_edge - 20.0f && input.mouse_x <= right_edge - 8.0f &&
            input.mouse_y >= track_top && input.mouse_y <= track_top + track_height) {
            scrollbar_drag_ = true;
            drag_started = true;
        }
        if (scrollbar_drag_ && input.left_button_held) {
            const int visible = visible_row_count();
            const float thumb = track_height * static_cast<float>(visible) / static_cast<float>(row_count());
            // Maps the thumb centre across the free track. With a 460-pixel track, 11 of 22 rows
            // visible and a 230-pixel thumb, the mouse at track_top + 230 gives t = 0.5, so target
            // = round(11 * 0.5) = 6.
            const float t = std::clamp((input.mouse_y - track_top - thumb / 2.0f) /
                                           std::max(track_height - thumb, 1.0f),
                                       0.0f, 1.0f);
            const int target = static_cast<int>(std::lroundf(static_cast<float>(row_count() - visible) * t));
            // Plays the sound only on the click frame, not during the drag.
            if (scroll_by(target - scroll_) && input.left_clicked) play_se(app, "SELECT");
        }
    }
    if (!input.left_button_held) scrollbar_drag_ = false;

    if (input.mouse_moved) select_row(app, row_at(input.mouse_x, input.mouse_y));

    if (input.left_clicked) {
        // A press that grabbed the scrollbar thumb, which lies over the rows' right end, only
        // scrolls.
        const int hit = drag_started ? -1 : row_at(input.mouse_x, input.mouse_y);
        if (hit >= 0) {
            select_row(app, hit);
            const Rect r = row_rect(hit);
            const Rect pixels{c.x(r.x), c.y(r.y), r.w * c.s, r.h * c.s};
            // The value arrows are tested only on stepped rows. A result of 0 means the click
            // missed them and activates the row instead.
            const int arrow = is_stepped_row(row_kind(hit))
                                  ? hit_test_value_arrows(pixels, c.s, input.mouse_x, input.mouse_y)
                                  : 0;
            if (arrow != 0) {
                adjust_value(app, arrow);
            } else {
                activate_row(app);
            }
        }
    } else if (input.is_pressed(InputId::Confirm)) {
        activate_row(app);
    }

    // The right button raises cancel too; on this screen it must never act as Back.
    if (colour_target_ == 0 && !dialog_state_ && input.is_pressed(InputId::Cancel) && !input.right_clicked) {
        play_se(app, "OK");
        go_back(app);
    }
}

// --- drawing ---

void GameplayVisualModule::refresh_row_texts(App& app, const Canvas& c) {
    const int count = row_count();
    int first = 0;
    int end = count;
    if (section_ == EditorSection::menu_font) {
        // The font list prepares only two rows beyond each edge of the view; other sections
        // prepare every row. Text heights are scaled by c.s, so textures are made at pixel size.
        first = std::max(scroll_ - 2, 0);
        end = std::min(scroll_ + visible_row_count() + 2, count);
    }
    for (int i = first; i < end && i < static_cast<int>(label_slots_.size()); ++i) {
        ensure_text_textures(app, label_slots_[static_cast<std::size_t>(i)], row_label(i), 22.0f * c.s,
                             EditorTextStyle::label);
        const std::string value = row_value_text(app, i);
        if (!value.empty()) {
            ensure_text_textures(app, value_slots_[static_cast<std::size_t>(i)], value, 21.0f * c.s,
                                 EditorTextStyle::label);
        }
    }
}

void GameplayVisualModule::render(App& app, Renderer& renderer) {
    view_width_ = std::max(renderer.width(), 1);
    view_height_ = std::max(renderer.height(), 1);
    keep_cursor_visible();
    const Canvas c = canvas();
    // A new scale drops cached texts made at other sizes.
    if (c.s != text_scale_) {
        release_shared_texts_of_other_sizes(app);
        text_scale_ = c.s;
    }
    refresh_row_texts(app, c);

    if (presentation_) presentation_->draw_background(app, renderer);
    if (is_previewing_section(section_)) draw_preview_frames(renderer, c);

    draw_text_slot(app, renderer, "@ui.interface.title", c.x(1230), c.y(61), 48.0f * c.s, true, fixed_slots_[0],
                   true, EditorTextStyle::title, 0.0f, false);
    const float heading_width =
        draw_text_slot(app, renderer, section_heading(section_), c.x(132), c.y(142), 31.0f * c.s, true,
                       fixed_slots_[1], false, EditorTextStyle::heading, 0.0f, false);
    // The heading width comes back in pixels, so it is divided by c.s before the rule starts 20
    // units after it.
    const float rule_left = 132.0f + heading_width / c.s + 20.0f;
    const float panel_right = panel_left + panel_width();
    renderer.fill_rect({c.x(rule_left), c.y(141), std::max(0.0f, panel_right - rule_left) * c.s, 2.0f * c.s},
                       rule_colour);

    if (section_ == EditorSection::main) {
        for (int i = 1; i < row_count(); ++i) {
            const EditorRow kind = row_kind(i);
            if (kind != EditorRow::save_profile && kind != EditorRow::back) continue;
            if (i < scroll_ || i >= scroll_ + visible_row_count()) continue;
            const Rect r = row_rect(i);
            const Rect above = row_rect(i - 1);
            // The rule sits in the middle of the gap that row_rect opened. For a save row shifted
            // by 6, the gap runs from above.y + 40 to above.y + 48, so the rule is centred at
            // above.y + 44.
            const float gap_middle = (above.y + above.h + r.y) / 2.0f;
            renderer.fill_rect({c.x(r.x + 12), c.y(gap_middle - 1.0f), (r.w - 24.0f) * c.s, 2.0f * c.s},
                               rule_colour);
        }
    }

    // The list and scrollbar are hidden while the picker is open; the picker is drawn last, over
    // everything.
    if (colour_target_ == 0) {
        render_list(app, renderer, c);
        if (row_count() > visible_row_count()) draw_scrollbar(renderer, c);
    }

    if (section_ == EditorSection::menu_font) {
        draw_font_preview(app, renderer, {c.x(780), c.y(174), 374.0f * c.s, 446.0f * c.s});
    } else if (is_previewing_section(section_)) {
        draw_previews(app, renderer, c);
    }

    if (!status_text_.empty()) {
        draw_text_slot(app, renderer, status_text_, c.x(1148), c.y(647), 20.0f * c.s, false, fixed_slots_[4], true,
                       EditorTextStyle::label, 0.0f, false);
    }
    if (colour_target_ != 0) draw_picker(app, renderer, c);
}

void GameplayVisualModule::render_list(App& app, Renderer& renderer, const Canvas& c) {
    const bool font_list = section_ == EditorSection::menu_font;
    const int last = std::min(row_count(), scroll_ + visible_row_count());
    for (int i = scroll_; i < last && i < static_cast<int>(label_slots_.size()); ++i) {
        const Rect r = row_rect(i);
        const Rect pixels{c.x(r.x), c.y(r.y), r.w * c.s, r.h * c.s};
        const bool selected = i == cursor_;
        // The selected row's alpha pulses between 0.4 and 0.5.
        const float pulse = 0.4f + 0.1f * (0.5f + 0.5f * static_cast<float>(std::sin(3.0 * time_)));
        renderer.fill_rect(pixels, selected ? Color{0.04f, 0.18f, 0.34f, pulse} : Color{0.0f, 0.02f, 0.06f, 0.18f});
        const float middle = pixels.y + pixels.h / 2.0f;
        const auto index = static_cast<std::size_t>(i);
        draw_text_slot(app, renderer, row_label(i), pixels.x + 12.0f * c.s, middle, 22.0f * c.s, selected,
                       label_slots_[index], false, EditorTextStyle::label, (font_list ? 0.72f : 0.56f) * pixels.w,
                       false);

        const EditorRow kind = row_kind(i);
        const std::string value = row_value_text(app, i);
        const int target = colour_target_of(kind);
        if (is_stepped_row(kind)) {
            draw_value_arrows(renderer, pixels, c.s, selected);
            draw_text_slot(app, renderer, value, pixels.x + pixels.w - 116.0f * c.s, middle, 21.0f * c.s, selected,
                           value_slots_[index], false, EditorTextStyle::label, 132.0f * c.s, true);
        } else if (!value.empty()) {
            // Right-aligned values stop 48 units from the edge when a colour swatch follows.
            const float right = pixels.x + pixels.w - (target != 0 ? 48.0f : 12.0f) * c.s;
            draw_text_slot(app, renderer, value, right, middle, 21.0f * c.s, selected, value_slots_[index], true,
                           EditorTextStyle::label, (font_list ? 0.22f : 0.38f) * pixels.w, false);
        }
        if (target != 0) {
            const Rect swatch{pixels.x + pixels.w - 36.0f * c.s, middle - 9.5f * c.s, 24.0f * c.s, 19.0f * c.s};
            // The checkerboard under the swatch keeps a translucent colour's alpha visible.
            fill_checkerboard(renderer, swatch, 6.0f * c.s);
            renderer.fill_rect(swatch, *colour_field(app.settings, target));
        }
    }
}

void GameplayVisualModule::draw_scrollbar(Renderer& renderer, const Canvas& c) {
    const Rect track = scroll_track();
    const float height = track.h * c.s;
    const int visible = visible_row_count();
    const float thumb = height * static_cast<float>(visible) / static_cast<float>(row_count());
    const float top = c.y(track.y);
    renderer.fill_rect({c.x(track.x), top, track.w, height}, {0.12f, 0.18f, 0.32f, 0.84f});
    // Only called when rows overflow, so row_count() - visible is positive. With a 460-pixel
    // track, a 230-pixel thumb, scroll 6 and 11 hidden rows, the offset is 230 * 6 / 11 ≈ 125.
    const float offset = (height - thumb) * static_cast<float>(scroll_) / static_cast<float>(row_count() - visible);
    renderer.fill_rect({c.x(track.x), top + offset, track.w, thumb}, {0.74f, 0.84f, 1.0f, 0.96f});
}

}  // namespace kest::modules
