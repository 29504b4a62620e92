// Controllers through SDL's virtual joysticks (a mapped gamepad and a plain joystick with a
// hat), the stick aim with its dead zone, snap and orientation, and the aim smoothing.
#include "core/input/input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

namespace {

using kest::Input;
using kest::InputId;
using kest::index_of;

// SDL is started fresh for each test, and TearDown detaches every virtual device the test attached
// before SDL_Quit.
class VirtualControllers : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) << SDL_GetError(); }
    void TearDown() override {
        for (SDL_JoystickID id : attached_) SDL_DetachVirtualJoystick(id);
        SDL_Quit();
    }

    // It declares the gamepad type with every standard axis and button, so open_first_controller
    // opens it as a gamepad, whereas a plain joystick is left unmapped.
    SDL_JoystickID attach_gamepad(const char* name) {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = name;
        return attach(desc);
    }

    // A controller SDL has no mapping for: raw buttons, two axes (one stick) or four (two)
    // and a hat.
    SDL_JoystickID attach_plain_joystick(const char* name, int axes = 2) {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_UNKNOWN;
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = 16;
        desc.nhats = 1;
        desc.name = name;
        return attach(desc);
    }

    // Lets SDL turn the virtual device's new state into events and hands them over.
    static void pump(Input& input) {
        SDL_UpdateJoysticks();
        SDL_Event event;
        while (SDL_PollEvent(&event)) input.handle_event(event);
    }

    // It throws away the events that attaching and opening queued, so the next frame sees only
    // what the test changes.
    static void drain_events() {
        SDL_UpdateJoysticks();
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
    }

private:
    // An id of zero means the attach failed. Each id is kept so that TearDown can detach it.
    SDL_JoystickID attach(const SDL_VirtualJoystickDesc& desc) {
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        EXPECT_NE(id, 0u) << SDL_GetError();
        attached_.push_back(id);
        return id;
    }

    std::vector<SDL_JoystickID> attached_;
};

TEST_F(VirtualControllers, GamepadButtonsAndSticks) {
    const SDL_JoystickID id = attach_gamepad("Kest Test Pad");
    Input input;
    input.open_first_controller();
    ASSERT_NE(input.gamepad, nullptr);
    EXPECT_EQ(input.gamepad_id, id);
    EXPECT_EQ(input.gamepad_name, "Kest Test Pad");
    drain_events();
    SDL_Joystick* device = SDL_GetGamepadJoystick(input.gamepad.get());

    input.begin_frame();
    SDL_SetJoystickVirtualButton(device, SDL_GAMEPAD_BUTTON_SOUTH, true);
    SDL_SetJoystickVirtualButton(device, SDL_GAMEPAD_BUTTON_DPAD_UP, true);
    pump(input);
    input.update(0.0);
    // In the default layout, the south button counts both as its face button and as Confirm.
    EXPECT_TRUE(input.is_pressed(InputId::Confirm));
    EXPECT_TRUE(input.is_pressed(InputId::FaceDown));
    EXPECT_TRUE(input.is_pressed(InputId::MenuUp));
    EXPECT_TRUE(input.is_held(InputId::DpadUp));

    input.begin_frame();
    SDL_SetJoystickVirtualButton(device, SDL_GAMEPAD_BUTTON_SOUTH, false);
    SDL_SetJoystickVirtualAxis(device, SDL_GAMEPAD_AXIS_LEFTX, 16000);
    pump(input);
    input.update(1.0 / 60.0);
    EXPECT_TRUE(input.is_released(InputId::FaceDown));
    // The aim is the axis fraction rescaled by the stick shaping, not the raw 16000 / 32767.
    EXPECT_NEAR(input.aim_x(), (16000.0f / 32767.0f - 0.213623046875f) / 0.713134765625f, 1e-5);
    EXPECT_FLOAT_EQ(input.aim_y(), 0.0f);

    // Layout B aims with the right stick.
    input.set_controller_orientation(1);
    // Changing the layout re-reads the sticks at once. The left stick no longer aims, so the aim
    // drops to zero before any new frame.
    EXPECT_FLOAT_EQ(input.aim_x(), 0.0f);
    input.begin_frame();
    SDL_SetJoystickVirtualAxis(device, SDL_GAMEPAD_AXIS_RIGHTX, 16000);
    pump(input);
    input.update(1.0 / 60.0);
    EXPECT_FLOAT_EQ(input.aim_x(), 0.0f);
    // The right stick's push to the right comes out on y, the same value as the HalfRightLayoutB
    // row of the table.
    EXPECT_NEAR(input.aim_y(), 0.385f, 0.001f);
}

TEST_F(VirtualControllers, PlainJoystickHatPressesTogetherAndButtonsMapByNumber) {
    const SDL_JoystickID id = attach_plain_joystick("Kest Plain Stick");
    Input input;
    input.open_first_controller();
    ASSERT_EQ(input.gamepad, nullptr) << "the plain stick was mapped as a gamepad";
    ASSERT_NE(input.joystick, nullptr);
    EXPECT_EQ(input.joystick_id, id);
    drain_events();

    input.begin_frame();
    SDL_SetJoystickVirtualHat(input.joystick.get(), 0, SDL_HAT_LEFTUP);
    pump(input);
    input.update(0.0);
    // A single hat change to up-left gives two events, up then left, with the same time and
    // sequence.
    ASSERT_EQ(input.events.size(), 2u);
    EXPECT_EQ(input.events[0].id, index_of(InputId::DpadUp));
    EXPECT_EQ(input.events[1].id, index_of(InputId::DpadLeft));
    EXPECT_EQ(input.events[0].time_ns, input.events[1].time_ns);
    EXPECT_EQ(input.events[0].sequence, input.events[1].sequence);
    EXPECT_TRUE(input.is_pressed(InputId::MenuUp));
    EXPECT_TRUE(input.is_pressed(InputId::MenuLeft));
    const std::uint64_t hat_sequence = input.events[0].sequence;

    input.begin_frame();
    SDL_SetJoystickVirtualHat(input.joystick.get(), 0, SDL_HAT_UP);
    SDL_SetJoystickVirtualButton(input.joystick.get(), 9, true);  // Start
    pump(input);
    input.update(0.0);
    // Going from up-left to up releases only the left; up stays held and produces no event.
    ASSERT_EQ(input.events.size(), 1u);
    EXPECT_EQ(input.events[0].id, index_of(InputId::DpadLeft));
    EXPECT_TRUE(input.events[0].released);
    EXPECT_GT(input.events[0].sequence, hat_sequence);
    // Button 9 of an unmapped stick gives both Pause and Confirm.
    EXPECT_TRUE(input.is_pressed(InputId::Pause));
    EXPECT_TRUE(input.is_pressed(InputId::Confirm));

    input.begin_frame();
    SDL_SetJoystickVirtualAxis(input.joystick.get(), 0, -32768);
    pump(input);
    input.update(0.0);
    // Full left is exactly -1, as in the FullLeftIsMinusOne row.
    EXPECT_FLOAT_EQ(input.aim_x(), -1.0f);
}

// On a plain joystick the second stick is axes 2 and 3: layout B aims with it, both when the
// layout changes (the stick is read at once) and as the axes move; layout C keeps the first.
TEST_F(VirtualControllers, PlainJoystickWithTwoSticksAimsWithTheSecondInLayoutB) {
    attach_plain_joystick("Kest Twin Stick", 4);
    Input input;
    input.open_first_controller();
    ASSERT_NE(input.joystick, nullptr);
    SDL_SetJoystickVirtualAxis(input.joystick.get(), 2, 16000);
    // The axis is moved before the events are drained, so no event carries it; the layout change
    // must read it from the device.
    drain_events();

    input.set_controller_orientation(1);
    EXPECT_FLOAT_EQ(input.aim_x(), 0.0f);
    EXPECT_NEAR(input.aim_y(), 0.385f, 0.001f);

    input.begin_frame();
    SDL_SetJoystickVirtualAxis(input.joystick.get(), 0, -32768);
    SDL_SetJoystickVirtualAxis(input.joystick.get(), 2, 0);
    SDL_SetJoystickVirtualAxis(input.joystick.get(), 3, -32768);
    pump(input);
    input.update(0.0);
    // The second stick pushed up, turned a quarter as layout B turns it.
    EXPECT_FLOAT_EQ(input.aim_x(), 1.0f);
    EXPECT_FLOAT_EQ(input.aim_y(), 0.0f);

    // Layout C aims with the first stick again and turns its x into minus y, so full left (-1, 0)
    // becomes (0, 1).
    input.set_controller_orientation(2);
    EXPECT_FLOAT_EQ(input.aim_x(), 0.0f);
    EXPECT_FLOAT_EQ(input.aim_y(), 1.0f);
}

TEST_F(VirtualControllers, RemovalOpensTheNextControllerAndSelectionFallsBack) {
    const SDL_JoystickID first = attach_gamepad("Pad One");
    const SDL_JoystickID second = attach_gamepad("Pad Two");
    Input input;
    input.open_first_controller();
    ASSERT_EQ(input.gamepad_id, first);

    const auto list = input.list_controllers();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].name, "Pad Two");

    EXPECT_TRUE(input.select_controller(static_cast<int>(first)));
    EXPECT_TRUE(input.select_controller(static_cast<int>(second)));
    EXPECT_EQ(input.gamepad_name, "Pad Two");
    // An unknown id gives false and falls back to the first controller.
    EXPECT_FALSE(input.select_controller(999999));
    EXPECT_EQ(input.gamepad_id, first);

    drain_events();
    ASSERT_TRUE(SDL_DetachVirtualJoystick(first));
    pump(input);
    // Removing the open pad opens the remaining one.
    EXPECT_EQ(input.gamepad_id, second);

    input.shutdown();
    EXPECT_EQ(input.gamepad, nullptr);
    EXPECT_TRUE(input.gamepad_name.empty());
    // With no device open, rumble reports failure.
    EXPECT_FALSE(input.rumble(1.0f, 1.0f));
}

TEST_F(VirtualControllers, OrientationChangeKeepsAHeldFaceButtonHeldWithoutEvents) {
    attach_gamepad("Kest Test Pad");
    Input input;
    input.open_first_controller();
    ASSERT_NE(input.gamepad, nullptr);
    drain_events();

    input.begin_frame();
    SDL_SetJoystickVirtualButton(SDL_GetGamepadJoystick(input.gamepad.get()), SDL_GAMEPAD_BUTTON_SOUTH, true);
    pump(input);
    ASSERT_TRUE(input.is_held(InputId::FaceDown));

    // The held south button moves from FaceDown to FaceLeft silently. No event and no press is
    // made, so a later release still pairs with a hold.
    input.set_controller_orientation(1);
    EXPECT_TRUE(input.events.empty());
    EXPECT_TRUE(input.is_held(InputId::FaceLeft));
    EXPECT_FALSE(input.is_held(InputId::FaceDown));
    EXPECT_FALSE(input.is_pressed(InputId::FaceLeft));

    input.begin_frame();
    SDL_SetJoystickVirtualButton(SDL_GetGamepadJoystick(input.gamepad.get()), SDL_GAMEPAD_BUTTON_SOUTH, false);
    pump(input);
    ASSERT_EQ(input.events.size(), 1u);
    // The release is reported under the new layout's name.
    EXPECT_EQ(input.events[0].id, index_of(InputId::FaceLeft));
    EXPECT_TRUE(input.events[0].released);
}

// --- stick shaping, without a device ---

struct StickCase {
    // name labels the case. x and y are raw axis values, and orientation is the layout index set
    // directly on the Input. aim_x and aim_y are the expected raw_aim.
    const char* name;
    std::int16_t x;
    std::int16_t y;
    int orientation;
    float aim_x;
    float aim_y;
};

void PrintTo(const StickCase& c, std::ostream* os) { *os << c.name; }

class StickTable : public testing::TestWithParam<StickCase> {};

TEST_P(StickTable, DeadZoneSnapAndOrientation) {
    const StickCase& c = GetParam();
    Input input;
    // It sets the field directly rather than calling set_controller_orientation, so only
    // set_stick_aim's shaping is tested, without re-reading a device.
    input.orientation = c.orientation;
    input.set_stick_aim(c.x, c.y);
    EXPECT_NEAR(input.raw_aim.x, c.aim_x, 5e-4);
    EXPECT_NEAR(input.raw_aim.y, c.aim_y, 5e-4);
}

INSTANTIATE_TEST_SUITE_P(
    Aim, StickTable,
    testing::Values(StickCase{"HalfRight", 16000, 0, 0, 0.38523f, 0.0f},
                    StickCase{"HalfRightLayoutB", 16000, 0, 1, 0.0f, 0.38523f},
                    StickCase{"HalfRightLayoutC", 16000, 0, 2, 0.0f, -0.38523f},
                    StickCase{"InsideDeadZone", 7000, 0, 0, 0.0f, 0.0f},
                    StickCase{"DeadZoneIsRound", 4000, -4000, 0, 0.0f, 0.0f},
                    StickCase{"FullLeftIsMinusOne", -32768, 0, 0, -1.0f, 0.0f},
                    StickCase{"NearlyStraightSnaps", 32767, 1500, 0, 1.0f, 0.0f},
                    StickCase{"DiagonalEnoughStaysDiagonal", 32767, 3000, 0, 0.99584f, 0.09117f},
                    StickCase{"FullDeflectionBeforeTheEdge", 0, 30368, 0, 0.0f, 1.0f}),
    [](const testing::TestParamInfo<StickCase>& info) { return std::string(info.param.name); });

TEST(AimSmoothing, SlowSweepIsSmoothedAndReleaseIsImmediate) {
    Input input;
    input.raw_aim = {0.5f, 0.0f};
    // The first update takes the raw aim as it is.
    input.update(1.0 / 60.0);
    EXPECT_FLOAT_EQ(input.smoothed_aim.x, 0.5f);  // a start is not smoothed

    input.raw_aim = {0.55f, 0.0f};
    input.update(1.0 / 60.0);
    // With a step of 1/60 s the blend factor is 1 - exp(-(1/60) / 0.06), about 0.243, so the
    // smoothed aim moves a quarter of the way toward the raw aim.
    const float factor = 1.0f - std::exp(-(1.0f / 60.0f) / 0.06f);
    EXPECT_NEAR(factor, 0.243f, 0.001f);
    EXPECT_NEAR(input.smoothed_aim.x, 0.5f + 0.05f * factor, 1e-6);

    const float before = input.smoothed_aim.x;
    input.raw_aim = {before + 0.01f, 0.0f};  // a wobble under the length threshold
    input.update(1.0 / 60.0);
    // A change of 0.01 is ignored and the smoothed aim stays put.
    EXPECT_FLOAT_EQ(input.smoothed_aim.x, before);

    input.raw_aim = {};
    input.update(1.0 / 60.0);
    // Letting go drops the aim to zero at once, with no blending.
    EXPECT_FLOAT_EQ(input.smoothed_aim.x, 0.0f);
}

}  // namespace
