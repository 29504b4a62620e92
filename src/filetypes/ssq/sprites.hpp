#pragma once
// The SSQ sprite blocks and texture animations that follow the camera setup. Only fixed
// sprites are supported: a file that announces any other kind is rejected.

#include "filetypes/ssq/reader.hpp"
#include "filetypes/ssq/stage_sequence.hpp"

#include <vector>

namespace kest::filetypes::ssq {

// The "GMSP" sprites setup with its fixed-sprite list and blocks; empty when it has none.
std::vector<FixedSprite> read_sprites_setup(Reader& reader);

// One fixed-sprite block; the result carries the given descriptor.
FixedSprite read_fixed_sprite(Reader& reader, const SpriteDescriptor& descriptor);

// One texture animation block (it has no tag).
TexAnim read_texanim(Reader& reader);

}  // namespace kest::filetypes::ssq
