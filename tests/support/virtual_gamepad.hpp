#pragma once
// A gamepad that exists only in SDL, for tests that play with a controller.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>

namespace kest::test {

// A gamepad that exists only in SDL: its left stick is the aim the stage screen reads.
class VirtualGamepad {
public:
    VirtualGamepad() {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = "Scripted pad";
        id_ = SDL_AttachVirtualJoystick(&desc);
        if (id_ != 0) joystick_ = SDL_OpenJoystick(id_);
    }
    ~VirtualGamepad() {
        if (joystick_ != nullptr) SDL_CloseJoystick(joystick_);
        if (id_ != 0) SDL_DetachVirtualJoystick(id_);
    }
    VirtualGamepad(const VirtualGamepad&) = delete;
    VirtualGamepad& operator=(const VirtualGamepad&) = delete;

    bool ready() const { return joystick_ != nullptr; }
    void button(SDL_GamepadButton which, bool down) const { SDL_SetJoystickVirtualButton(joystick_, which, down); }
    void aim(float x, float y) const {
        const auto axis = [](float v) { return static_cast<Sint16>(std::lround(std::clamp(v, -1.0f, 1.0f) * 32767.0f)); };
        SDL_SetJoystickVirtualAxis(joystick_, SDL_GAMEPAD_AXIS_LEFTX, axis(x));
        SDL_SetJoystickVirtualAxis(joystick_, SDL_GAMEPAD_AXIS_LEFTY, axis(y));
    }

private:
    SDL_JoystickID id_ = 0;
    SDL_Joystick* joystick_ = nullptr;
};

}  // namespace kest::test
