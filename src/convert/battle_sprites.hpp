#pragma once
// The battle playfield's aim cursor, note skin and centre icons are not shipped: the import cuts
// them out of the game's own interface sheet. Every converted texture passes through here right
// after its PNG is written; when it is an interface sheet, the sprites are written beside the
// other interface files. A sprite file that already exists is never replaced, so the first sheet
// converted in an import provides it.

#include "core/byte_span.hpp"

#include <cstdint>
#include <filesystem>

namespace kest::convert {

// `rgba` holds the texture's pixels (rows from the top), `png_path` the PNG just written for
// it. `sprite_folder` is the centre-icon folder (KEST/ui/battle/centre/default); the aim and
// note sprites go to its grandparent's "aim/default" and "notes/default". An empty sprite folder
// disables the extraction. Throws only on file-system or PNG-writer failures.
void extract_battle_interface_sprites(ByteSpan rgba, std::uint32_t width, std::uint32_t height,
                                      const std::filesystem::path& png_path,
                                      const std::filesystem::path& sprite_folder);

// "aim.png" and "wing.png", copied as they are.
void extract_aim_sprites(ByteSpan rgba, std::uint32_t width, std::uint32_t height,
                         const std::filesystem::path& aim_folder);
// "ribbon.png", "cap.png", "note.png" and "trace.png" (turned a quarter clockwise), in grey.
void extract_note_sprites(ByteSpan rgba, std::uint32_t width, std::uint32_t height,
                          const std::filesystem::path& notes_folder);

}  // namespace kest::convert
