#pragma once
// The stage select screen: the playable stages of the current chart style under three
// difficulty tabs (Easy, Normal, Master; a fourth, Multi, only when a caller opens the screen
// on it), with keyboard, controller and mouse navigation, a preview of the selected stage (its
// image, a 20-second excerpt of its music, its song titles and the active profile's records)
// and the way into the stage: through the story movie that comes before it when movies are on,
// else through the loading screen, or, in practice mode, through the practice panel straight
// into the stage screen. Cancel returns to the main menu.
//
// The screen lays out on a 640 x 448 canvas. The rectangles its input tests (tabs, list,
// rows, scrollbar) are those the previous frame drew. It remembers one cursor per tab in the
// App's menu memory (entries 17 to 20). Everything it loads (textures, channels, fonts, the
// stage cues added to the bank) is released in on_exit. Main thread only; the audio manager
// decodes preview cues on its own worker and the screen only polls.
//
// Texts, rank stamps and preview images become textures as the drawing first needs them, a
// few per frame: a frame starts a new one only while its own work is under `load_budget_seconds`
// (the first of a frame always may, except in the frame the screen was entered in, whose
// entry already loaded), and draws what is not ready yet from the next frame on. Making a
// texture can cost a software GL driver tens of milliseconds (it compiles code for each new
// kind of texture), so the whole screen's worth in one frame froze the window.
//
// State is public, like the 3D stage's: the screen's own files (data files, preview music,
// practice panel, drawing) and its tests work on it directly.

#include "core/rect.hpp"
#include "filetypes/chc/chart_data.hpp"
#include "gamedata/playable_stage_entry.hpp"
#include "host/app.hpp"
#include "host/kest_module.hpp"
#include "modules/stage_select_audio.hpp"
#include "modules/title_background.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kest {
struct FontSet;
struct VirtualCanvas;
}  // namespace kest

namespace kest::modules {

// Whether a stage is listed under a tab (0 Easy, 1 Normal, 2 Master, 3 Multi).
bool matches_tab(const gamedata::PlayableStageEntry& entry, int tab);
// 0 Easy, 2 Master, 1 for any other difficulty name of the entry's chart.
int difficulty_index(const gamedata::PlayableStageEntry& entry);
// The folder holding the stage's audio.json, or an empty path.
std::filesystem::path find_stage_audio_dir(App& app, const gamedata::PlayableStageEntry& entry);
// The name of the first cue of a playable (not Intro, not End) section; empty when none.
std::string choose_preview_cue(const ChartData& chart);
// "preview/<key>/PS2/" or ".../PSP/" by the entry's platform.
std::string preview_cue_prefix(const gamedata::PlayableStageEntry& entry);
// The name a section's phase code shows in the practice list.
const char* practice_phase_name(std::uint32_t battle_phase);
// The practice rows drawn for a cursor and list size: [first, last).
std::pair<int, int> practice_visible_rows(int cursor, int count);
void draw_framed_rect(Renderer& renderer, const VirtualCanvas& canvas, Rect rect, Color fill, Color border,
                      float border_width);

class StageSelectModule : public KestModule {
public:
    static constexpr int visible_rows = 7;
    static constexpr int first_memory_entry = 17;

    StageSelectModule(int difficulty_tab, int practice_mode);
    // Tests hand in a recording audio service; without one the screen uses the App's manager.
    StageSelectModule(int difficulty_tab, int practice_mode, std::unique_ptr<StageSelectAudio> audio);
    ~StageSelectModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void handle_event(App& app, const SDL_Event& event) override;
    void update(App& app, double seconds) override;
    void render(App& app, Renderer& renderer) override;

    // Navigation (stage_select_module.cpp).
    void rebuild_list(App& app);
    void filter_list();
    void clamp_scroll();
    void move_cursor(App& app, int d);
    void select_index(App& app, int i);
    void scroll_by(App& app, int n);
    int row_at(float x, float y) const;
    void page_tab(App& app, int d);
    void set_tab(App& app, int t);
    void move_tab_highlight(App& app, int d);
    bool tab_has_entries(int t) const;
    void confirm_selection(App& app);
    void play_cue(App& app, const char* cue);
    void save_cursor();

    // Data files (stage_select_data_files.cpp).
    void load_rank_stamps(App& app);
    void release_atlas_textures(App& app);

    // Preview images and drawing (stage_select_drawing.cpp).
    // The cursor's preview, loaded now if need be; 0 when it has none.
    std::uint32_t preview_texture(App& app);
    void load_preview_vignette(App& app);
    void draw_menu_text(App& app, Renderer& renderer, const VirtualCanvas& canvas, Rect rect, const std::string& text,
                        float height, bool selected, int align);
    void draw_rank_stamp(App& app, Renderer& renderer, const VirtualCanvas& canvas, Rect rect,
                         const gamedata::PlayableStageEntry& entry);
    void draw_chart_style_label(App& app, Renderer& renderer, const VirtualCanvas& canvas);

    // Preview music (stage_select_preview_music.cpp).
    void update_preview_music(App& app);
    void stop_preview_music(App& app, bool restore_bgm);
    void on_cursor_moved();
    void advance_preview_timer(double dt);

    // Practice panel (practice_panel.cpp).
    void open_practice(App& app);
    void move_practice_cursor(App& app, int d);
    void start_practice_section(App& app);
    void close_practice(App& app);
    void play_practice_preview(App& app);
    void draw_practice_panel(App& app, Renderer& renderer);
    void update_practice(App& app);

    // Paced texture loads (stage_select_drawing.cpp). A frame's work starts with the entry or
    // the update (or the drawing, when drawn without an update) and ends with the drawing.
    void begin_frame_work(bool entry = false);
    void end_frame_work();
    // Whether a new texture may be made now; false puts it off and sets `loads_waiting`.
    bool may_load();

    StageSelectAudio& audio() { return *audio_; }

    int focus = 0;
    int highlighted_tab = 1;
    std::vector<gamedata::PlayableStageEntry> all_entries;
    std::vector<gamedata::PlayableStageEntry> entries;
    std::unordered_map<int, std::array<std::string, 2>> songs;
    int initial_tab = 1;
    int tab = 1;
    int practice_mode = 0;
    App::MenuMemory* menu_memory = nullptr;  // the App's; set by on_enter
    int cursor = 0;
    int scroll_top = 0;
    float wheel_accumulator = 0.0f;
    bool dragging = false;
    float drag_offset = 0.0f;
    Rect list_rect;
    Rect track_rect;
    Rect thumb_rect;
    bool practice_open = false;
    gamedata::PlayableStageEntry practice_entry;
    ChartData practice_chart;
    std::vector<std::uint64_t> practice_sections;
    int practice_cursor = 0;
    std::string message;
    TitleBackground background;
    std::uint32_t circle_texture = 0;
    std::uint32_t vignette_texture = 0;
    std::uint32_t portraits_texture = 0;
    std::array<Rect, 10> portrait_rects{};
    std::uint32_t ranks_texture = 0;
    std::array<Rect, 6> rank_rects{};
    bool rank_stamps_looked_for = false;  // load_rank_stamps ran this visit
    AudioChannelHandle bgm_channel = 0;
    AudioChannelHandle se_channel = 0;
    AudioChannelHandle preview_channel = 0;
    bool practice_bank_loaded = false;
    std::unordered_map<std::string, std::uint32_t> preview_textures;
    std::unordered_map<std::string, std::uint32_t> text_textures;
    std::unique_ptr<FontSet> font_set;
    std::unordered_set<std::string> missing_previews;
    std::unordered_set<std::string> preview_banks;
    int preview_stage = -1;
    int resolved_stage = -1;
    std::string preview_cue;
    double dwell_seconds = 0.0;
    double preview_seconds = 0.0;
    bool preview_finished = false;
    std::vector<Rect> row_rects;
    std::array<Rect, 3> tab_rects{};
    double clock_seconds = 0.0;
    double load_budget_seconds = 0.008;
    bool loads_waiting = false;  // the last frame put a texture off

private:
    bool update_pointer(App& app);
    // The cursor's preview; nullopt while its load waits for a later frame (when `paced`).
    std::optional<std::uint32_t> find_preview(App& app, bool paced);

    std::chrono::steady_clock::time_point frame_started_{};
    int frame_loads_ = 0;
    bool frame_open_ = false;
    std::unique_ptr<StageSelectAudio> audio_;
};

}  // namespace kest::modules
