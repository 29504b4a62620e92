#include "import/carry_over.hpp"

#include <algorithm>
#include <array>
#include <iterator>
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

// Whether `relative` names an entry of `root` that lies in folders of the tree itself: a link
// on the way leads out of it, and its walk does not enter links.
bool reached_through_folders(const fs::path& root, const fs::path& relative) {
    fs::path at = root;
    for (auto part = relative.begin(); part != relative.end(); ++part) {
        at /= *part;
        const fs::file_status status = entry_status(at);
        if (!fs::exists(status)) return false;
        if (std::next(part) != relative.end() && !fs::is_directory(status)) return false;
    }
    return true;
}

// Whether only folders, or nothing, lie on the way to `relative` in `root`.
bool way_is_open(const fs::path& root, const fs::path& relative) {
    fs::path at = root;
    for (auto part = relative.begin(); std::next(part) != relative.end(); ++part) {
        at /= *part;
        const fs::file_status status = entry_status(at);
        if (!fs::exists(status)) return true;
        if (!fs::is_directory(status)) return false;
    }
    return true;
}

bool is_inside(const fs::path& normal) {
    return !normal.empty() && normal != "." && *normal.begin() != ".." && normal.is_relative();
}

// The failed places, the unnamed ones found in their folders.
std::set<fs::path> failed_places(const fs::path& earlier, const fs::path& staged, const CarryOverRules& rules) {
    std::set<fs::path> failed;
    for (const fs::path& place : rules.failed) {
        // Only places strictly inside the folder: the folder itself is never one output.
        if (const fs::path normal = place.lexically_normal(); is_inside(normal)) failed.insert(normal);
    }
    for (const fs::path& place : rules.failed_folders) {
        const fs::path folder = place.lexically_normal();
        if (!is_inside(folder) || !reached_through_folders(earlier, folder)) continue;
        if (!fs::is_directory(entry_status(earlier / folder))) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(earlier / folder)) {
            const fs::path relative = folder / entry.path().filename();
            if (!entry_exists(staged / relative)) failed.insert(relative);
        }
    }
    return failed;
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

bool is_same_or_under(const fs::path& path, const fs::path& place) {
    auto p = path.begin();
    for (auto q = place.begin(); q != place.end(); ++q, ++p) {
        if (p == path.end() || *p != *q) return false;
    }
    return true;
}

std::vector<std::string> carry_over(const fs::path& earlier, const fs::path& staged, const CarryOverRules& rules) {
    const std::set<fs::path> written = written_folders(staged);

    // A set orders a folder before the places inside it.
    std::vector<fs::path> kept;
    for (const fs::path& place : failed_places(earlier, staged, rules)) {
        if (any_holds(kept, place) || !reached_through_folders(earlier, place) || !way_is_open(staged, place)) continue;
        if (entry_exists(staged / place)) remove_tree_inside(staged / place, staged);
        kept.push_back(place);
    }

    std::set<fs::path> carried;
    const auto note_carried = [&](const fs::path& relative) {
        for (const fs::path& place : kept) {
            if (is_same_or_under(relative, place)) carried.insert(place);
        }
    };
    for (auto it = fs::recursive_directory_iterator(earlier); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = it->path().lexically_relative(earlier);
        const fs::file_status status = it->symlink_status();
        const fs::file_status there = entry_status(staged / relative);
        const bool keep = any_holds(kept, relative);
        // A build that met damage cannot tell what is gone from the disc from what it failed to
        // read, so even a place it replaces whole keeps what it did not write again.
        const bool replace = rules.drop_stale && any_holds(rules.replaced, relative);
        if (fs::is_directory(status)) {
            if (fs::exists(there) && !fs::is_directory(there)) {
                it.disable_recursion_pending();  // the new build put a file in its place
            } else if (keep || any_lies_under(kept, relative) || !replace) {
                fs::create_directories(staged / relative);
                if (keep) note_carried(relative);
            }
            continue;
        }
        if (!keep) {
            if (fs::exists(there)) continue;
            if (!is_program_owned(relative)) {
                if (replace) continue;
                if (rules.drop_stale && written.contains(relative.parent_path())) continue;
            }
        }
        if (rules.before_carry) rules.before_carry(relative);
        carry_file(it->path(), staged / relative, status);
        if (keep) note_carried(relative);
    }

    std::vector<std::string> places;
    for (const fs::path& place : carried) places.push_back(place.generic_string());
    std::sort(places.begin(), places.end());
    return places;
}

}  // namespace kest::convert
