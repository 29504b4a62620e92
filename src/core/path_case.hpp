#pragma once
// Finding a file whose letter case differs from the name asked for.
//
// The converted tree and the names the runtime asks for were laid out for a file system that
// ignores letter case: a disc's "MENU.PNG" and a screen's "MENU.png" are the same file there.
// Linux compares names byte for byte, so lookups that must behave the same try the exact name
// first and only then look for a name that differs in ASCII letter case.

#include <filesystem>

namespace kest {

// base/relative when that exists; otherwise the same path with every element that does not
// exist as written replaced by an entry of its folder whose name matches it ignoring ASCII
// case (the byte-wise smallest such name when several do); an empty path when some element
// matches nothing. `relative` must already be free of ".." elements: nothing here keeps the
// walk inside `base`. File-system errors count as "no such entry".
std::filesystem::path find_path_ignoring_case(const std::filesystem::path& base,
                                              const std::filesystem::path& relative);

}  // namespace kest
