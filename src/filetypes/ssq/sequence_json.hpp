#pragma once
// The stage-sequence JSON document ("kest-stage-sequence" version 1): the converted form of an
// SSQ stage sequence. The import writes one for every SSQ file it converts; the 3D stage reads
// it when a stage loads.
//
// Every record is a JSON object whose keys are the record's field names, all of them always
// written. The library keeps an object's keys sorted, so the text lists them in byte order
// ("format", "scene", "version" at the top). Floats are written widened exactly to double, so
// reading gives back the same float; a NaN or an infinity is written as 0.0, because JSON has
// no spelling for them. Names are bytes from the disc and are stored as ISO 8859-1 text
// (core/latin1.hpp), so any name, valid UTF-8 or not, reads back byte for byte.
//
// Reading is lenient where the writer is exact, and reports everything else with the
// library's own exceptions, whose texts pass through unchanged:
// - number fields take any JSON number or a boolean (true is 1); integer fields truncate
//   toward zero and saturate at their range; boolean fields take only true or false;
// - Vec3, Vec4 and Quat fields are required and take the first 3 or 4 numbers of an array;
// - fixed word arrays may be missing (zeros) and take their first N numbers;
// - a list of records may be missing or null (empty); an object gives its member values;
// - a missing scalar keeps the record's default.

#include "filetypes/ssq/stage_sequence.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>

namespace kest::filetypes::ssq {

// Creates the parent folders, then writes the document through "<name>.tmp" and a rename,
// so a failed write never leaves a half file under the final name. Throws "Could not create
// sequence JSON: <path>" or "Could not write sequence JSON: <path>", or the file system's
// error for the folders.
void write_stage_sequence_json(const StageSequence& sequence, const std::filesystem::path& path);

// Throws "Could not open sequence JSON: <path>", "Unsupported sequence JSON format: <path>",
// "Unsupported sequence JSON version: <path>", or the library's parse, type and range errors.
// Whatever follows the document's one JSON value in the file is not read.
StageSequence read_stage_sequence_json(const std::filesystem::path& path);

// Replaces every floating-point number that is a NaN or an infinity by 0.0, at any depth.
void sanitize_json_numbers(nlohmann::json& value);

nlohmann::json json_from_vec3(float x, float y, float z);
nlohmann::json json_from_vec4(float x, float y, float z, float w);

// The library's conversion hooks, so that vectors of records convert element by element.
void to_json(nlohmann::json& json, const Vec3Key& key);
void to_json(nlohmann::json& json, const RotationKey& key);
void to_json(nlohmann::json& json, const ColorKey& key);
void to_json(nlohmann::json& json, const DualColorKey& key);
void to_json(nlohmann::json& json, const ProjectionKey& key);
void to_json(nlohmann::json& json, const ModelAnimKey& key);
void to_json(nlohmann::json& json, const ModelControllable& state);
void to_json(nlohmann::json& json, const ModelConnection& connection);
void to_json(nlohmann::json& json, const StageModel& model);
void to_json(nlohmann::json& json, const LightSetup& light);
void to_json(nlohmann::json& json, const CameraSetup& camera);
void to_json(nlohmann::json& json, const SpriteDescriptor& descriptor);
void to_json(nlohmann::json& json, const SpritePlacementKey& key);
void to_json(nlohmann::json& json, const SpriteSourceKey& key);
void to_json(nlohmann::json& json, const FixedSprite& sprite);
void to_json(nlohmann::json& json, const CutoutKey& key);
void to_json(nlohmann::json& json, const TexAnim& animation);
void to_json(nlohmann::json& json, const StageSequence& sequence);

void from_json(const nlohmann::json& json, Vec3Key& key);
void from_json(const nlohmann::json& json, RotationKey& key);
void from_json(const nlohmann::json& json, ColorKey& key);
void from_json(const nlohmann::json& json, DualColorKey& key);
void from_json(const nlohmann::json& json, ProjectionKey& key);
void from_json(const nlohmann::json& json, ModelAnimKey& key);
void from_json(const nlohmann::json& json, ModelControllable& state);
void from_json(const nlohmann::json& json, ModelConnection& connection);
void from_json(const nlohmann::json& json, StageModel& model);
void from_json(const nlohmann::json& json, LightSetup& light);
void from_json(const nlohmann::json& json, CameraSetup& camera);
void from_json(const nlohmann::json& json, SpriteDescriptor& descriptor);
void from_json(const nlohmann::json& json, SpritePlacementKey& key);
void from_json(const nlohmann::json& json, SpriteSourceKey& key);
void from_json(const nlohmann::json& json, FixedSprite& sprite);
void from_json(const nlohmann::json& json, CutoutKey& key);
void from_json(const nlohmann::json& json, TexAnim& animation);
void from_json(const nlohmann::json& json, StageSequence& sequence);

}  // namespace kest::filetypes::ssq
