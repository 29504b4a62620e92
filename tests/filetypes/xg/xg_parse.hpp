#pragma once
// The scene the XG reader makes of a builder's bytes, for the reader's tests.

#include "filetypes/xg/xg_reader.hpp"
#include "support/xg_builder.hpp"

namespace kest::test {

inline filetypes::xg::XgScene parse(XgBuilder& xg) { return filetypes::xg::parse_xg(xg.take()); }

}  // namespace kest::test
