/*
 * Name tests for disc files, each working on the part after a path's last slash or on a single
 * name. The extension and stem helpers split at the last dot. The convertible test compares the
 * upper-cased extension with a fixed list, and the interface test looks for listed words anywhere
 * in the name. The output-name check throws when a name fails the separator and printable tests.
 */
#include "import/disc_file_names.hpp"

#include <array>
#include <stdexcept>

#include "core/text.hpp"
#include "import/game_path.hpp"

namespace kest::convert {

std::string upper_extension(std::string_view path) {
    const std::string name = game_path_file_name(path);
    const std::size_t dot = name.rfind('.');
    // The dot is kept and only the extension is upper-cased: "dir/Song.chc" gives ".CHC".
    return dot == std::string::npos ? std::string() : ascii_upper(name.substr(dot));
}

std::string file_stem_of(std::string_view path) {
    std::string name = game_path_file_name(path);
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos) name.erase(dot);
    return name;
}

bool is_convertible_file(std::string_view path) {
    static constexpr std::array<std::string_view, 8> extensions{".IMC", ".IMX", ".XGM", ".XG",
                                                                ".CHC", ".SSQ", ".WEB", ".BIN"};
    const std::string extension = upper_extension(path);
    for (std::string_view known : extensions) {
        if (extension == known) return true;
    }
    return false;
}

bool is_interface_folder_name(std::string_view name) {
    static constexpr std::array<std::string_view, 7> words{"MENU", "TITLE", "SELECT", "OPTION",
                                                           "RESULT", "RANK", "SOUND"};
    for (std::string_view word : words) {
        // This is a plain substring search without case folding, so "SUBMENU" matches but "menu"
        // does not.
        if (name.find(word) != std::string_view::npos) return true;
    }
    return false;
}

bool is_safe_output_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // NUL is a control as well, so it is refused by the printable test.
    return name.find_first_of("/\\") == std::string_view::npos && is_printable_text(name);
}

const std::string& checked_output_name(const std::string& name) {
    if (!is_safe_output_name(name)) {
        throw std::runtime_error("\"" + printable_text(name) + "\" cannot name an output file or folder");
    }
    return name;
}

}  // namespace kest::convert
