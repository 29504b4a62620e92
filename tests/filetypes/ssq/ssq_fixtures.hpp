#pragma once
// SSQ files shared by the reader's tests.

#include "filetypes/ssq/ssq.hpp"
#include "support/ssq_builder.hpp"

#include <string>
#include <vector>

namespace kest::test {

// A version-0x1200 sequence that uses every block: four models (plain, player-controlled,
// effect, and a type without extras), a camera with every track, two lights and the extra
// 64-byte entries, two fixed sprites, one texture animation and a PSetup header. Marks name
// the start of each block.
SsqBuilder full_sequence();

// A file of the given stage version with no IMX names, no models, an empty camera, no
// sprites and (from 0x1100) no texture animations.
SsqBuilder minimal_sequence(std::uint32_t version);

// The error text parse_ssq gives for the bytes, or "(no error)".
std::string ssq_error(const std::vector<std::uint8_t>& bytes);

}  // namespace kest::test
