#pragma once
// The per-frame transform of the battle playfield, handed to every playfield drawing operation
// (and to the visual-profile editor's preview, which draws with the same operations).

#include "stage/trace_path.hpp"

namespace kest::stage {

// Begins with the six fields of the trace transform, so a view passes wherever a
// TraceViewTransform is expected. Heads, tubes and guard lanes are stretched about the anchor
// (the playfield's origin on the stage) after they are laid out.
struct PlayfieldView : TraceViewTransform {
    float anchor_x = 0.0f;
    float anchor_y = 0.0f;
    float stretch_x = 1.0f;
    float stretch_y = 1.0f;
};

}  // namespace kest::stage
