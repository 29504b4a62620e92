#pragma once
// The tutorial layer of a tutorial stage: the lesson's timeline of steps with their pictures
// and texts, the windows in which the stage plays itself, the aim ranges inside guard runs,
// and the practice-again menu. The stage screen asks it where the playfield sits, whether the
// current step is on screen and whether the frame plays itself; the overlay and the menu are
// drawn by it. Until a lesson is loaded it is inactive and every answer is neutral.

#include <cstdint>
#include <utility>
#include <vector>

namespace kest {
class App;
class Renderer;
}  // namespace kest

namespace kest::modules {

struct TutorialStepLayout {
    float offset_x = 0.0f;  // playfield offset, 640 x 448 units
    float offset_y = 0.0f;
};

class StageTutorial {
public:
    void load(App&, bool) {}
    void unload(App&) {}
    void draw_overlay(App&, Renderer&) {}
    void draw_practice_menu(App&, Renderer&, bool, float) {}
    bool is_step_on_screen() const { return true; }

    bool active = false;
    std::int64_t last_sample = 0;
    // Inclusive sample ranges in which the stage plays itself, and in which the aim counts
    // inside a guard run.
    std::vector<std::pair<std::int64_t, std::int64_t>> auto_windows;
    std::vector<std::pair<std::int64_t, std::int64_t>> aim_ranges;
    std::vector<TutorialStepLayout> steps;
    std::int64_t current_step = -1;
};

}  // namespace kest::modules
