/*
 * Pulls typed settings out of the program's own extras object. kest_extras parses the raw extras
 * text without exceptions and keeps "kest" only when it is an object. Each extra_ reader looks its
 * key up through member, which gives nullptr for a non-object or a missing key, and returns the
 * fallback when the value has the wrong JSON type.
 */
#include "stage3d/gltf_extras.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kest::runtime::model {

namespace {

const nlohmann::json* member(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

}  // namespace

nlohmann::json kest_extras(const std::string& extras_json) {
    if (extras_json.empty()) return nullptr;
    // With exceptions off, text that does not parse yields a discarded value, which is not an
    // object, so member gives nullptr and the result is null.
    const nlohmann::json extras = nlohmann::json::parse(extras_json, nullptr, false);
    const nlohmann::json* kest = member(extras, "kest");
    return kest && kest->is_object() ? *kest : nlohmann::json(nullptr);
}

std::int32_t json_integer(const nlohmann::json& value, std::int32_t fallback) {
    if (!value.is_number()) return fallback;
    // Truncate, then clamp: 3.9 becomes 3, -3.9 becomes -3 and 5e9 becomes 2147483647.
    const double number = std::trunc(value.get<double>());
    // Out of range a float-to-integer conversion is undefined.
    if (std::isnan(number)) return fallback;
    return static_cast<std::int32_t>(std::clamp(number, double(std::numeric_limits<std::int32_t>::min()),
                                                double(std::numeric_limits<std::int32_t>::max())));
}

float extra_number(const nlohmann::json& object, const char* key, float fallback) {
    const nlohmann::json* value = member(object, key);
    return value && value->is_number() ? static_cast<float>(value->get<double>()) : fallback;
}

std::int32_t extra_integer(const nlohmann::json& object, const char* key, std::int32_t fallback) {
    const nlohmann::json* value = member(object, key);
    return value ? json_integer(*value, fallback) : fallback;
}

std::int32_t extra_count(const nlohmann::json& object, const char* key, std::int32_t fallback) {
    // The clamp comes after the fallback is applied, so a missing key with fallback -1 also gives
    // 0.
    return std::max(extra_integer(object, key, fallback), 0);
}

bool extra_flag(const nlohmann::json& object, const char* key, bool fallback) {
    const nlohmann::json* value = member(object, key);
    return value && value->is_boolean() ? value->get<bool>() : fallback;
}

std::string extra_string(const nlohmann::json& object, const char* key, const std::string& fallback) {
    const nlohmann::json* value = member(object, key);
    return value && value->is_string() ? value->get<std::string>() : fallback;
}

}  // namespace kest::runtime::model
