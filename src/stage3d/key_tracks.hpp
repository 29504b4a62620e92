#pragma once
// Sampling the stage sequence's key tracks at a time: the camera's, the lights', the models'
// and the sprites' tracks, all sampled at the same scene frame each drawn frame. Pure
// functions: nothing allocates, throws or keeps state. Times are in the caller's unit (scene
// frames at 30 per second); nothing here converts units.
//
// Every track is searched the same way. Keys are used as the file gives them, neither sorted
// nor checked:
// - an empty track gives the sampler's fallback;
// - one key, or a time at or before the first key's frame, gives the first key;
// - otherwise the first key i whose successor lies after the time is in force: held as it is
//   when it does not interpolate, else blended toward key i + 1 by key_fraction;
// - at or after the last key's frame, the last key.

#include "filetypes/ssq/stage_sequence.hpp"

#include <vector>

namespace kest::stage3d {

// How far `t` has moved from a key at frame `a` toward the next key at frame `b`, in [0, 1].
// The key's own `reciprocal` (1 / (b - a) as the file stores it) sets the slope when it is
// usable, since the file may pace the blend differently from the frames' distance. Keys less
// than 1e-4 frames apart give 0: the earlier key holds.
float key_fraction(float t, float a, float b, float reciprocal);

math::Vec3 sample_vec3_keys(const std::vector<filetypes::ssq::Vec3Key>& keys, const math::Vec3& fallback, float t);

// Sampled from `raw_value` and blended by normalised linear interpolation.
math::Quat sample_rotation_keys(const std::vector<filetypes::ssq::RotationKey>& keys, const math::Quat& fallback,
                                float t);

// A light's colours loop over the track: with two or more keys and a last key at a finite
// frame L above 0, the time is first folded into [0, L). Gives a whole key: when blending,
// key i with both colours interpolated toward key i + 1. The empty track gives a key at frame
// 0 holding the two fallback colours.
filetypes::ssq::DualColorKey sample_light_color_keys(const std::vector<filetypes::ssq::DualColorKey>& keys,
                                                     const math::Vec4& primary, const math::Vec4& secondary,
                                                     float t);

}  // namespace kest::stage3d
