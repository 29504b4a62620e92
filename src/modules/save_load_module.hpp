#pragma once
// The save profiles screen, opened from the main menu: the ten profile slots, the cursor's
// slot's cleared-stage counts and score totals per difficulty, and a paged table of its
// per-stage ranks and best scores for the chart edition chosen in the settings. Confirming a
// slot opens a small panel that loads the used slot or creates a profile in the free one;
// either writes Save/profiles.json and returns to the main menu. The save store's last error
// (a failed write, or a profiles file that could not be read) shows on the bottom line; a
// failed write keeps the screen.
//
// Shares the menu presentation with the main menu. Laid out on a 640 x 448 canvas; texts are
// textures under text-cache keys, or the built-in bitmap font without the display font.
// Main thread only.

#include "core/rect.hpp"
#include "host/kest_module.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest {
struct FontSet;
}

namespace kest::modules {

class OptionsPresentation;
struct SettingsCanvas;

struct StageRecordRow {
    int stage = 0;
    std::string label;
    bool has_easy = false;
    bool has_normal = false;
    bool has_master = false;
};

class SaveLoadModule : public KestModule {
public:
    static constexpr int rows_per_page = 14;

    explicit SaveLoadModule(std::shared_ptr<OptionsPresentation> presentation);
    ~SaveLoadModule() override;

    void on_enter(App& app) override;
    void on_exit(App& app) override;
    void handle_event(App& app, const SDL_Event& event) override;
    void update(App& app, double dt) override;
    void render(App& app, Renderer& renderer) override;

    int cursor() const { return cursor_; }
    int page() const { return page_; }
    bool panel_open() const { return panel_open_; }
    const std::vector<StageRecordRow>& stage_rows() const { return rows_; }
    const std::array<int, 3>& stage_counts() const { return stage_counts_; }
    // The text textures drawn so far, by cache key: the text, "|", the size, "|selected|" or
    // "|normal|" and the colour.
    const std::unordered_map<std::string, std::uint32_t>& text_cache() const { return text_cache_; }
    // The slot rows' hit areas as last drawn (window pixels).
    const std::array<Rect, 10>& slot_rects() const { return slot_rects_; }

    static int count_cleared_stages(const App& app, int slot, int difficulty, int platform);
    static std::uint64_t total_best_score(const App& app, int slot, int difficulty, int platform);
    // "S", "A", "B", "C", "D" for the rank codes 5, 1, 2, 3, 4; "--" for any other.
    static const char* rank_letter(int rank);
    // The cursor slot's line for a difficulty (0 Easy, 1 Normal, 2 Master): cleared stages,
    // "/", the difficulty's stages and the best-score total, e.g. "NORMAL 1/2   5400".
    std::string record_line(const App& app, int difficulty) const;
    // The text of the page line under the table, e.g. "STAGES 15-20 / 20".
    std::string page_text() const;

private:
    void build_stage_rows(App& app);
    void move_slot(App& app, int step);
    void change_page(App& app, int step);
    void open_panel(App& app);
    void close_panel(App& app);
    void confirm_slot(App& app);
    void draw_menu_text(App& app, Renderer& renderer, const SettingsCanvas& canvas, const Rect& rect,
                        const std::string& text, float size, bool selected, int alignment, std::uint32_t colour = 0);
    void play(App& app, const char* cue);

    std::array<Rect, 10> slot_rects_{};
    Rect page_left_rect_{};
    Rect page_right_rect_{};
    std::array<Rect, 2> panel_button_rects_{};
    std::unique_ptr<FontSet> fonts_;
    std::unordered_map<std::string, std::uint32_t> text_cache_;
    std::vector<StageRecordRow> rows_;
    std::shared_ptr<OptionsPresentation> presentation_;
    int cursor_ = 0;
    int panel_button_ = 0;
    int page_ = 0;
    std::array<int, 3> stage_counts_{};
    bool leaving_ = false;
    bool panel_open_ = false;
};

}  // namespace kest::modules
