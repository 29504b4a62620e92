#pragma once
// Motions: a frame range, an optional playback rate, key curves, and channels that bind a
// curve to an attribute of a bone.

#include "core/byte_span.hpp"
#include "filetypes/gmo/chunk.hpp"
#include "filetypes/gmo/gmo_model.hpp"

namespace kest::filetypes::gmo {

// A curve chunk (type 12). Keys are a time and `dimensions` values, each a 32-bit float or,
// with bit 7 of the format set, a half-precision float.
GmoCurve read_curve(ByteSpan bytes, const GmoChunk& chunk);

// A motion chunk (type 11).
GmoMotion read_motion(ByteSpan bytes, const GmoChunk& chunk);

}  // namespace kest::filetypes::gmo
