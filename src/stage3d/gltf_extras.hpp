#pragma once
// The program's own settings in a glTF model: the member "kest" of an object's "extras".
// Read from the original JSON text of the extras (tinygltf keeps it when asked to), because
// tinygltf's own value tree drops empty arrays and objects and nulls inside arrays, and cuts
// integers to 32 bits, which would change what a key means.
//
// A "kest" member that is not an object counts as absent, and so does any key whose JSON
// type does not fit: its default applies.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

namespace kest::runtime::model {

// The "kest" object of an extras text, or null when there is none.
nlohmann::json kest_extras(const std::string& extras_json);

// Each reads `key` of `object`, or gives `fallback` when `object` is not an object, lacks the
// key, or holds it with another JSON type.
// A JSON integer or real.
float extra_number(const nlohmann::json& object, const char* key, float fallback);
// A number truncated toward zero, saturating at the 32-bit range.
std::int32_t extra_integer(const nlohmann::json& object, const char* key, std::int32_t fallback);
// An integer raised to at least 0 (a negative fallback too).
std::int32_t extra_count(const nlohmann::json& object, const char* key, std::int32_t fallback);
bool extra_flag(const nlohmann::json& object, const char* key, bool fallback);
std::string extra_string(const nlohmann::json& object, const char* key, const std::string& fallback);

// A number truncated toward zero and saturated, or `fallback` for any other JSON value.
std::int32_t json_integer(const nlohmann::json& value, std::int32_t fallback);

}  // namespace kest::runtime::model
