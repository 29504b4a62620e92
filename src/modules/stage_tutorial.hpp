#pragma once
// The tutorial layer of the stage screen. During the lesson it plays the fixed script over
// the stage (balloons with their text strips, word and controller pictures, a sliding
// controller, a small meter) tick by tick from the stage's sample clock, and tells the stage
// screen where the playfield stands, when aiming is shown and when the stage plays itself.
// After the practice run it draws the practice-again menu. It holds no timer of its own: the
// stage screen feeds it the clock every frame (follow_clock).
//
// Main thread only, inside the stage screen's hooks.

#include "modules/title_background.hpp"
#include "modules/tutorial_script.hpp"
#include "render/draw_target.hpp"
#include "render/renderer.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest {
class App;
class TextureManager;
}  // namespace kest

namespace kest::modules {

struct TutorialStepState {
    Rect source;  // changed by frames
    TutorialPoint position;  // changed by slides and keyframes
    Color color;  // its alpha is a balloon's fade
    bool visible = false;
    std::uint32_t phase = 0;
    float slide_progress = 1.0f;  // 1 at slide_from, 0 at slide_to
    float slide_speed = 0.01f;
};

// A texture record by handle; null when the handle names nothing live.
using TextureLookup = std::function<const GlTexture*(std::uint32_t handle)>;

class StageTutorial {
public:
    // Ticks replayed by one call of follow_clock at most. A clock that jumps far (the lesson
    // restarted near its end) is caught up over the next frames instead of stalling one.
    static constexpr std::int64_t max_ticks_per_frame = 3000;
    // The tutorial clock stops at ten minutes.
    static constexpr std::int64_t max_clock_sample = 28'800'000;

    StageTutorial() = default;
    StageTutorial(const StageTutorial&) = delete;
    StageTutorial& operator=(const StageTutorial&) = delete;

    // `lesson`: the lesson loads the script and its pictures; the practice run only the menu.
    void load(App& app, bool lesson);
    void unload(App& app);
    void rebuild_script(int layout);
    void reset_timeline();
    // One tick; `sample` is the tick number times 800.
    void advance(std::int64_t sample);
    // Replays the ticks up to the stage sample (clamped to 0..10 min); a clock that went back
    // starts the timeline over. True when the timeline has reached the clock.
    bool follow_clock(std::int64_t stage_sample);

    // The canvas offset of the playfield centre now; (0, 0) when inactive or past the last
    // window.
    TutorialPoint playfield_offset() const;
    bool is_step_on_screen() const;
    bool in_aim_window() const { return active && in_window(aim_windows); }
    bool in_auto_window() const { return active && in_window(auto_windows); }

    void draw_overlay(DrawTarget& target, const VirtualCanvas& canvas, const TextureLookup& textures) const;
    void draw_overlay(App& app, Renderer& renderer) const;
    void draw_practice_menu(App& app, Renderer& renderer, bool selection, float time);

    std::vector<TutorialStep> steps;
    std::vector<TutorialStepState> step_states;
    std::vector<TutorialOffsetWindow> offset_windows;
    std::vector<SampleWindow> aim_windows;
    std::vector<SampleWindow> auto_windows;
    std::vector<SampleWindow> meter_windows;
    std::vector<MeterChange> meter_changes;
    std::uint64_t offset_index = 0;  // == offset_windows.size(): none
    std::uint64_t change_index = 0;
    std::int64_t last_sample = 0;
    std::int64_t last_tick = -1;
    float meter = 0.0f;
    bool active = false;
    TitleBackground background;
    std::unordered_map<std::string, std::uint32_t> images;  // the meter image is "ITFC.png"
    std::uint32_t practice_image = 0;
    std::uint32_t title_text = 0;
    std::uint32_t retry_text = 0;
    std::uint32_t back_text = 0;

private:
    bool in_window(const std::vector<SampleWindow>& windows) const;
    void draw_practice_buttons(Renderer& renderer, const VirtualCanvas& canvas, const TextureLookup& textures,
                               bool selection) const;
};

// The layout of the script for a catalog: 1 when the region folder in use is "JP".
int tutorial_layout(const std::filesystem::path& manifest_dir);

// A region drawn from an image, inset by half a texel on each side (toward the inside for
// regions of negative width or height), so neighbouring regions of a sheet never bleed in.
Rect inset_half_texel(Rect source);

}  // namespace kest::modules
