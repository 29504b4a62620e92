#pragma once
// The end of a stage on screen: the outcome overlay (the win banner rising over a darkening
// screen, or the lose screen with its retry and quit buttons), the lose menu's input, and the
// tutorial's practice-again menu input (practise again, or go on to Stage 1). Input comes in
// as flags so the menus are tested without a window; the stage screen turns the frame's
// input into them and plays the cues they ask for.

#include "modules/hud_surface.hpp"

#include <cstdint>
#include <functional>

namespace kest::modules {

struct OutcomeOverlayView {
    bool ended = false;
    bool won = false;
    float end_frames = 0.0f;  // frames at 30 per second since the end
    float lose_menu_delay = 150.0f;  // frames before the lose screen shows
    bool retry_selected = true;
    GlTexture outcome;  // win and lose banners
    GlTexture again;  // question banner and two button faces
    GlTexture retry_label;
    GlTexture end_label;
    // The lose screen's backdrop at a time in seconds (the menu background and its overlay).
    std::function<void(float seconds)> draw_backdrop;
};

void draw_outcome_overlay(HudSurface& surface, const OutcomeOverlayView& view, float width, float height);

struct MenuInput {
    bool toggle = false;  // a direction that moves between the two entries
    bool confirm = false;
    bool cancel = false;
};

// The lose menu's choice: retry or quit, carried out 8 frames (at 30 per second) after it was
// confirmed, so its "OK" is heard.
struct LoseMenu {
    enum class Outcome { waiting, retry, quit };
    struct Step {
        bool play_select = false;
        bool play_ok = false;
        bool confirmed_now = false;  // the rest of the frame's update is skipped
        Outcome outcome = Outcome::waiting;
    };

    Step step(const MenuInput& input, double seconds);

    bool retry = true;  // the entry selected
    bool confirmed = false;
    bool retry_chosen = true;
    float countdown_frames = 0.0f;
};

// The two buttons of the tutorial's practice-again menu, as canvas rectangles: left practises
// again, right goes on to Stage 1.
inline constexpr Rect tutorial_menu_buttons[2] = {{151, 301, 105, 112}, {393, 300, 105, 112}};

// 0 or 1 for the button whose inscribed ellipse holds the point (drawable pixels), -1 for none.
int tutorial_menu_button_at(const HudCanvas& canvas, float x, float y);

enum TutorialMenuAction : std::int32_t {
    tutorial_action_none = 0,
    tutorial_action_retry = 1,
    tutorial_action_stage_one = 2,
    tutorial_action_leave = 3,
};

struct TutorialMenuInput {
    MenuInput keys;
    bool mouse_moved = false;
    bool mouse_clicked = false;
    float mouse_x = 0.0f;
    float mouse_y = 0.0f;
    HudCanvas canvas;
};

struct TutorialMenuStep {
    bool play_select = false;
    const char* cue = nullptr;  // "OK" or "CANCEL" with a chosen action
    std::int32_t action = tutorial_action_none;
};

// One frame of the open menu with no action pending. `cursor`: true for the left button.
TutorialMenuStep step_tutorial_menu(bool& cursor, const TutorialMenuInput& input);

}  // namespace kest::modules
