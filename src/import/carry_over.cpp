#include "import/carry_over.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <string_view>
#include <system_error>

#include "import/output_folder.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

// Files of an output folder that the program ships itself; an import never owns them.
constexpr std::array<std::string_view, 1> program_owned_files{"language.json"};

bool is_program_owned(const fs::path& relative) {
    return std::any_of(program_owned_files.begin(), program_owned_files.end(),
                       [&](std::string_view name) { return relative == fs::path(name); });
}

bool is_same_or_under(const fs::path& path, const fs::path& place) {
    auto p = path.begin();
    for (auto q = place.begin(); q != place.end(); ++q, ++p) {
        if (p == path.end() || *p != *q) return false;
    }
    return true;
}

bool any_holds(const std::vector<fs::path>& places, const fs::path& path) {
    return std::any_of(places.begin(), places.end(), [&](const fs::path& place) { return is_same_or_under(path, place); });
}

bool any_lies_under(const std::vector<fs::path>& places, const fs::path& folder) {
    return std::any_of(places.begin(), places.end(), [&](const fs::path& place) { return is_same_or_under(place, folder); });
}

// The folders (relative) in which the build wrote a file.
std::set<fs::path> written_folders(const fs::path& staged) {
    std::set<fs::path> folders;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(staged)) {
        if (!fs::is_directory(entry.symlink_status())) folders.insert(entry.path().lexically_relative(staged).parent_path());
    }
    return folders;
}

void carry_file(const fs::path& from, const fs::path& to, const fs::file_status& status) {
    std::error_code error;
    fs::create_directories(to.parent_path(), error);
    if (error) throw fs::filesystem_error("create_directories", to.parent_path(), error);
    if (fs::is_symlink(status)) {
        fs::copy_symlink(from, to);
    } else if (fs::is_regular_file(status)) {
        fs::create_hard_link(from, to, error);
        if (error) fs::copy_file(from, to);
    }
}

}  // namespace

std::vector<std::string> carry_over(const fs::path& earlier, const fs::path& staged, const CarryOverRules& rules) {
    const std::set<fs::path> written = written_folders(staged);

    std::set<fs::path> failed;
    for (const fs::path& place : rules.failed) {
        const fs::path normal = place.lexically_normal();
        // Only places strictly inside the folder: the folder itself is never one output.
        if (!normal.empty() && normal != "." && *normal.begin() != ".." && normal.is_relative()) failed.insert(normal);
    }
    std::vector<fs::path> kept;
    for (const fs::path& place : failed) {
        if (any_holds(kept, place) || !entry_exists(earlier / place)) continue;
        if (entry_exists(staged / place)) remove_tree_inside(staged / place, staged);
        kept.push_back(place);
    }

    for (auto it = fs::recursive_directory_iterator(earlier); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(earlier);
        const fs::file_status status = it->symlink_status();
        const fs::file_status there = entry_status(staged / relative);
        const bool keep = any_holds(kept, relative);
        if (fs::is_directory(status)) {
            if (fs::exists(there) && !fs::is_directory(there)) {
                it.disable_recursion_pending();  // the new build put a file in its place
            } else if (keep || any_lies_under(kept, relative) || !any_holds(rules.replaced, relative)) {
                fs::create_directories(staged / relative);
            }
            continue;
        }
        if (!keep) {
            if (fs::exists(there)) continue;
            if (!is_program_owned(relative)) {
                if (any_holds(rules.replaced, relative)) continue;
                if (rules.drop_stale && written.contains(relative.parent_path())) continue;
            }
        }
        if (rules.before_carry) rules.before_carry(relative);
        carry_file(it->path(), staged / relative, status);
    }

    std::vector<std::string> places;
    for (const fs::path& place : kept) places.push_back(place.generic_string());
    std::sort(places.begin(), places.end());
    return places;
}

}  // namespace kest::convert
