#pragma once
// Turns every XG model of a PS2 model package (XGM) into a folder of model.gltf, model.bin
// and textures/*.png: nodes from the XG matrices and meshes, one skin for all bones, one
// animation for all matrix and geometry animation, and the 3D stage's extras.

#include "convert/xg_gltf_document.hpp"
#include "core/byte_span.hpp"
#include "filetypes/xg/xg_scene.hpp"
#include "filetypes/xgm/xgm_reader.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

namespace kest::convert {

struct ModelConversionResult {
    std::vector<std::string> converted;  // model file names, package order
    std::vector<std::string> warnings;   // "<model file name>: <message>" per failed model
    std::vector<std::filesystem::path> failed_folders;  // the folder of each failed model
};

// One record per geometry vertex, written by the envelopes that skin it.
struct XgSkinnedVertex {
    filetypes::xg::XgVertex vertex;  // the bind-pose vertex of the envelope's source geometry
    std::array<float, 4> weights{0, 0, 0, 0};
    std::array<std::uint16_t, 4> joints{0, 0, 0, 0};
    bool skinned = false;
};

using XgJointMap = std::unordered_map<std::string, std::uint16_t>;

// The most joints the one skin of an XG model holds (numbered 0 to 65,534).
inline constexpr std::size_t max_xg_skin_joints = 65535;

// Converts every model; a model that fails becomes a warning and the others go on. Errors of
// the package's own directory leave the call. Models whose names give the same folder
// ("body.lod1.xg", "body.lod2.xg") get "body", "body_1", ... in package order.
ModelConversionResult convert_xgm_models(ByteSpan package, const std::filesystem::path& output_folder);

// Writes one model into `model_folder`. False (and nothing written) when the model has no
// xgBgGeometry or no xgDagMesh. Throws on every failure.
bool convert_xg_model(ByteSpan package, const filetypes::xgm::XgmFile& file, const filetypes::xgm::XgmModel& model,
                      const std::filesystem::path& model_folder);

std::string xg_model_folder_name(const std::string& model_filename);
// The folder of each model of the package, in package order, as `convert_xgm_models` names
// them when every model converts.
std::vector<std::string> xgm_model_folder_names(const filetypes::xgm::XgmFile& file);
std::string xg_texture_file_stem(const std::string& texture_filename);

// Mesh name to the xgBgMatrix of the first xgDagTransform above it in the dag. A chain that
// loops without meeting a transform gives the mesh no entry.
std::map<std::string, std::string> build_xg_mesh_parents(const filetypes::xg::XgScene& scene);

// The model's one skin, named `skin_name`: a joint for each xgBone whose matrix has a node in
// `node_map` (bones on one matrix share its joint), added to the document when there is any.
// Returns the joint of each bone. Past max_xg_skin_joints joints it throws
// "R-9 has too many bones for glTF JOINTS_0" (the package driver's warning names the model).
XgJointMap build_xg_skeleton(XgGltfDocument& document, const filetypes::xg::XgScene& scene,
                             const std::unordered_map<std::string, std::int32_t>& node_map, std::string skin_name);

std::vector<XgSkinnedVertex> compute_envelope_skin(const filetypes::xg::XgScene& scene,
                                                   const filetypes::xg::XgBgGeometry& geometry,
                                                   const XgJointMap& joint_map);
bool any_vertex_skinned(const std::vector<XgSkinnedVertex>& records);

// Texture coordinates outside [0, 1] (with a 1e-4 margin) in the vertices or in any texture
// coordinate interpolator feeding the geometry.
bool geometry_has_wrapping_uvs(const filetypes::xg::XgScene& scene, const filetypes::xg::XgBgGeometry& geometry);

}  // namespace kest::convert
