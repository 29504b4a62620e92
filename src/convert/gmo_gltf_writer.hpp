#pragma once
// The files of one converted GMO model: model.bin, model.gltf (JSON written by hand in a
// fixed key order, with the 3D stage's extras under "kest"), the texture PNGs and the
// textures/textures.json record of where each image came from. Every file is written
// through "<name>.tmp" and a rename, so a failure leaves nothing under a final name.

#include "convert/gmo_gltf_document.hpp"

#include <filesystem>
#include <string>

namespace kest::convert {

// The text of model.gltf.
std::string gmo_gltf_text(const GmoGltfDocument& document, const filetypes::gmo::GmoModel& model);

// Creates the folder, writes model.bin, then model.gltf. Throws std::runtime_error "Could
// not create GMO glTF buffer", "Could not write GMO glTF buffer", "Could not create GMO glTF
// file", "Could not write GMO glTF file", or the folder's std::filesystem::filesystem_error.
void write_gmo_gltf(const GmoGltfDocument& document, const filetypes::gmo::GmoModel& model,
                    const std::filesystem::path& model_folder);

// The text of textures/textures.json.
std::string gmo_textures_json_text(const GmoGltfDocument& document, const filetypes::gmo::GmoModel& model);

// Nothing when the model declares no texture; else the decoded images as PNG files, then the
// manifest. Throws the PNG writer's errors, the folder's error, or "Could not create GMO
// texture manifest" / "Could not write GMO texture manifest".
void write_gmo_textures_json(const GmoGltfDocument& document, const filetypes::gmo::GmoModel& model,
                             const std::filesystem::path& model_folder);

}  // namespace kest::convert
