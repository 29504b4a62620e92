// Controllers, the aim direction, pointer capture and rumble.
#include "core/input/input.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kest {

namespace {

// Stick dead zone and full deflection, in normalised axis units: 7000 / 32768 and
// 30368 / 32768, the range worn pads still reach.
constexpr float stick_dead_zone = 0.213623046875f;
// A stick at dead zone plus live range (about 0.927) already reads full deflection. For r = 0.57,
// (0.57 - 0.2136) / 0.7131 gives about 0.5.
constexpr float stick_live_range = 0.713134765625f;
// A stick pushed nearly along one axis snaps onto it, so a slightly crooked push still aims
// straight.
constexpr float snap_min_length = 0.85f;
// Snapping applies only when the aim is at least 0.85 long and the other component is at most
// 0.055.
constexpr float snap_max_off_axis = 0.055f;
// A stick move at least this large, to a point this far out, takes the aim back from the mouse.
constexpr float stick_takeover_step = 0.025f;
// Both limits must be exceeded: a small twitch or a move near the centre leaves the mouse in
// charge.
constexpr float stick_takeover_length = 0.2f;

constexpr float aim_epsilon = 0.0001f;
constexpr float wobble_angle = 0.017453292f;  // one degree
constexpr float wobble_length = 0.015f;
// A gap to the target of at least 0.1 is taken in one step instead of being smoothed.
constexpr float smoothing_jump = 0.1f;
// The smoothing time constant, in seconds.
constexpr double smoothing_time_constant = 0.06;
// The farthest the accumulated mouse aim may be from the centre, in the units of relative mouse
// motion.
constexpr float mouse_aim_radius = 200.0f;
// A mouse aim shorter than this reads as no aim, so a direction is not taken from a tiny offset.
constexpr float mouse_aim_min_length = 3.0f;

float length_of(AimVector v) { return std::hypot(v.x, v.y); }

float normalise_axis(std::int16_t value) {
    // Negative values are divided by 32768 and positive ones by 32767, so both -32768 and 32767
    // map to exactly ±1.
    return value < 0 ? static_cast<float>(value) / 32768.0f : static_cast<float>(value) / 32767.0f;
}

std::int16_t axis_value(SDL_Joystick* joystick, int axis) {
    // An axis the joystick lacks reads as centred.
    return axis < SDL_GetNumJoystickAxes(joystick) ? SDL_GetJoystickAxis(joystick, axis) : std::int16_t{0};
}

}  // namespace

// --- opening and closing ---

void Input::open_gamepad(SDL_JoystickID id) {
    // Only one controller is open at a time. Id 0 is refused, and a device that is not a gamepad
    // is left for open_joystick.
    if (gamepad != nullptr || joystick != nullptr || id == 0 || !SDL_IsGamepad(id)) return;
    SDL_Gamepad* opened = SDL_OpenGamepad(id);
    if (opened == nullptr) return;
    gamepad.reset(opened);
    gamepad_id = id;
    const char* name = SDL_GetGamepadName(opened);
    gamepad_name = name != nullptr ? name : "Unknown Gamepad";
    // The aim is cleared so nothing from a previous device carries over.
    smoothed_aim = {};
    raw_aim = {};
}

void Input::open_joystick(SDL_JoystickID id) {
    if (gamepad != nullptr || joystick != nullptr || id == 0) return;
    SDL_Joystick* opened = SDL_OpenJoystick(id);
    if (opened == nullptr) return;
    joystick.reset(opened);
    joystick_id = id;
    const char* name = SDL_GetJoystickName(opened);
    joystick_name = name != nullptr ? name : "Unknown Joystick";
    smoothed_aim = {};
    raw_aim = {};
}

// Gamepads are tried before plain joysticks; each loop stops at the first device that opens.
void Input::open_first_controller() {
    if (gamepad != nullptr || joystick != nullptr) return;
    int count = 0;
    if (SDL_JoystickID* ids = SDL_GetGamepads(&count)) {
        for (int i = 0; i < count && gamepad == nullptr; ++i) open_gamepad(ids[i]);
        SDL_free(ids);
    }
    if (gamepad != nullptr) return;
    if (SDL_JoystickID* ids = SDL_GetJoysticks(&count)) {
        for (int i = 0; i < count && joystick == nullptr; ++i) open_joystick(ids[i]);
        SDL_free(ids);
    }
}

void Input::close_gamepad() {
    gamepad.reset();
    gamepad_id = 0;
    gamepad_name.clear();
    smoothed_aim = {};
    raw_aim = {};
}

void Input::close_joystick() {
    joystick.reset();
    joystick_id = 0;
    joystick_name.clear();
    smoothed_aim = {};
    raw_aim = {};
    // A newly opened joystick starts from a centred hat.
    hat_bits.fill(false);
}

// Lists every joystick id SDL reports, with a placeholder for an unnamed one.
std::vector<ControllerInfo> Input::list_controllers() const {
    std::vector<ControllerInfo> list;
    int count = 0;
    if (SDL_JoystickID* ids = SDL_GetJoysticks(&count)) {
        for (int i = 0; i < count; ++i) {
            const char* name = SDL_GetJoystickNameForID(ids[i]);
            list.push_back({static_cast<std::int32_t>(ids[i]), name != nullptr ? name : "Unknown Controller"});
        }
        SDL_free(ids);
    }
    return list;
}

bool Input::select_controller(int id) {
    const SDL_JoystickID current = gamepad != nullptr ? gamepad_id : joystick_id;
    const auto wanted = static_cast<SDL_JoystickID>(id);
    // Asking for the current device changes nothing. It reports success unless that id is 0.
    if (wanted == current) return id != 0;
    // Held buttons are cleared so none stay down from the device being closed.
    held.fill(false);
    held_at_frame_start.fill(false);
    close_gamepad();
    close_joystick();
    open_gamepad(wanted);
    if (gamepad == nullptr) open_joystick(wanted);
    // If the wanted id cannot be opened, the first available controller is opened instead. The
    // result is then false, because only the wanted id counts as success.
    if (gamepad == nullptr && joystick == nullptr) open_first_controller();
    const SDL_JoystickID now = gamepad != nullptr ? gamepad_id : joystick_id;
    return now == wanted;
}

void Input::handle_controller_added(SDL_JoystickID id) {
    // A device plugged in later is taken only when none is open.
    if (gamepad != nullptr || joystick != nullptr) return;
    open_gamepad(id);
    if (gamepad == nullptr) open_joystick(id);
}

void Input::set_controller_orientation(int value) {
    // Values below 1 become 0, 1 stays 1, and anything above 1 becomes 2.
    const std::int32_t next = value < 1 ? 0 : (value == 1 ? 1 : 2);
    if (next == orientation) return;

    std::array<bool, 4> position_held{};
    // Held states are recorded by position under the old orientation, because face_id maps
    // positions to different ids once the orientation changes.
    for (int position = 0; position < 4; ++position) position_held[position] = is_held(face_id(position));

    const auto is_face = [](std::uint8_t id) {
        return id >= index_of(InputId::FaceLeft) && id <= index_of(InputId::FaceUp);
    };
    for (std::size_t i = index_of(InputId::FaceLeft); i <= index_of(InputId::FaceUp); ++i) {
        pressed[i] = held[i] = held_at_frame_start[i] = released[i] = false;
    }
    // Queued face events would be read under the new mapping, so they are dropped.
    std::erase_if(events, [&](const InputEvent& event) { return is_face(event.id); });

    // A button held through the change stays held under its new id, without a new press.
    orientation = next;
    for (int position = 0; position < 4; ++position) {
        const std::size_t i = index_of(face_id(position));
        held[i] = position_held[position];
        held_at_frame_start[i] = position_held[position];
    }
    // The orientation also picks the stick and rotation. The aim is re-read and the smoothed aim
    // set straight to it, so no smoothing runs across the change.
    read_aim_stick();
    smoothed_aim = raw_aim;
}

// --- aim ---

void Input::read_aim_stick() {
    if (gamepad != nullptr) {
        // Orientation 1 aims with the right stick; the others use the left.
        const bool right = orientation == 1;
        set_stick_aim(SDL_GetGamepadAxis(gamepad.get(), right ? SDL_GAMEPAD_AXIS_RIGHTX : SDL_GAMEPAD_AXIS_LEFTX),
                      SDL_GetGamepadAxis(gamepad.get(), right ? SDL_GAMEPAD_AXIS_RIGHTY : SDL_GAMEPAD_AXIS_LEFTY));
        return;
    }
    if (joystick != nullptr) {
        // On a joystick, orientation 1 uses axes 2 and 3, the others 0 and 1. With too few axes
        // the aim falls through to zero.
        const int first = orientation == 1 ? 2 : 0;
        if (SDL_GetNumJoystickAxes(joystick.get()) >= first + 2) {
            set_stick_aim(SDL_GetJoystickAxis(joystick.get(), first), SDL_GetJoystickAxis(joystick.get(), first + 1));
            return;
        }
    }
    raw_aim = {};
}

void Input::handle_joystick_axis(const SDL_JoyAxisEvent& axis) {
    const int first = orientation == 1 ? 2 : 0;
    // An event carries one axis; the other is read from its current state to complete the pair.
    if (axis.axis == first) {
        set_stick_aim(axis.value, axis_value(joystick.get(), first + 1));
    } else if (axis.axis == first + 1) {
        set_stick_aim(axis_value(joystick.get(), first), axis.value);
    }
}

void Input::set_stick_aim(std::int16_t x, std::int16_t y) {
    const float nx = normalise_axis(x);
    const float ny = normalise_axis(y);
    const float r = std::hypot(nx, ny);

    AimVector aim;
    if (r > stick_dead_zone) {
        // The dead zone is radial. The vector is rescaled so that its length becomes v. For nx =
        // 0.6, ny = 0: v = (0.6 - 0.2136) / 0.7131 ≈ 0.542, so the aim is (0.542, 0).
        const float v = std::clamp((r - stick_dead_zone) / stick_live_range, 0.0f, 1.0f);
        const float scale = v / std::max(r, 0.0001f);
        aim = {std::clamp(nx * scale, -1.0f, 1.0f), std::clamp(ny * scale, -1.0f, 1.0f)};

        const float d = length_of(aim);
        if (d >= snap_min_length) {
            if (std::fabs(aim.y) <= snap_max_off_axis && std::fabs(aim.x) >= snap_min_length) {
                // The snapped aim keeps the pushed length d and only drops the off-axis part.
                aim = {std::copysign(d, aim.x), 0.0f};
            } else if (std::fabs(aim.x) <= snap_max_off_axis && std::fabs(aim.y) >= snap_min_length) {
                aim = {0.0f, std::copysign(d, aim.y)};
            }
        }
        // Orientation 1 turns (x, y) into (-y, x) and orientation 2 into (y, -x): quarter turns in
        // opposite directions.
        if (orientation == 1) {
            aim = {-aim.y, aim.x};
        } else if (orientation == 2) {
            aim = {aim.y, -aim.x};
        }
    }

    // The step is measured from the previous stick aim, so holding a stick still never takes the
    // aim from the mouse.
    const float step = std::hypot(aim.x - raw_aim.x, aim.y - raw_aim.y);
    if (step > stick_takeover_step && length_of(aim) > stick_takeover_length) stop_mouse_aim();
    raw_aim = aim;
}

void Input::smooth_aim(double dt) {
    const AimVector b = raw_aim;
    AimVector& c = smoothed_aim;
    const float gap = std::hypot(b.x - c.x, b.y - c.y);
    // The aim has already settled on the target.
    if (gap <= aim_epsilon) return;

    const float b_length = length_of(b);
    const float c_length = length_of(c);
    if (c_length > aim_epsilon && b_length > aim_epsilon) {
        // remainder folds the angle difference into -π..π, so crossing the ±π line is not read as
        // almost a full turn.
        const double turn = std::remainder(std::atan2(static_cast<double>(b.y), static_cast<double>(b.x)) -
                                               std::atan2(static_cast<double>(c.y), static_cast<double>(c.x)),
                                           2.0 * std::numbers::pi);
        // A resting thumb wobbles; ignore what is too small to be meant.
        if (std::fabs(turn) <= wobble_angle && std::fabs(b_length - c_length) <= wobble_length) return;
    }
    // A snap is taken when starting from or returning to the centre, or on a large jump, so flicks
    // are not delayed.
    if (c_length <= aim_epsilon || b_length <= aim_epsilon || gap >= smoothing_jump) {
        c = b;
        return;
    }
    // The factor is 1 - exp(-dt / 0.06), with dt clamped to 0..0.25 s. At 60 frames per second, k
    // ≈ 1 - exp(-0.278) ≈ 0.24 of the gap is closed each frame.
    const auto k = static_cast<float>(1.0 - std::exp(-std::min(std::max(dt, 0.0), 0.25) / smoothing_time_constant));
    c.x += (b.x - c.x) * k;
    c.y += (b.y - c.y) * k;
    // Each component snaps once within epsilon, so the smoothed aim lands exactly on the target.
    if (std::fabs(c.x - b.x) <= aim_epsilon) c.x = b.x;
    if (std::fabs(c.y - b.y) <= aim_epsilon) c.y = b.y;
}

float Input::aim_x() const {
    // Mouse aim is returned as a unit direction, whatever its distance from the centre.
    if (pointer_mode && mouse_aim_active) {
        const float length = length_of(mouse_aim);
        return length > mouse_aim_min_length ? mouse_aim.x / length : 0.0f;
    }
    // The choice is made per component: a stick component of 0.001 or less gives way to the
    // keyboard's.
    const float value = std::fabs(smoothed_aim.x) > 0.001f ? smoothed_aim.x : keyboard_aim.x;
    return std::clamp(value, -1.0f, 1.0f);
}

float Input::aim_y() const {
    if (pointer_mode && mouse_aim_active) {
        const float length = length_of(mouse_aim);
        return length > mouse_aim_min_length ? mouse_aim.y / length : 0.0f;
    }
    const float value = std::fabs(smoothed_aim.y) > 0.001f ? smoothed_aim.y : keyboard_aim.y;
    return std::clamp(value, -1.0f, 1.0f);
}

void Input::stop_mouse_aim() {
    mouse_aim_active = false;
    mouse_aim = {};
}

// --- mouse and pointer capture ---

void Input::handle_mouse_motion(const SDL_MouseMotionEvent& motion) {
    // The position is recorded on every motion. The aim changes only in captured relative mode,
    // and only on motion that is not zero.
    mouse_x = motion.x;
    mouse_y = motion.y;
    mouse_moved = true;
    if (!pointer_captured || !relative_mode || (motion.xrel == 0.0f && motion.yrel == 0.0f)) return;
    if (!mouse_aim_active) {
        // The mouse picks up where the stick or the arrows were pointing.
        const AimVector current{aim_x(), aim_y()};
        const float length = std::clamp(length_of(current), 0.0f, 1.0f);
        // An aim of 0.2 or less starts the mouse from the centre.
        mouse_aim = length > stick_takeover_length
                        ? AimVector{current.x * mouse_aim_radius, current.y * mouse_aim_radius}
                        : AimVector{};
        mouse_aim_active = true;
    }
    mouse_aim.x += motion.xrel;
    mouse_aim.y += motion.yrel;
    const float length = length_of(mouse_aim);
    // The length is clamped but the direction kept: (150, 0) plus 100 along x gives 250, scaled
    // back to (200, 0).
    if (length > mouse_aim_radius) {
        mouse_aim.x *= mouse_aim_radius / length;
        mouse_aim.y *= mouse_aim_radius / length;
    }
}

void Input::drop_pointer_buttons() {
    release_key(InputId::MousePrimary);
    release_key(InputId::MouseSecondary);
    left_button_held = false;
    right_button_held = false;
}

void Input::update_pointer_capture(SDL_Window* window, bool mode, bool wanted) {
    // Without a window, the one remembered from the last call is used.
    SDL_Window* w = window != nullptr ? window : capture_window;
    const bool focused = w != nullptr && (SDL_GetWindowFlags(w) & SDL_WINDOW_INPUT_FOCUS) != 0;
    const bool want = mode && wanted && focused;

    // When the mode and window are unchanged, capture is released only when no longer wanted.
    // Pointer buttons are dropped only if capture was on, because pointer_captured still holds its
    // old value here.
    if (mode == pointer_mode && w == capture_window) {
        if (!want) {
            set_pointer_captured(false);
            stop_mouse_aim();
        }
        if (pointer_captured && !want) drop_pointer_buttons();
    } else {
        set_pointer_captured(false);
        stop_mouse_aim();
        drop_pointer_buttons();
    }

    pointer_captured = want;
    pointer_mode = mode;
    // The window is remembered only in pointer mode.
    capture_window = mode ? w : nullptr;
    set_pointer_captured(want);
}

void Input::set_pointer_captured(bool on) {
    // Nothing happens without a window or when relative mode is already as asked.
    if (capture_window == nullptr || on == relative_mode) return;
    if (!on && (SDL_GetWindowFlags(capture_window) & SDL_WINDOW_INPUT_FOCUS) != 0) {
        int width = 0;
        int height = 0;
        if (SDL_GetWindowSize(capture_window, &width, &height)) {
            // The cursor reappears where the aim pointed.
            const float x = static_cast<float>(width) * 0.5f + mouse_aim.x;
            const float y = static_cast<float>(height) * 0.5f + mouse_aim.y;
            SDL_WarpMouseInWindow(capture_window, x, y);
            mouse_x = x;
            mouse_y = y;
        }
    }
    // relative_mode changes only when SDL accepts the switch, so a failed switch is tried again on
    // the next call.
    if (SDL_SetWindowRelativeMouseMode(capture_window, on)) relative_mode = on;
}

bool Input::rumble(float low, float high) {
    const auto strength = [](float value) {
        // Strengths are clamped to 0..1 and scaled to 0..65535. For example, 0.5 gives 32767.5,
        // which lround rounds to 32768.
        return static_cast<Uint16>(std::lround(std::clamp(value, 0.0f, 1.0f) * 65535.0f));
    };
    // A duration of 0 lasts until the next call.
    if (gamepad != nullptr) return SDL_RumbleGamepad(gamepad.get(), strength(low), strength(high), 0);
    if (joystick != nullptr) return SDL_RumbleJoystick(joystick.get(), strength(low), strength(high), 0);
    // With no controller open, no rumble is started.
    return false;
}

void Input::shutdown() {
    // Capture is released while capture_window is still set, because set_pointer_captured needs
    // it.
    set_pointer_captured(false);
    stop_mouse_aim();
    if (pointer_mode || pointer_captured) drop_pointer_buttons();
    pointer_mode = false;
    pointer_captured = false;
    capture_window = nullptr;
    // The rumble is stopped before the devices close, because it needs an open device.
    rumble(0.0f, 0.0f);
    close_gamepad();
    close_joystick();
}

}  // namespace kest
