#pragma once
// Bones: rest pose, parent, the parts a bone draws, and the skinning tables (the bone table
// that a mesh's bone palette indexes, and one bind matrix per table entry).

#include "core/byte_span.hpp"
#include "filetypes/gmo/chunk.hpp"
#include "filetypes/gmo/gmo_model.hpp"

namespace kest::filetypes::gmo {

// A bone chunk (type 4).
GmoBone read_bone(ByteSpan bytes, const GmoChunk& chunk);

}  // namespace kest::filetypes::gmo
