#pragma once
// What an import leaves to describe its output. The language manifest "manifest.json" marks
// a finished PS2 import (the game-data catalog only tests that it exists), the handheld
// source manifest "SOURCES/PSP.json" a finished handheld import, the bonus manifest a finished
// bonus disc, and GAME_DATA/content.json lists the folders that hold those markers.
//
// Markers are written last and through "<name>.tmp", so a tree never claims data that an
// interrupted import did not finish.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "import/build_options.hpp"
#include "import/game_identity.hpp"

namespace kest::convert {

// "kest-runtime" version 4. Throws "Could not create runtime manifest: <path>" or "Could not
// write runtime manifest: <path>".
void write_runtime_manifest(const std::filesystem::path& path, const GameIdentity& identity,
                            std::string_view language, std::string_view content_prefix,
                            const BuildRuntimeResult& result);

// "kest-runtime-source" version 1. Throws "Could not create PSP runtime manifest: <path>" or
// "Could not write PSP runtime manifest: <path>".
void write_psp_runtime_manifest(const std::filesystem::path& path, const GameIdentity& identity,
                                std::string_view language, std::string_view content_prefix,
                                const BuildRuntimeResult& result, std::uint64_t model_count);

// "kest-bonus-runtime" version 1 (GAME_DATA/BONUS/ZEP/manifest.json). Throws "Could not create
// Strumlord Extra runtime manifest" or "Could not write Strumlord Extra runtime manifest".
void write_bonus_manifest(const std::filesystem::path& path, const GameIdentity& identity);

// Rewrites GAME_DATA/content.json from the manifests present now. Throws "Could not create
// GAME_DATA/content.json" or "Could not write GAME_DATA/content.json", and the file-system
// error of "status".
void write_content_index(const std::filesystem::path& game_data);

}  // namespace kest::convert
