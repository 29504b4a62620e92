#pragma once
// The reader of SSQ stage sequences, the PS2 disc's description of each stage's animated 3D
// backdrop. The import pipeline reads each file into a StageSequence and writes it out as
// stage-sequence JSON.

#include "core/byte_span.hpp"
#include "filetypes/ssq/reader.hpp"
#include "filetypes/ssq/stage_sequence.hpp"

namespace kest::filetypes::ssq {

// Reads a whole SSQ file: the "GMSX" stage block, one model setup per model, the camera
// setup with its lights, the sprites and, in newer files, the texture animations. Throws
// DecodeError and returns nothing partial. Pure: may be called from any thread.
StageSequence parse_ssq(ByteSpan bytes);

}  // namespace kest::filetypes::ssq
