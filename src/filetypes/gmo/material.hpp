#pragma once
// Materials with their layers, and textures with their embedded image files. A material takes
// its texture and its blend function each from the first layer that gives one.

#include "core/byte_span.hpp"
#include "filetypes/gmo/chunk.hpp"
#include "filetypes/gmo/gmo_model.hpp"

namespace kest::filetypes::gmo {

// A material chunk (type 8).
GmoMaterial read_material(ByteSpan bytes, const GmoChunk& chunk);

// A texture chunk (type 10). The image bytes are copied, not decoded.
GmoTexture read_texture(ByteSpan bytes, const GmoChunk& chunk);

}  // namespace kest::filetypes::gmo
