#pragma once
// The SSQ model, camera and light setup blocks. After the stage block a file holds one model
// setup per model entry, then the camera setup, whose last part is the list of lights.

#include "filetypes/ssq/reader.hpp"
#include "filetypes/ssq/stage_sequence.hpp"

#include <cstdint>

namespace kest::filetypes::ssq {

// Fills the setup fields of a model whose stage-block entry was already read (its
// `model_type` selects the optional sections); `stage_version` selects the layouts of
// version-0x1000 files.
void read_model_setup(Reader& reader, StageModel& model, std::uint32_t stage_version);

CameraSetup read_camera_setup(Reader& reader);

// One light of the camera's list: an 80-byte prelude, then the "GMLT" block.
LightSetup read_light_setup(Reader& reader);

}  // namespace kest::filetypes::ssq
