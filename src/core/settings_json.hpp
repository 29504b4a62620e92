#pragma once
// The readers and writers shared by the settings file and the visual-profile files.
//
// Readers take the enclosing object and a key: an absent key or a value of the wrong kind
// keeps the current value, and numbers are clamped to their ranges. Writers append text in
// the files' fixed layout: floats in fixed notation with six decimals, lines ending in a
// single line feed, two blanks of indent at the top level and four inside nested objects.

#include "core/json.hpp"
#include "core/settings.hpp"

#include <string>
#include <string_view>
#include <unordered_map>

namespace kest {

void read_bool(const json::Value& object, std::string_view key, bool& value);
// A number is truncated toward zero and clamped to low..high; the current value is clamped too
// when the key is absent or mistyped.
void read_int(const json::Value& object, std::string_view key, int& value, int low, int high);
void read_float(const json::Value& object, std::string_view key, float& value, float low, float high);
// Used only when the value is an array of exactly four elements; each number sets its
// component, any other element keeps it, and every component is clamped to 0..1.
void read_rgba(const json::Value& object, std::string_view key, Color& color);

// The "interface_styles" member of `root`: entries are added or overwritten, never removed.
void read_interface_styles(const json::Value& root, Settings& settings);
// The "gameplay_visual" member of `root`; left untouched when it is absent or not an object.
void read_gameplay_visual(const json::Value& root, GameplayVisualSettings& visual);
// The "aim_snap_angles" and "psp_aim_snap_angles" members of `root`.
void read_aim_snap_angles(const json::Value& root, Settings& settings);
// The four view-cone colours of `root`.
void read_view_cone_colors(const json::Value& root, Settings& settings);

// A nub scale clamped to 0.25..2.0 and snapped down to a step of 0.05.
float snap_nub_scale(float scale);

void write_json_string(std::string& out, std::string_view text);
void write_float(std::string& out, float value);
void write_rgba(std::string& out, const Color& color);

// Each writes one top-level member, indented, without the comma and line feed that follow it.
void write_interface_styles(std::string& out, const std::unordered_map<std::string, InterfaceStyle>& styles);
void write_gameplay_visual(std::string& out, const GameplayVisualSettings& visual);
// Both snap-angle objects, "aim_snap_angles" then "psp_aim_snap_angles".
void write_aim_snap_angles(std::string& out, const Settings& settings);
// The four view-cone colour members, one per line.
void write_view_cone_colors(std::string& out, const Settings& settings);

}  // namespace kest
