#pragma once
// Reads one GMO file into a GmoModel. The file's first model chunk is the model; every record
// is read from that chunk's direct children in file order, so the positions in the model's
// lists are the positions that the file's references carry.

#include "core/byte_span.hpp"
#include "filetypes/gmo/chunk.hpp"
#include "filetypes/gmo/gmo_model.hpp"

namespace kest::filetypes::gmo {

// Throws DecodeError; no partial model is returned.
GmoModel parse_gmo(ByteSpan bytes);

// The model from a parsed model chunk (type 3) of `bytes`, the whole file: its size bounds the
// indices all draws together may name (max_gmo_draw_indices).
GmoModel build_model(ByteSpan bytes, const GmoChunk& model);

}  // namespace kest::filetypes::gmo
