#pragma once
// What one actor of a stage is doing this frame, as the stage screen hands it to the 3D stage:
// the cue bits and state code that pick the actor model's animation, its facing, the serial of
// its last cue event, the one-shot and held effects it asks for and the sprites it owns. The
// record is the one definition for the whole program; the stage screen fills it and the 3D
// stage reads it.
//
// The fields keep one set of names everywhere. In the order the stage screen writes them:
//   bits               the actor's cue bits (the screen's "cue bits")
//   descriptor         state code matched against a controllable (the screen's "variant")
//   facing, has_facing facing angle in radians and whether it is valid
//   engaged, direction_held, guard_pressed    carried, not read by the 3D stage
//   event_serial       serial of the last cue event; a change marks a new event ("trigger event")
//   retrigger          carried, not read by the 3D stage
//   effect_kind        one-shot effect kind 1 to 4 ("event class")
//   effect_serial      serial of the last one-shot effect ("event id")
//   held_effect_kind   held effect kind ("side number")
//   held_effect_mask   held effects, bit k - 1 for kind k ("side mask")
//   sprite_mask        bit k - 1 shows the sprites owned by effect kind k (a copy of the mask)
// An all-zero cue means "nothing": the stage screen sends those once the stage has ended.

#include <cstdint>

namespace kest::stage3d {

struct ActorCue {
    std::uint32_t bits = 0;
    std::uint32_t descriptor = 0;
    float facing = 0.0f;
    bool has_facing = false;
    bool engaged = false;
    bool direction_held = false;
    bool guard_pressed = false;
    std::uint64_t event_serial = 0;
    bool retrigger = false;
    std::int32_t effect_kind = 0;
    std::uint64_t effect_serial = 0;
    std::int32_t held_effect_kind = 0;
    std::uint32_t held_effect_mask = 0;
    std::uint32_t sprite_mask = 0;
    friend bool operator==(const ActorCue&, const ActorCue&) = default;
};

// The bits value that marks "facing only": a cue made of it alone keeps no latch.
inline constexpr std::uint32_t cue_bits_facing_only = 0x200;

}  // namespace kest::stage3d
