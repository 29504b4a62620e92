/*
 * Runs the profile screen: ten save slots, the chosen slot's totals per difficulty, a paged table
 * of stage ranks and best scores, and a confirm panel that loads or creates the slot. on_enter
 * restores the remembered cursor, builds the stage rows from the playable stage list, and loads
 * fonts and the shared presentation. update reacts to mouse, wheel and keys. render draws
 * everything and records the window rectangles that the next update tests clicks against. Leaving
 * hands the same presentation to the main-menu screen, and on_exit stores the cursor and frees the
 * cached texts.
 */
#include "modules/save_load_module.hpp"

#include "core/localize.hpp"
#include "gamedata/catalog.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "gamedata/save_profiles.hpp"
#include "gamedata/stage_list.hpp"
#include "host/app.hpp"
#include "modules/options_presentation.hpp"
#include "modules/screen_factory.hpp"
#include "modules/settings_screen_drawing.hpp"
#include "render/renderer.hpp"
#include "render/truetype_text.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <map>
#include <set>

namespace kest::modules {

namespace {

// Index into app.menu_memory. on_exit writes the cursor there and on_enter reads it back.
constexpr int save_load_memory_entry = 22;
constexpr Color save_panel_colour{0.0f, 0.02f, 0.06f, 0.3f};
constexpr Color save_highlight_colour{0.08f, 0.36f, 0.70f, 0.5f};
constexpr Color line_colour{0.86f, 0.94f, 1.0f, 0.34f};
constexpr Color confirm_panel_colour{0.0f, 0.02f, 0.06f, 0.9f};
// Label colour for stages 11 and 12 in the record table.
constexpr std::uint32_t extra_stage_colour = 0xF5E79E;

// Colours follow rank_letter's mapping: 1 A, 2 B, 3 C, 4 D, 5 S. Any other rank gives 0, which
// draw_menu_text treats as "use the default tint".
std::uint32_t rank_rgb(int rank) {
    switch (rank) {
    case 1:
        return 0xFF79B8;
    case 2:
        return 0xBE86FF;
    case 3:
        return 0x73F3BC;
    case 4:
        return 0x79DEFF;
    case 5:
        return 0xFF8B26;
    default:
        return 0;
    }
}

std::string stage_label(int stage) { return std::string(ui::localize("@ui.stage")) + std::to_string(stage); }

// No bounds checks are made, so every index must already be in range. The callers here clamp
// platform and difficulty before calling.
const gamedata::ChartRecord& record_of(const App& app, int slot, int difficulty, int platform, int stage) {
    return app.save_profiles.slots[static_cast<std::size_t>(slot)]
        .charts[static_cast<std::size_t>(platform)][static_cast<std::size_t>(difficulty)]
               [static_cast<std::size_t>(stage)];
}

}  // namespace

SaveLoadModule::SaveLoadModule(std::shared_ptr<OptionsPresentation> presentation)
    : presentation_(std::move(presentation)) {}

SaveLoadModule::~SaveLoadModule() = default;

const char* SaveLoadModule::rank_letter(int rank) {
    switch (rank) {
    case 1:
        return "A";
    case 2:
        return "B";
    case 3:
        return "C";
    case 4:
        return "D";
    case 5:
        return "S";
    default:
        return "--";
    }
}

// Counts stage indices 1 to save_stage_count − 1; index 0 is never counted.
int SaveLoadModule::count_cleared_stages(const App& app, int slot, int difficulty, int platform) {
    int count = 0;
    for (int stage = 1; stage < gamedata::save_stage_count; ++stage) {
        if (record_of(app, slot, difficulty, platform, stage).cleared) ++count;
    }
    return count;
}

// The total is 64-bit, so summing many 32-bit best scores does not wrap.
std::uint64_t SaveLoadModule::total_best_score(const App& app, int slot, int difficulty, int platform) {
    std::uint64_t total = 0;
    for (int stage = 1; stage < gamedata::save_stage_count; ++stage) {
        total += record_of(app, slot, difficulty, platform, stage).best_score;
    }
    return total;
}

// The stage count comes from build_stage_rows; clears and scores come from the cursor's slot. For
// example, 7 of 12 stages cleared with best scores summing to 123456 gives the localised
// difficulty label followed by "7/12   123456".
std::string SaveLoadModule::record_line(const App& app, int difficulty) const {
    constexpr const char* names[3] = {"@ui.easy_upper", "@ui.normal_upper", "@ui.master_upper"};
    const int d = std::clamp(difficulty, 0, 2);
    const int stages = stage_counts_[static_cast<std::size_t>(d)];
    const int platform = std::clamp(app.settings.chart_style, 0, 1);
    return std::string(ui::localize(names[d])) + std::to_string(count_cleared_stages(app, cursor_, d, platform)) + "/" +
           std::to_string(stages) + "   " + std::to_string(total_best_score(app, cursor_, d, platform));
}

void SaveLoadModule::play(App& app, const char* cue) { presentation_->play_se(app, cue); }

// Builds one row per stage number 1..99 from the playable list for the current chart style,
// skipping mode-2 entries. Each row marks which of Easy, Normal and Master the stage has. std::map
// keeps the rows in stage order.
void SaveLoadModule::build_stage_rows(App& app) {
    rows_.clear();
    stage_counts_ = {};
    try {
        std::map<int, StageRecordRow> by_stage;
        std::array<std::set<int>, 3> difficulty_stages;
        for (const gamedata::PlayableStageEntry& entry :
             gamedata::build_playable_stage_list(app.game_data, app.settings.chart_style)) {
            if (entry.stage_number < 1 || entry.stage_number > 99 || entry.mode == 2) continue;
            StageRecordRow& row = by_stage[entry.stage_number];
            // row.stage is still 0 only for a freshly made map entry, so the label is set once
            // even when several charts share a stage.
            if (row.stage == 0) {
                row.stage = entry.stage_number;
                row.label = stage_label(entry.stage_number);
            }
            const std::string difficulty = gamedata::difficulty_name_of_chart(entry.chart);
            if (difficulty == "Easy") {
                row.has_easy = true;
                difficulty_stages[0].insert(entry.stage_number);
            } else if (difficulty == "Normal") {
                row.has_normal = true;
                difficulty_stages[1].insert(entry.stage_number);
            } else if (difficulty == "Master") {
                row.has_master = true;
                difficulty_stages[2].insert(entry.stage_number);
            }
        }
        for (auto& [stage, row] : by_stage) rows_.push_back(std::move(row));
        // The sets drop duplicates, so a stage with two Easy charts counts once for Easy.
        for (std::size_t d = 0; d < 3; ++d) stage_counts_[d] = static_cast<int>(difficulty_stages[d].size());
    } catch (const std::exception&) {
        // A listing that fails part-way leaves the default table below.
        rows_.clear();
        stage_counts_ = {};
    }
    // Without any stage the table lists placeholder rows. A difficulty without stages counts
    // every row, so its line reads as stages still to clear rather than as nothing.
    if (rows_.empty()) {
        // Placeholder rows 1..10 have no charts, so no rank letter is shown for them.
        for (int stage = 1; stage <= 10; ++stage) rows_.push_back({stage, stage_label(stage), false, false, false});
    }
    for (int& count : stage_counts_) {
        // For example, with no Master stages and 14 rows, the Master count becomes 14 and its line
        // reads 0/14.
        if (count < 1) count = static_cast<int>(rows_.size());
    }
}

void SaveLoadModule::on_enter(App& app) {
    leaving_ = false;
    panel_open_ = false;
    panel_button_ = 0;
    page_ = 0;
    const auto& memory = app.menu_memory;
    // A remembered position wins over the active slot. Either one is clamped to 0..9, the ten
    // slots.
    const int remembered = memory.has_position[save_load_memory_entry]
                               ? memory.positions[save_load_memory_entry][0]
                               : app.save_profiles.active_slot;
    cursor_ = std::clamp(remembered, 0, 9);
    build_stage_rows(app);

    reset_font_set(fonts_);
    // Display fonts load only when the font file exists. Otherwise fonts_ stays empty and
    // draw_menu_text falls back to the renderer's built-in text.
    if (!gamedata::resolve_game_data_asset(app.root, "fonts/display.ttf").empty()) {
        load_display_fonts(app, fonts_, nullptr);
    }

    // A screen built without a presentation makes its own.
    if (!presentation_) presentation_ = std::make_shared<OptionsPresentation>();
    presentation_->on_enter(app);
    // Once the presentation has entered, the music request is cleared. If submenu music had
    // started on a live channel, it switches to "BGM_A2" on loop; the started flag is cleared only
    // when play_subsong succeeds.
    if (presentation_->entered) {
        presentation_->submenu_music_requested = false;
        if (presentation_->submenu_music_started && presentation_->bgm_channel != 0 &&
            app.audio.play_subsong(presentation_->bgm_channel, "BGM_A2", true)) {
            presentation_->submenu_music_started = false;
        }
    }
}

void SaveLoadModule::handle_event(App& app, const SDL_Event& event) {
    // A wheel turned down (negative y) goes to the next page, and up goes to the previous one.
    if (event.type != SDL_EVENT_MOUSE_WHEEL || event.wheel.y == 0.0f) return;
    change_page(app, event.wheel.y < 0.0f ? 1 : -1);
}

void SaveLoadModule::move_slot(App& app, int step) {
    // The cursor wraps both ways. From slot 0, a step of −1 gives ((−1 % 10) + 10) % 10 = 9,
    // because C++ % keeps the dividend's sign.
    cursor_ = ((cursor_ + step) % 10 + 10) % 10;
    play(app, "SELECT");
}

void SaveLoadModule::change_page(App& app, int step) {
    const int rows = static_cast<int>(rows_.size());
    // pages is the row count divided by rows_per_page, rounded up, so a partial last page still
    // counts. With 0 or 1 page the page stays 0. An unchanged page plays no sound.
    const int pages = (rows + rows_per_page - 1) / rows_per_page;
    const int last = pages < 2 ? 0 : pages - 1;
    const int next = std::clamp(page_ + step, 0, last);
    if (next == page_) return;
    page_ = next;
    play(app, "SELECT");
}

void SaveLoadModule::open_panel(App& app) {
    panel_open_ = true;
    // The panel always opens on its first button, load or create.
    panel_button_ = 0;
    play(app, "SELECT");
}

void SaveLoadModule::close_panel(App& app) {
    panel_open_ = false;
    play(app, "SELECT");
}

// A used slot becomes active and is saved. An empty slot goes through select_slot instead. Only a
// success plays OK and queues the main menu.
void SaveLoadModule::confirm_slot(App& app) {
    gamedata::SaveProfiles& profiles = app.save_profiles;
    bool saved = false;
    if (profiles.slots[static_cast<std::size_t>(cursor_)].used) {
        profiles.active_slot = cursor_;
        saved = profiles.save();
    } else {
        saved = profiles.select_slot(cursor_);
    }
    // A failed save leaves its message in the store, which the bottom line shows.
    if (!saved) return;
    play(app, "OK");
    leaving_ = true;
    app.pending_module = make_main_menu_screen(presentation_);
}

void SaveLoadModule::update(App& app, double dt) {
    // Once leaving, no later update handles input or queues a second screen.
    if (leaving_) return;
    presentation_->update(app, dt);
    const Input& input = app.input;
    const float mx = input.mouse_x;
    const float my = input.mouse_y;
    // While the panel is open, input goes only to it, and a click outside its two buttons is
    // swallowed.
    if (panel_open_) {
        if (input.left_clicked) {
            if (contains(panel_button_rects_[0], mx, my)) {
                confirm_slot(app);
            } else if (contains(panel_button_rects_[1], mx, my)) {
                close_panel(app);
            }
            return;
        }
        // Left or right toggles between button 0 and button 1.
        if (input.is_pressed(InputId::MenuLeft) || input.is_pressed(InputId::MenuRight)) {
            panel_button_ = 1 - panel_button_;
            play(app, "SELECT");
        }
        if (input.is_pressed(InputId::Confirm) && panel_button_ == 0) {
            confirm_slot(app);
        } else if ((input.is_pressed(InputId::Confirm) && panel_button_ == 1) || input.is_pressed(InputId::Cancel)) {
            close_panel(app);
        }
        return;
    }
    // The rectangles come from the last render. Clicking the cursor's slot opens the panel;
    // clicking another slot moves the cursor there by the index difference, which stays within
    // 0..9 and never wraps.
    if (input.left_clicked) {
        for (int slot = 0; slot < 10; ++slot) {
            if (!contains(slot_rects_[static_cast<std::size_t>(slot)], mx, my)) continue;
            if (slot == cursor_) {
                open_panel(app);
            } else {
                move_slot(app, slot - cursor_);
            }
            return;
        }
        if (contains(page_left_rect_, mx, my)) {
            change_page(app, -1);
        } else if (contains(page_right_rect_, mx, my)) {
            change_page(app, 1);
        }
        return;
    }
    // Each key is handled on its own. Confirm is checked before Cancel, so Confirm wins if both
    // are pressed.
    if (input.is_pressed(InputId::MenuUp)) move_slot(app, -1);
    if (input.is_pressed(InputId::MenuDown)) move_slot(app, 1);
    if (input.is_pressed(InputId::MenuLeft)) change_page(app, -1);
    if (input.is_pressed(InputId::MenuRight)) change_page(app, 1);
    if (input.is_pressed(InputId::Confirm)) {
        open_panel(app);
    } else if (input.is_pressed(InputId::Cancel)) {
        leaving_ = true;
        play(app, "SELECT");
        app.pending_module = make_main_menu_screen(presentation_);
    }
}

void SaveLoadModule::on_exit(App& app) {
    // Store the cursor here so on_enter can restore it next time.
    app.menu_memory.positions[save_load_memory_entry] = {cursor_, 0};
    app.menu_memory.has_position[save_load_memory_entry] = true;
    for (const auto& [key, texture] : text_cache_) app.textures.release(texture);
    text_cache_.clear();
    reset_font_set(fonts_);
    // The presentation is exited only when this screen holds its last reference. Once the main
    // menu has been given it, it keeps running.
    if (presentation_.use_count() <= 1) presentation_->on_exit(app);
}

// Shows the 1-based first and last rows of the page, cut at the row count, followed by the total
// number of rows.
std::string SaveLoadModule::page_text() const {
    const int rows = static_cast<int>(rows_.size());
    const int first = page_ * rows_per_page;
    const int last = std::min(first + rows_per_page, rows);
    return std::string(ui::localize("@ui.stages_upper")) + std::to_string(first + 1) + "-" + std::to_string(last) +
           " / " + std::to_string(rows);
}

void SaveLoadModule::draw_menu_text(App& app, Renderer& renderer, const SettingsCanvas& canvas, const Rect& rect,
                                    const std::string& text, float size, bool selected, int alignment,
                                    std::uint32_t colour) {
    // alignment 0 is left, 1 is centred and 2 is right within the canvas rectangle.
    if (text.empty()) return;
    const Rect box = canvas.to_window(rect);
    auto aligned_x = [&](float width) {
        return alignment == 0 ? box.x : alignment == 1 ? box.x + (box.w - width) / 2.0f : box.x + box.w - width;
    };
    if (fonts_ && !fonts_->fonts.empty()) {
        // The key holds text, size, selection and colour, so texts that differ in any of these
        // never share a texture.
        const std::string key = text + "|" + std::to_string(static_cast<int>(size)) +
                                (selected ? "|selected|" : "|normal|") + std::to_string(colour);
        auto found = text_cache_.find(key);
        if (found == text_cache_.end()) {
            // Naming by cache size gives each entry its own texture name for as long as the cache
            // is not cleared.
            const std::string name = ui::text_cache_key("save-load/text/" + std::to_string(text_cache_.size()));
            const std::uint32_t handle = find_or_rasterize(app, fonts_.get(), name, text, 4.0f * size,
                                                           make_menu_text_style(selected, colour), nullptr);
            if (handle == 0) return;
            found = text_cache_.emplace(key, handle).first;
        }
        const GlTexture* texture = app.textures.get(found->second);
        if (texture == nullptr) return;
        const auto tw = static_cast<float>(texture->width);
        const auto th = static_cast<float>(texture->height);
        // The 0.25 undoes the 4× raster size, and the text shrinks further if it would overflow
        // the box.
        const float k = std::min({canvas.s * 0.25f, box.w / tw, box.h / th});
        // Small texts read best mipmapped without anisotropy; the screen's own setting comes back
        // after this draw.
        const int filter = renderer.texture_filter_mode;
        const float anisotropy = renderer.anisotropy;
        renderer.texture_filter_mode = 2;
        renderer.anisotropy = 1.0f;
        renderer.draw_texture(*texture, 0, 0, tw, th, aligned_x(tw * k), box.y + (box.h - th * k) / 2.0f, tw * k,
                              th * k, {1.0f, 1.0f, 1.0f, 1.0f});
        renderer.texture_filter_mode = filter;
        // Anisotropy is restored clamped to the range 1..max_anisotropy.
        renderer.anisotropy = std::clamp(anisotropy, 1.0f, std::max(1.0f, renderer.max_anisotropy));
        return;
    }
    // Fallback text: the width is estimated at 6 units per character, and colour 0 picks the
    // default tint for selected or normal text.
    const float s = std::max(canvas.s * size / 10.0f, 0.5f);
    const float width = 6.0f * s * static_cast<float>(text.size());
    const Color tint = colour != 0 ? rgb_hex(colour) : rgb_hex(selected ? 0xFEF67A : 0xEFBB4B);
    renderer.draw_text(aligned_x(width), box.y + box.h / 2.0f - 3.5f * s, text.c_str(), tint, s);
}

void SaveLoadModule::render(App& app, Renderer& renderer) {
    // The screen is laid out on a 640 × 448 canvas fitted to the window.
    const SettingsCanvas c = fit_settings_canvas(renderer.width(), renderer.height(), 640.0f, 448.0f);
    presentation_->draw_background(app, renderer);
    auto fill = [&](const Rect& r, Color colour) { renderer.fill_rect(c.to_window(r), colour); };
    auto text = [&](const Rect& r, const std::string& t, float size, bool selected, int alignment,
                    std::uint32_t colour = 0) { draw_menu_text(app, renderer, c, r, t, size, selected, alignment, colour); };

    fill({19, 7, 602, 49}, save_panel_colour);
    fill({308, 57, 313, 310}, save_panel_colour);
    fill({19, 368, 288, 66}, save_panel_colour);
    text({31, 14, 250, 35}, ui::localize("@ui.profiles.title"), 25, false, 0);
    text({329, 14, 280, 35}, ui::localize("@ui.stage_records_upper"), 21, false, 2);

    const gamedata::SaveProfiles& profiles = app.save_profiles;
    for (int i = 0; i < 10; ++i) {
        const float y = 57.0f + 31.0f * static_cast<float>(i);
        const bool on_cursor = i == cursor_;
        const Rect row{19, y, 288, 30};
        fill(row, on_cursor ? save_highlight_colour : save_panel_colour);
        // Refreshed every frame, so clicks in update match what was last drawn.
        slot_rects_[static_cast<std::size_t>(i)] = c.to_window(row);
        text({31, y + 3, 20, 24}, std::to_string(i + 1), 14, on_cursor, 0);
        const gamedata::SaveSlot& slot = profiles.slots[static_cast<std::size_t>(i)];
        if (slot.used) {
            text({61, y + 3, 174, 24}, slot.name, 15, on_cursor, 0);
            if (i == profiles.active_slot) text({238, y + 5, 63, 20}, ui::localize("@ui.active_upper"), 11, true, 2);
        } else {
            text({61, y + 3, 234, 24}, ui::localize("@ui.new_profile_upper"), 15, on_cursor, 0);
        }
    }

    // Clamped to 0..1 because record_of indexes the charts by platform.
    const int platform = std::clamp(app.settings.chart_style, 0, 1);
    const gamedata::SaveSlot& current = profiles.slots[static_cast<std::size_t>(cursor_)];
    if (current.used) {
        text({31, 373, 264, 14}, current.name, 12, true, 0);
        for (int d = 0; d < 3; ++d) {
            const std::string line = record_line(app, d);
            text({31, 388.0f + 14.0f * static_cast<float>(d), 264, 13}, line, 10, false, 0);
        }
    } else {
        text({31, 383, 264, 33}, ui::localize("@ui.create_a_new_profile"), 15, true, 0);
    }

    text({336, 62, 117, 22}, ui::localize("@ui.stage"), 13, false, 0);
    text({463, 62, 22, 22}, "E", 13, false, 1);
    text({492, 62, 22, 22}, "N", 13, false, 1);
    text({521, 62, 22, 22}, "M", 13, false, 1);
    text({550, 62, 53, 22}, ui::localize("@ui.best_upper"), 12, false, 2);
    fill({320, 86, 289, 1}, line_colour);

    const int rows = static_cast<int>(rows_.size());
    const int first = page_ * rows_per_page;
    const int end = std::min(first + rows_per_page, rows);
    for (int r = first; r < end; ++r) {
        const int k = r - first;
        const float y = 90.0f + 19.5f * static_cast<float>(k);
        const StageRecordRow& row = rows_[static_cast<std::size_t>(r)];
        if (k % 2 == 0) fill({320, y, 289, 18.5f}, save_panel_colour);
        text({336, y, 117, 17.5f}, row.label, 12, false, 0,
             row.stage == 11 || row.stage == 12 ? extra_stage_colour : 0);
        const bool has[3] = {row.has_easy, row.has_normal, row.has_master};
        std::uint32_t best = 0;
        // The Best column takes the highest score of the three difficulties, including ones the
        // stage has no chart for. A rank letter appears only where the stage has that difficulty
        // and the record is cleared.
        for (int d = 0; d < 3; ++d) {
            const Rect cell{463.0f + 29.0f * static_cast<float>(d), y, 22, 17.5f};
            if (!current.used) {
                text(cell, "--", 13, false, 1);
                continue;
            }
            const gamedata::ChartRecord& record = record_of(app, cursor_, d, platform, row.stage);
            best = std::max(best, record.best_score);
            const bool shown = has[d] && record.cleared;
            text(cell, shown ? rank_letter(record.best_rank) : "--", 13, false, 1,
                 shown ? rank_rgb(record.best_rank) : 0);
        }
        // A best score of 0, or an empty slot, shows as "--".
        text({550, y, 53, 17.5f}, current.used && best != 0 ? std::to_string(best) : "--", 11, false, 2);
    }

    // Page controls appear only when the rows exceed one page. Otherwise their rectangles are
    // cleared.
    if (rows > rows_per_page) {
        fill({308, 368, 313, 31}, save_panel_colour);
        const Rect left{309, 369, 30, 29};
        const Rect right{590, 369, 30, 29};
        fill(left, save_panel_colour);
        fill(right, save_panel_colour);
        page_left_rect_ = c.to_window(left);
        page_right_rect_ = c.to_window(right);
        text(left, "<", 13, false, 1);
        text(right, ">", 13, false, 1);
        text({344, 372, 240, 23}, page_text(), 11, false, 1);
    } else {
        page_left_rect_ = {};
        page_right_rect_ = {};
    }

    if (panel_open_) {
        fill({176, 159, 288, 136}, confirm_panel_colour);
        fill({188, 163, 264, 1}, line_colour);
        // The title and the first button read "load" for a used slot and "create" for an empty
        // one.
        text({188, 181, 264, 32}, ui::localize(current.used ? "@ui.load_profile_upper" : "@ui.create_profile_upper"),
             22, false, 1);
        const Rect buttons[2] = {{188, 230, 131, 42}, {320, 230, 132, 42}};
        const char* labels[2] = {current.used ? "@ui.load_upper" : "@ui.create_upper", "@ui.cancel_upper"};
        for (int b = 0; b < 2; ++b) {
            const bool on = b == panel_button_;
            fill(buttons[b], on ? save_highlight_colour : save_panel_colour);
            panel_button_rects_[static_cast<std::size_t>(b)] = c.to_window(buttons[b]);
            text(buttons[b], ui::localize(labels[b]), 16, on, 1);
        }
    }
    // Any message the profile store left, for example after a failed save in confirm_slot, is
    // shown at the bottom.
    if (const std::string& error = app.save_profiles.last_error; !error.empty())
        text({39, 436, 555, 10}, error, 9, true, 0);
}

}  // namespace kest::modules
