#pragma once
// Handheld models to glTF: a PAK package of GMO models becomes one folder per model, named
// "<package index>_<model name>", and a lone GMO model one folder. Models of one package
// share texture images: a texture without its own image takes the first image embedded
// under the same file name anywhere in the package.

#include "core/byte_span.hpp"
#include "filetypes/gmo/gmo_model.hpp"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace kest::convert {

using SharedGmoTextureMap = std::map<std::string, std::shared_ptr<const std::vector<std::uint8_t>>>;

struct ConvertedGmoModel {
    std::string name;  // the GMO model's own name
    std::filesystem::path gltf_path;
    std::uint64_t bone_count = 0;
    std::uint64_t primitive_count = 0;
    std::uint64_t animation_count = 0;
    std::vector<std::string> warnings;
    // An embedded texture could not be decoded: the model lacks part of what its file holds.
    bool incomplete = false;
};

// `selection`: the package indices to convert, every entry when empty. `names`: a name per
// package index overriding the model's own for the folder, empty for none. Every model of
// the package is parsed first, so one malformed model fails the call before anything is
// written. Throws the GMO reader's DecodeError and the writers' errors.
std::vector<ConvertedGmoModel> convert_psp_model_package(ByteSpan package, const std::filesystem::path& output_folder,
                                                         std::span<const std::uint32_t> selection,
                                                         std::span<const std::string> names);

// Writes model.gltf, model.bin and the textures into `model_folder`.
ConvertedGmoModel convert_gmo_model(const filetypes::gmo::GmoModel& model, const std::filesystem::path& model_folder);

// The texture's file name (no folder, trailing blanks and NULs cut, lower case), then that
// name before its first "." when there is one past the start; empty names give no key.
std::vector<std::string> gmo_texture_keys(std::string name);
void share_gmo_texture(SharedGmoTextureMap& map, const filetypes::gmo::GmoTexture& texture);
std::shared_ptr<const std::vector<std::uint8_t>> find_shared_gmo_texture(const SharedGmoTextureMap& map,
                                                                         const filetypes::gmo::GmoTexture& texture);

}  // namespace kest::convert
