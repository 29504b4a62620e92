#pragma once
// Reads one XG scene-graph file (an embedded model of an XGM package) into an XgScene.

#include "core/byte_span.hpp"
#include "filetypes/xg/xg_scene.hpp"

#include <cstddef>

namespace kest::filetypes::xg {

// The matrix parent chains are a hierarchy that consumers walk from the root; a chain of more
// levels than this is taken for damage rather than a model.
inline constexpr std::size_t max_hierarchy_depth = 1024;

// Throws DecodeError. The scene owns everything it holds: `bytes` may go once it returns.
XgScene parse_xg(ByteSpan bytes);

}  // namespace kest::filetypes::xg
