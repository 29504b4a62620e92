// Keyboard and mouse events pushed through SDL's own queue, the per-frame flags and events
// they become, and the menu auto-repeat.
#include "core/input/input.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

using kest::Input;
using kest::InputEvent;
using kest::InputId;
using kest::index_of;

class SdlEvents : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_EVENTS)) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }

    // Builds a keyboard event with only the fields the component reads. Zero-initialising leaves
    // the timestamp at 0, and a test below expects a nonzero time on such an event once it has
    // passed through SDL's queue.
    static SDL_Event key(SDL_Keycode code, bool down, bool repeat = false) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_KEY_DOWN : SDL_EVENT_KEY_UP;
        event.key.key = code;
        event.key.down = down;
        event.key.repeat = repeat;
        return event;
    }

    // Builds a mouse button event at the fixed position (12, 34), which the click test reads back
    // from mouse_x and mouse_y.
    static SDL_Event mouse_button(Uint8 button, bool down) {
        SDL_Event event{};
        event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        event.button.button = button;
        event.button.down = down;
        event.button.x = 12.0f;
        event.button.y = 34.0f;
        return event;
    }

    // Pushes the events through SDL's queue and hands everything polled to the component.
    static void deliver(Input& input, std::initializer_list<SDL_Event> pushed) {
        // An ASSERT in a void helper returns only from the helper, though the failure is still
        // recorded. All events are pushed before any is polled, so one frame handles them in push
        // order.
        for (SDL_Event event : pushed) ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
        SDL_Event event;
        while (SDL_PollEvent(&event)) input.handle_event(event);
    }

    // One frame as the App runs it.
    static void frame(Input& input, std::initializer_list<SDL_Event> pushed, double dt) {
        // The order matters. The tests expect pressed flags and events to reflect only what this
        // frame delivered, and expect update(dt) to advance the menu auto-repeat after the frame's
        // key events are in.
        input.begin_frame();
        deliver(input, pushed);
        input.update(dt);
    }

    // Scans every id in ascending order, so the result can be compared directly with
    // KeyCase::pressed, which is written in id order.
    static std::vector<InputId> pressed_ids(const Input& input) {
        std::vector<InputId> ids;
        for (std::size_t i = 0; i < kest::input_id_count; ++i) {
            if (input.pressed[i]) ids.push_back(static_cast<InputId>(i));
        }
        return ids;
    }
};

// One key pressed under one controller orientation. A single key may set several flags: Space sets
// both Confirm and Strum but gives only a Strum event.
struct KeyCase {
    const char* name;
    SDL_Keycode key;
    // Passed to set_controller_orientation. The rows use 0, 1 and 2, and show the same key landing
    // in different face slots: SDLK_2 gives FaceLeft under 1.
    int orientation;
    std::vector<InputId> pressed;  // in id order
    std::vector<InputId> events;   // press events, in order
};

// gtest calls this to print a parameter, so failures show the row name instead of the struct's
// bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyTable : public SdlEvents, public testing::WithParamInterface<KeyCase> {};

TEST_P(KeyTable, KeyDownGivesFlagsAndPressEvents) {
    const KeyCase& c = GetParam();
    Input input;
    // The orientation is set before the frame, so the key is mapped under that layout.
    input.set_controller_orientation(c.orientation);
    frame(input, {key(c.key, true)}, 1.0 / 60.0);

    EXPECT_EQ(pressed_ids(input), c.pressed);
    std::vector<InputId> events;
    // A key-down must only ever produce press events, never releases.
    for (const InputEvent& event : input.events) {
        EXPECT_FALSE(event.released);
        events.push_back(static_cast<InputId>(event.id));
    }
    EXPECT_EQ(events, c.events);
}

// The rows show that menu ids (Confirm, Cancel, Pause, Leave, Menu*) come as flags only, while
// game ids (Strum, Key*, Face*) also emit press events. Arrow keys set only the menu flag. The
// last lambda names each instantiated test after its row.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    testing::Values(
        KeyCase{"Escape", SDLK_ESCAPE, 0, {InputId::Cancel, InputId::Leave}, {}},
        KeyCase{"Backspace", SDLK_BACKSPACE, 0, {InputId::Cancel, InputId::Leave}, {}},
        KeyCase{"Return", SDLK_RETURN, 0, {InputId::Confirm, InputId::Pause}, {}},
        KeyCase{"KeypadEnter", SDLK_KP_ENTER, 0, {InputId::Confirm, InputId::Pause}, {}},
        KeyCase{"Space", SDLK_SPACE, 0, {InputId::Confirm, InputId::Strum}, {InputId::Strum}},
        KeyCase{"Z", SDLK_Z, 0, {InputId::Strum}, {InputId::Strum}},
        KeyCase{"W", SDLK_W, 0, {InputId::MenuUp, InputId::KeyUp}, {InputId::KeyUp}},
        KeyCase{"A", SDLK_A, 0, {InputId::MenuLeft, InputId::KeyLeft}, {InputId::KeyLeft}},
        KeyCase{"UpArrowIsOnlyAMenuFlag", SDLK_UP, 0, {InputId::MenuUp}, {}},
        KeyCase{"FourIsLeftSlot", SDLK_4, 0, {InputId::FaceLeft}, {InputId::FaceLeft}},
        KeyCase{"KIsDownSlot", SDLK_K, 0, {InputId::FaceDown}, {InputId::FaceDown}},
        KeyCase{"DownButtonIsFaceLeftInLayoutB", SDLK_2, 1, {InputId::FaceLeft}, {InputId::FaceLeft}},
        KeyCase{"LeftButtonIsFaceUpInLayoutB", SDLK_J, 1, {InputId::FaceUp}, {InputId::FaceUp}},
        KeyCase{"UpButtonIsFaceLeftInLayoutC", SDLK_8, 2, {InputId::FaceLeft}, {InputId::FaceLeft}},
        KeyCase{"OtherKeysAreIgnored", SDLK_Q, 0, {}, {}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// Keys carrying SDL's repeat flag produce neither flags nor events, so held-key stepping comes
// only from update's own timer.
TEST_F(SdlEvents, RepeatedKeyDownIsIgnored) {
    Input input;
    frame(input, {key(SDLK_RETURN, true, true), key(SDLK_Z, true, true)}, 0.0);
    EXPECT_TRUE(pressed_ids(input).empty());
    EXPECT_TRUE(input.events.empty());
}

TEST_F(SdlEvents, SecondSpaceWhileHeldAddsNoStrum) {
    Input input;
    // The second down is not marked as a repeat, so only the held state can stop a second Strum
    // event.
    frame(input, {key(SDLK_SPACE, true), key(SDLK_SPACE, true)}, 0.0);
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_TRUE(input.is_pressed(InputId::Confirm));

    // Only the release of Space produces an event on this frame: it is a release, and it clears
    // held.
    frame(input, {key(SDLK_SPACE, false)}, 0.0);
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_TRUE(input.events[0].released);
    EXPECT_TRUE(input.is_released(InputId::Strum));
    EXPECT_FALSE(input.is_held(InputId::Strum));
}

// The event keeps SDL's nanosecond timestamp unchanged, and each new event carries a larger
// sequence than the one before.
TEST_F(SdlEvents, EventsKeepSdlTimestampsAndRisingSequence) {
    Input input;
    SDL_Event z = key(SDLK_Z, true);
    z.common.timestamp = 5'000'000'123;
    frame(input, {z}, 0.0);
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(input.events[0].time_ns, 5'000'000'123);
    const std::uint64_t first = input.events[0].sequence;

    frame(input, {key(SDLK_Z, false)}, 0.0);
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_GT(input.events[0].sequence, first);
    // The release was pushed with timestamp 0, yet it comes back nonzero: SDL stamps such events
    // when they are pushed.
    EXPECT_GT(input.events[0].time_ns, 0);
}

TEST_F(SdlEvents, FocusLossReleasesHeldActionsAtTheFocusEventsTime) {
    Input input;
    frame(input, {key(SDLK_Z, true), key(SDLK_RIGHT, true)}, 0.0);
    // The right arrow alone gives a full-length aim of (1, 0).
    EXPECT_FLOAT_EQ(input.aim_x(), 1.0f);

    SDL_Event focus{};
    focus.type = SDL_EVENT_WINDOW_FOCUS_LOST;
    focus.common.timestamp = 9'000'000'000;
    // The focus event is the only thing delivered on this frame, so every change seen afterwards
    // comes from it.
    frame(input, {focus}, 0.0);
    ASSERT_EQ(input.events.size(), 1u);
    // Only Strum gets a release event, because the arrow never emitted a press event; its state is
    // cleared without one.
    EXPECT_EQ(input.events[0].id, index_of(InputId::Strum));
    EXPECT_TRUE(input.events[0].released);
    EXPECT_EQ(input.events[0].time_ns, 9'000'000'000);
    EXPECT_FALSE(input.arrow_held[1]);
    EXPECT_FLOAT_EQ(input.aim_x(), 0.0f);
    // The focus loss also clears index 1 of arrow_held, the aim, and the horizontal repeat
    // direction.
    EXPECT_EQ(input.horizontal_repeat.direction, 0);
}

TEST_F(SdlEvents, ArrowKeysAimWithUnitLength) {
    Input input;
    frame(input, {key(SDLK_RIGHT, true), key(SDLK_DOWN, true)}, 0.0);
    // The diagonal is normalised: (1, 1) / √2 gives about 0.7071 on each axis, and positive y is
    // the down arrow.
    EXPECT_NEAR(input.aim_x(), 0.70710678f, 1e-6);
    EXPECT_NEAR(input.aim_y(), 0.70710678f, 1e-6);
    frame(input, {key(SDLK_RIGHT, false)}, 0.0);
    // Once right is released, only down remains, giving (0, 1).
    EXPECT_FLOAT_EQ(input.aim_x(), 0.0f);
    EXPECT_FLOAT_EQ(input.aim_y(), 1.0f);
}

// Outside pointer mode, a left click sets Confirm and holds MousePrimary, and a right click sets
// Cancel. In both cases the position is copied from the event.
TEST_F(SdlEvents, ClicksAreMenuChoicesOutsideThePointerMode) {
    Input input;
    frame(input, {mouse_button(SDL_BUTTON_LEFT, true)}, 0.0);
    EXPECT_TRUE(input.is_pressed(InputId::Confirm));
    EXPECT_TRUE(input.is_held(InputId::MousePrimary));
    EXPECT_FLOAT_EQ(input.mouse_x, 12.0f);
    EXPECT_FLOAT_EQ(input.mouse_y, 34.0f);
    // The left release and the right press arrive in the same frame; each is checked separately.
    frame(input, {mouse_button(SDL_BUTTON_LEFT, false), mouse_button(SDL_BUTTON_RIGHT, true)}, 0.0);
    EXPECT_TRUE(input.is_released(InputId::MousePrimary));
    EXPECT_TRUE(input.is_pressed(InputId::Cancel));
    // Outside pointer mode, the right button is expected not to hold MouseSecondary.
    EXPECT_FALSE(input.is_held(InputId::MouseSecondary));
}

TEST_F(SdlEvents, UncapturedClickInPointerModePressesNothing) {
    Input input;
    // With pointer mode on but pointer_captured still false, a click only records left_clicked and
    // left_button_held.
    input.pointer_mode = true;
    frame(input, {mouse_button(SDL_BUTTON_LEFT, true)}, 0.0);
    EXPECT_TRUE(input.left_clicked);
    EXPECT_TRUE(input.left_button_held);
    EXPECT_TRUE(pressed_ids(input).empty());
    EXPECT_TRUE(input.events.empty());

    // Once captured, the right button presses MouseSecondary instead of Cancel.
    input.pointer_captured = true;
    frame(input, {mouse_button(SDL_BUTTON_RIGHT, true)}, 0.0);
    EXPECT_TRUE(input.is_pressed(InputId::MouseSecondary));
    EXPECT_FALSE(input.is_pressed(InputId::Cancel));
}

TEST_F(SdlEvents, CapturedMouseMotionAimsByDirectionOnly) {
    Input input;
    input.pointer_mode = true;
    input.pointer_captured = true;
    input.relative_mode = true;
    SDL_Event motion{};
    motion.type = SDL_EVENT_MOUSE_MOTION;
    // A large horizontal move. The expected mouse_aim.x of 200 shows the stored offset is bounded
    // well below the raw 500, while the aim keeps only its direction, (1, 0).
    motion.motion.xrel = 500.0f;
    frame(input, {motion}, 0.0);
    EXPECT_TRUE(input.mouse_moved);
    EXPECT_FLOAT_EQ(input.mouse_aim.x, 200.0f);
    EXPECT_FLOAT_EQ(input.aim_x(), 1.0f);
    EXPECT_FLOAT_EQ(input.aim_y(), 0.0f);

    // A real stick movement takes the aim back.
    input.set_stick_aim(0, 32767);
    EXPECT_FALSE(input.mouse_aim_active);
    input.update(0.0);
    EXPECT_FLOAT_EQ(input.aim_x(), 0.0f);
    EXPECT_FLOAT_EQ(input.aim_y(), 1.0f);
}

// --- auto-repeat ---

struct RepeatCase {
    const char* name;
    double dt;
    int frames;
    // The indices of the frames, counted from 0, on which MenuUp is set.
    std::vector<int> steps;  // frames on which MenuUp is set
};

void PrintTo(const RepeatCase& c, std::ostream* os) { *os << c.name; }

class RepeatTable : public SdlEvents, public testing::WithParamInterface<RepeatCase> {};

// Frame times that are exact in binary keep the expected frames free of rounding.
TEST_P(RepeatTable, HeldDirectionStepsAfterDelayThenAtTheRate) {
    const RepeatCase& c = GetParam();
    Input input;
    std::vector<int> steps;
    int key_up_presses = 0;
    // W goes down only on frame 0; the later frames just let dt pass while it stays held.
    for (int f = 0; f < c.frames; ++f) {
        if (f == 0) {
            frame(input, {key(SDLK_W, true)}, c.dt);
        } else {
            frame(input, {}, c.dt);
        }
        if (input.is_pressed(InputId::MenuUp)) steps.push_back(f);
        if (input.is_pressed(InputId::KeyUp)) ++key_up_presses;
    }
    EXPECT_EQ(steps, c.steps);
    // KeyUp is pressed exactly once however long W is held: the auto-repeat sets menu flags only.
    EXPECT_EQ(key_up_presses, 1);
    frame(input, {key(SDLK_W, false)}, c.dt);
    EXPECT_TRUE(input.is_released(InputId::KeyUp));
}

// Traced for the 0.0625 rows: the timer starts at 0.5 on the press frame. Frames 1 to 8 spend 8 ×
// 0.0625 = 0.5 and step at exactly 0. The timer then gets 0.1; frames 9 and 10 spend 0.125 and
// step, carrying −0.025 into 0.075, and so on. For 0.25-second frames, the timer reaches 0 on
// frame 2, and each later frame overshoots the 0.1 period yet still steps once.
INSTANTIATE_TEST_SUITE_P(
    Timing, RepeatTable,
    testing::Values(
        // 0.5 s, then the 0.1 s rhythm with its remainder carried: 0.625, 0.75, 0.8125, 0.9375.
        RepeatCase{"SixteenthSecondFrames", 0.0625, 16, {0, 8, 10, 12, 13, 15}},
        // Long frames step every frame once the delay has passed, never slower.
        RepeatCase{"QuarterSecondFrames", 0.25, 6, {0, 2, 3, 4, 5}},
        RepeatCase{"NoTimePasses", 0.0, 40, {0}},
        RepeatCase{"NegativeTimeCountsAsNone", -1.0, 10, {0}}),
    [](const testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

// Holding A and D together leaves horizontal_repeat.direction at 0, and neither menu flag is set
// during the following ten frames.
TEST_F(SdlEvents, OpposingDirectionsCancelUntilOneIsReleased) {
    Input input;
    frame(input, {key(SDLK_A, true), key(SDLK_D, true)}, 0.0625);
    EXPECT_EQ(input.horizontal_repeat.direction, 0);
    for (int f = 0; f < 10; ++f) {
        frame(input, {}, 0.0625);
        EXPECT_FALSE(input.is_pressed(InputId::MenuLeft));
        EXPECT_FALSE(input.is_pressed(InputId::MenuRight));
    }
    // Releasing A leaves D alone. It steps right at once and restarts the 0.5-second delay, as the
    // timer read on that same frame shows.
    frame(input, {key(SDLK_A, false)}, 0.0625);
    EXPECT_TRUE(input.is_pressed(InputId::MenuRight));
    EXPECT_DOUBLE_EQ(input.horizontal_repeat.timer, 0.5);
    // Seven frames of 0.0625 leave 0.0625 on the timer, so no step. The eighth frame brings it to
    // 0 and steps again.
    for (int f = 1; f < 8; ++f) {
        frame(input, {}, 0.0625);
        EXPECT_FALSE(input.is_pressed(InputId::MenuRight)) << "frame " << f;
    }
    frame(input, {}, 0.0625);
    EXPECT_TRUE(input.is_pressed(InputId::MenuRight));
}

}  // namespace

namespace {

// The stage's pointer capture on a real (offscreen) window: it follows the window's focus,
// and leaving the pointer mode drops a drag in progress.
TEST(PointerCapture, FollowsModeAndFocusAndDropsDrags) {
    // Needs the video subsystem and a real window, unlike the event-only fixture above.
    ASSERT_TRUE(SDL_Init(SDL_INIT_VIDEO)) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("capture", 64, 64, 0);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // Focus is read rather than assumed, because an offscreen window may never receive input
    // focus. The capture expectations follow from it.
    const bool focused = (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
    {
        kest::Input input;
        // The second argument turns pointer mode on here and off at the later call, as the checks
        // show.
        input.update_pointer_capture(window, true, true);
        EXPECT_TRUE(input.pointer_mode);
        EXPECT_EQ(input.capture_window, window);
        EXPECT_EQ(input.pointer_captured, focused);
        // Relative mode is expected only when capture succeeded, and then must match what SDL
        // reports for the window.
        EXPECT_EQ(input.relative_mode, focused && SDL_GetWindowRelativeMouseMode(window));

        // A drag in progress while the stage gives up the pointer mode.
        input.pointer_captured = true;
        input.press(InputId::MousePrimary);
        input.left_button_held = true;
        // Leaving pointer mode releases MousePrimary with a released flag, clears
        // left_button_held, and forgets the window.
        input.update_pointer_capture(window, false, true);
        EXPECT_FALSE(input.pointer_mode);
        EXPECT_EQ(input.capture_window, nullptr);
        EXPECT_FALSE(input.pointer_captured);
        EXPECT_FALSE(input.is_held(InputId::MousePrimary));
        EXPECT_TRUE(input.is_released(InputId::MousePrimary));
        EXPECT_FALSE(input.left_button_held);

        // Re-enters pointer mode so that shutdown has a capture to undo.
        input.update_pointer_capture(window, true, false);
        input.shutdown();
        EXPECT_EQ(input.capture_window, nullptr);
        EXPECT_FALSE(input.relative_mode);
    }
    // After shutdown and the end of Input's life, SDL itself reports relative mode off on the
    // window.
    EXPECT_FALSE(SDL_GetWindowRelativeMouseMode(window));
    SDL_DestroyWindow(window);
    // The window is destroyed before SDL_Quit, which shuts down the video subsystem it belongs to.
    SDL_Quit();
}

}  // namespace
