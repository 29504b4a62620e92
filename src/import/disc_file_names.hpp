#pragma once
// Tests on the file names of a disc, shared by the platform imports. Names are cut at their
// last ".": "A.B.CHC" has the extension ".CHC" and the stem "A.B".

#include <string>
#include <string_view>

namespace kest::convert {

// From the last "." of the file name to its end, upper-cased; "" when the name has no ".".
std::string upper_extension(std::string_view path);

// The file name before its last "." (the whole name when it has none), case kept.
std::string file_stem_of(std::string_view path);

// The extensions the PS2 and bonus-disc imports hand to their file conversion.
bool is_convertible_file(std::string_view path);

// A folder of the PS2 disc's interface data: the name holds MENU, TITLE, SELECT, OPTION,
// RESULT, RANK or SOUND, with exactly that case.
bool is_interface_folder_name(std::string_view name);

// Whether a name taken from a disc may become one element of an output path. Disc names
// reach output paths that converters empty and rebuild, so "", ".", ".." and names holding a
// separator (or a NUL, which ends a path early) are refused: they would name the folder
// itself, its parent or a place elsewhere. So is a name that is not printable text
// (`is_printable_text`: invalid UTF-8, or a control character such as ESC): a terminal that
// lists the folder would act on its controls, and a name that is no text cannot be shown or
// typed back by the player.
bool is_safe_output_name(std::string_view name);

// `name` itself when it is a safe output name; otherwise throws std::runtime_error
// "\"<name>\" cannot name an output file or folder", the name as `printable_text`, so that the
// file it came from fails.
const std::string& checked_output_name(const std::string& name);

}  // namespace kest::convert
