#pragma once
// Records whose fields are listed once, for reading and writing alike: a file format gives each
// record a `visit(record, f)` that calls `f` once per field, in the order the file stores them,
// with the field's key (see filetypes/chc/chart_fields.hpp, core/settings_fields.hpp). The same
// list serves a const record (writing) and a mutable one (reading); RecordOf<Self, Record>
// accepts both.

#include <concepts>
#include <type_traits>

namespace kest {

template <typename Self, typename Record>
concept RecordOf = std::same_as<std::remove_const_t<Self>, Record>;

}  // namespace kest
