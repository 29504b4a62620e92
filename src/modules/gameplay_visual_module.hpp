#pragma once
// The visual-profile editor: the options sub-screen on which the player styles the battle
// playfield (vision cone, aim arrows, centre nub, trace line, notes, guards) and the font of
// the menus. It edits the App's settings in place, shows live previews drawn by the stage's own
// battle drawing, and saves and loads these settings as profile files through the platform's
// file dialogs.
//
// The screen is a list of sections (visual_editor_rows.hpp) on a 1280 x 720 canvas fitted into
// the window, with a modal colour picker for the colour rows and a font list with a sample.
// It runs inside the shared menu presentation, so the options' background and music go on.
// Its parts are split by idea: navigation and the list (gameplay_visual_module.cpp), the rows
// (gameplay_visual_rows.cpp), the colour picker (gameplay_visual_picker.cpp), the font list
// (gameplay_visual_fonts.cpp), the profile dialogs (gameplay_visual_dialogs.cpp), the previews
// (gameplay_visual_previews.cpp) and the cached texts (gameplay_visual_text.cpp).
//
// Main thread only; a profile dialog's answer may come from another thread and is handed over
// in the dialog seam's locked record, which the screen polls each frame.

#include "core/color.hpp"
#include "core/rect.hpp"
#include "host/app.hpp"
#include "host/kest_module.hpp"
#include "modules/editor_text.hpp"
#include "modules/visual_editor_rows.hpp"
#include "render/ui_fonts.hpp"
#include "stage/battle_skins.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kest::modules {

class OptionsPresentation;

class GameplayVisualModule : public KestModule {
public:
    static constexpr int fixed_slot_count = 12;
    static constexpr int initial_slot_count = 14;

    explicit GameplayVisualModule(std::shared_ptr<OptionsPresentation> presentation);
    ~GameplayVisualModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void handle_event(App& app, const SDL_Event& event) override;
    void update(App& app, double seconds) override;
    void render(App& app, Renderer& renderer) override;

    // --- sections and the list ---
    void switch_section(EditorSection section);
    void move_cursor(App& app, int step);
    void select_row(App& app, int index);
    // True when the cursor had to move to stay visible.
    bool scroll_by(int rows);
    Rect row_rect(int index) const;           // virtual canvas
    int row_at(float x, float y) const;       // window pixels; -1 for none
    int visible_row_count() const;
    int row_count() const;
    EditorRow row_kind(int index) const;
    void play_se(App& app, const char* cue);

    // --- rows ---
    std::string row_label(int index) const;
    std::string row_value_text(const App& app, int index) const;
    int colour_target_of_row(int index) const;
    // The settings colour the picker edits; null while it is closed.
    Color* edited_colour(App& app) const;
    void adjust_value(App& app, int direction);
    void activate_row(App& app);
    void reload_note_skin(App& app);
    void reload_centre_skin(App& app);
    void reload_arrow_skin(App& app);
    void reload_guard_icons(App& app);

    // --- colour picker ---
    void open_colour_picker(App& app, int target);
    void set_edit_colour(App& app, const Color& colour);
    void apply_hsv(App& app);
    void set_hex_text(App& app, std::string_view text);
    void paste_hex(App& app);

    // --- profile dialogs ---
    void open_profile_dialog(App& app, int mode);
    void poll_profile_dialog(App& app);

    // --- menu font ---
    void open_font_list(App& app);
    void choose_font(App& app, int row);
    void apply_ui_font(App& app);

    // --- cached texts ---
    void ensure_text_textures(App& app, EditorTextSlot& slot, const std::string& text, float size,
                              EditorTextStyle style);
    float draw_text_slot(App& app, Renderer& renderer, const std::string& text, float x, float y, float size,
                         bool selected, EditorTextSlot& slot, bool right_aligned, EditorTextStyle style,
                         float max_width, bool centred);

    // --- state, read by the screen's tests and the options screen ---
    EditorSection section() const { return section_; }
    EditorSection return_section() const { return return_section_; }
    int cursor() const { return cursor_; }
    int scroll() const { return scroll_; }
    const std::string& status_text() const { return status_text_; }
    int colour_target() const { return colour_target_; }
    const std::string& hex_text() const { return hex_text_; }
    bool hex_valid() const { return hex_valid_; }
    bool text_input_active() const { return text_input_active_; }
    bool select_all() const { return select_all_; }
    float hue() const { return hue_; }
    float saturation() const { return saturation_; }
    float value() const { return value_; }
    float alpha() const { return alpha_; }
    bool picker_focus_on_hue() const { return keyboard_focus_; }
    bool dialog_open() const { return dialog_state_ != nullptr; }
    const std::vector<ui::FontFileEntry>& font_entries() const { return font_entries_; }
    const std::vector<EditorTextSlot>& label_slots() const { return label_slots_; }
    const std::vector<EditorTextSlot>& value_slots() const { return value_slots_; }
    const std::array<EditorTextSlot, fixed_slot_count>& fixed_slots() const { return fixed_slots_; }
    const std::shared_ptr<OptionsPresentation>& presentation() const { return presentation_; }
    std::uint32_t note_atlas_texture() const { return note_atlas_texture_; }
    std::uint32_t font_preview_texture() const { return font_preview_texture_; }
    const std::string& font_preview_path() const { return font_preview_path_; }

    int dialog_mode() const { return dialog_mode_; }

private:
    struct Canvas {
        float s = 1.0f;
        float ox = 0.0f;
        float oy = 0.0f;
        float x(float v) const { return ox + s * v; }
        float y(float v) const { return oy + s * v; }
    };
    Canvas canvas() const;
    float panel_width() const;
    void keep_cursor_visible();
    void go_back(App& app);
    void update_list(App& app);
    void handle_wheel(App& app, const SDL_MouseWheelEvent& wheel);
    void render_list(App& app, Renderer& renderer, const Canvas& c);
    void refresh_row_texts(App& app, const Canvas& c);
    void draw_scrollbar(Renderer& renderer, const Canvas& c);
    Rect scroll_track() const;  // virtual canvas
    void remember_position();

    void rebuild_label_fonts(App& app, const std::filesystem::path& primary);
    void reset_text_slot(App& app, EditorTextSlot& slot);
    void reset_all_text_slots(App& app);
    void release_shared_texts_of_other_sizes(App& app);
    std::string own_texture_name(const EditorTextSlot& slot, bool selected) const;

    void handle_picker_event(App& app, const SDL_Event& event);
    void update_picker(App& app);
    void draw_picker(App& app, Renderer& renderer, const Canvas& c);
    void close_picker(App& app, bool keep);
    void start_text_input(App& app);
    void stop_text_input(App& app);
    void step_hue(App& app, float degrees);

    void draw_font_preview(App& app, Renderer& renderer, Rect rect);
    void load_guard_preview_background(App& app);
    void draw_preview_frames(Renderer& renderer, const Canvas& c);
    void draw_previews(App& app, Renderer& renderer, const Canvas& c);

    std::shared_ptr<OptionsPresentation> presentation_;
    std::unique_ptr<FontSet> label_fonts_;
    std::vector<EditorTextSlot> label_slots_;
    std::vector<EditorTextSlot> value_slots_;
    std::array<EditorTextSlot, fixed_slot_count> fixed_slots_{};
    EditorSection section_ = EditorSection::main;
    EditorSection return_section_ = EditorSection::main;
    std::vector<ui::FontFileEntry> font_entries_;
    std::uint32_t font_preview_texture_ = 0;
    std::string font_preview_path_;
    std::shared_ptr<FileDialogState> dialog_state_;
    int dialog_mode_ = 0;  // 0 open (load), 1 save
    std::vector<std::string> arrow_skins_;
    std::vector<std::string> centre_skins_;
    std::vector<std::string> note_skins_;
    std::string status_text_;
    App::MenuMemory* menu_memory_ = nullptr;
    int cursor_ = 0;
    int scroll_ = 0;
    bool scrollbar_drag_ = false;
    int view_width_ = 1280;
    int view_height_ = 720;
    double time_ = 0.0;
    // The canvas scale the shared text textures were made at; a resize releases the others.
    float text_scale_ = 0.0f;

    int colour_target_ = 0;
    int drag_mode_ = 0;  // 0 none, 1 saturation/value square, 2 hue bar
    std::string hex_text_;
    bool text_input_active_ = false;
    bool select_all_ = false;
    bool hex_valid_ = true;
    bool key_consumed_ = false;
    bool keyboard_focus_ = false;  // false: the square, true: the hue bar
    float hue_ = 0.0f;
    float saturation_ = 0.0f;
    float value_ = 1.0f;
    float alpha_ = 1.0f;
    Color colour_before_{};

    std::uint32_t trace_texture_ = 0;
    std::uint32_t note_atlas_texture_ = 0;
    std::uint32_t guard_preview_texture_ = 0;
    std::uint32_t aim_texture_ = 0;
    std::uint32_t wing_texture_ = 0;
    std::uint32_t centre_texture_ = 0;
    std::uint32_t centre_pressed_texture_ = 0;
    stage::GuardIconHandles guard_icon_textures_{};
    NoteAtlasLayout note_atlas_layout_{};
    std::vector<std::string> guard_icon_sets_;
};

}  // namespace kest::modules
