#include "import/output_folder.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/atomic_file.hpp"
#include "core/log.hpp"
#include "core/text.hpp"
#include "import/carry_over.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

// Absolute, without "." and ".." elements and without a trailing separator, so that the last
// element is the entry's own name.
fs::path normal_absolute(const fs::path& path) {
    fs::path normal = fs::absolute(path).lexically_normal();
    if (!normal.has_filename() && normal.has_relative_path()) normal = normal.parent_path();
    return normal;
}

// `path` with its folders resolved through links and its own name kept as written.
fs::path resolved_folders(const fs::path& path) {
    const fs::path normal = normal_absolute(path);
    if (!normal.has_filename()) return normal;
    return fs::weakly_canonical(normal.parent_path()) / normal.filename();
}

// Exchanges two folders in one step where the system and the file system allow it; false when
// they do not, so the caller swaps by two renames.
bool exchange_folders(const fs::path& a, const fs::path& b) {
#ifdef RENAME_EXCHANGE
    if (::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) return true;
    const int code = errno;
    if (code == EINVAL || code == ENOSYS || code == ENOTSUP) return false;
    throw fs::filesystem_error("renameat2", a, b, std::error_code(code, std::generic_category()));
#else
    (void)a;
    (void)b;
    return false;
#endif
}

// Where a leftover that cannot be removed goes: beside it, under a name no import looks for.
fs::path unused_aside_name(const fs::path& target) {
    for (int n = 1;; ++n) {
        const fs::path aside = path_with_suffix(target, ".unremovable-" + std::to_string(n));
        if (!entry_exists(aside, "exists")) return aside;
    }
}

enum class Cleared { removed, moved_aside, stuck };

// Removes what an earlier import or commit left beside `target`. What cannot be removed (a
// read-only folder inside, an immutable file) is moved out of the way, so it never stops a
// later import; `warning` says where it went and why it stayed, or why it is stuck where it
// is. Nothing is logged here: a caller that goes on logs the warning, and one that stops on it
// throws it to the import, which logs its failure once. The warning is printable text, as
// every warning of a build is: the program's folder, which it names, may be named anything.
Cleared clear_leftover(const fs::path& leftover, const fs::path& target, const std::string_view step,
                       const CommitSeam& seam, std::string& warning) {
    std::string why;
    try {
        if (seam.before_step) seam.before_step(step, leftover);
        remove_tree_inside(leftover, target.parent_path());
        return Cleared::removed;
    } catch (const std::exception& error) {
        why = error.what();
    }
    const fs::path aside = unused_aside_name(target);
    std::error_code moved;
    fs::rename(leftover, aside, moved);
    const std::string text = "Could not remove " + leftover.string() + ": " + why;
    if (moved) {
        warning = printable_text(text + "; nor move it to " + aside.string() + ": " + moved.message());
        return Cleared::stuck;
    }
    sync_folder(target.parent_path());
    warning = printable_text(text + "; it was moved to " + aside.string() + ", which can be deleted by hand");
    return Cleared::moved_aside;
}

}  // namespace

fs::file_status entry_status(const fs::path& path, const char* operation) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw fs::filesystem_error(operation, path, error);
    }
    return status;
}

bool entry_exists(const fs::path& path, const char* operation) { return fs::exists(entry_status(path, operation)); }

void create_directories_or_throw(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw fs::filesystem_error("create_directories", folder, error);
}

OutputMeasure measure_output(const fs::path& folder) {
    OutputMeasure measure;
    std::error_code error;
    const fs::file_status status = fs::status(folder, error);
    if (status.type() == fs::file_type::none || status.type() == fs::file_type::not_found) return measure;

    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const fs::file_status entry = it->status(error);
        if (error && error != std::errc::no_such_file_or_directory) {
            throw fs::filesystem_error("directory_entry::status", it->path(), error);
        }
        if (!fs::is_regular_file(entry)) continue;
        ++measure.files;
        measure.bytes += it->file_size();
    }
    return measure;
}

bool is_regular_file_at(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw fs::filesystem_error("status", path, error);
    }
    return fs::is_regular_file(status);
}

void measure_output_into(BuildRuntimeResult& result, const fs::path& folder) {
    const OutputMeasure measure = measure_output(folder);
    result.file_count = measure.files;
    result.total_bytes = measure.bytes;
    result.measured_folder = folder;
}

void remove_tree_inside(const fs::path& target, const fs::path& container) {
    const fs::path resolved_target = resolved_folders(target);
    const fs::path resolved_container = fs::weakly_canonical(normal_absolute(container));
    const fs::path relative = resolved_target.lexically_relative(resolved_container);
    const bool inside = resolved_target.has_filename() && !relative.empty() && *relative.begin() != "." &&
                        *relative.begin() != "..";
    if (!inside) {
        throw std::runtime_error("Refusing to remove " + target.string() + ": it is not inside " + container.string());
    }
    fs::remove_all(resolved_target);
}

std::vector<std::string> recover_interrupted_commit(const fs::path& target, const CommitSeam& seam) {
    const fs::path folder = normal_absolute(target);
    const fs::path parent = folder.parent_path();
    const fs::path staging = path_with_suffix(folder, ".importing");
    const fs::path retired = path_with_suffix(folder, ".replaced");
    // Between the two renames of a swap the old folder, whole, is the only one named.
    if (!entry_exists(folder, "exists") && entry_exists(retired, "exists")) {
        fs::rename(retired, folder);
        sync_folder(parent);
        log_err("[Kest Import] " + folder.string() + " was put back after an interrupted import");
    }
    std::vector<std::string> warnings;
    for (const fs::path& leftover : {staging, retired}) {
        // A build must never start in a staging folder that still holds another build's files.
        if (!entry_exists(leftover, "exists")) continue;
        std::string warning;
        const Cleared cleared = clear_leftover(leftover, folder, "remove leftover", seam, warning);
        if (cleared == Cleared::stuck) throw std::runtime_error(warning);
        if (cleared == Cleared::moved_aside) {
            log_err("[Kest Import] " + warning);
            warnings.push_back(std::move(warning));
        }
    }
    return warnings;
}

StagedOutputFolder::StagedOutputFolder(fs::path target, bool overwrite, CommitSeam seam)
    : target_(normal_absolute(target)), staging_(path_with_suffix(target_, ".importing")), seam_(std::move(seam)) {
    leftover_warnings_ = recover_interrupted_commit(target_, seam_);
    if (!overwrite && entry_exists(target_, "exists")) {
        throw std::runtime_error("Runtime output already exists: " + target_.string());
    }
    std::error_code error;
    create_folders(staging_, error);
    if (error) throw fs::filesystem_error("create_directories", staging_, error);
}

StagedOutputFolder::~StagedOutputFolder() {
    if (committed_) return;
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

void StagedOutputFolder::replace_whole(const fs::path& relative) { replaced_.push_back(relative.lexically_normal()); }

void StagedOutputFolder::step(std::string_view name, const fs::path& path) const {
    if (seam_.before_step) seam_.before_step(name, path);
}

void StagedOutputFolder::commit() {
    BuildRuntimeResult clean;
    commit(clean, "");
}

void StagedOutputFolder::commit(BuildRuntimeResult& build, std::string_view shown_as) {
    const fs::path parent = target_.parent_path();
    const bool had_old = entry_exists(target_, "exists");
    if (had_old) {
        CarryOverRules rules;
        for (const fs::path& output : build.failed_outputs) {
            // Outputs outside the staged folder (the battle sprites under KEST) are not its to keep.
            const fs::path relative = output.lexically_normal().lexically_relative(staging_);
            if (!relative.empty() && *relative.begin() != "..") rules.failed.push_back(relative);
        }
        for (const fs::path& folder : build.failed_output_folders) {
            const fs::path relative = folder.lexically_normal().lexically_relative(staging_);
            if (!relative.empty() && *relative.begin() != "..") rules.failed_folders.push_back(relative);
        }
        rules.replaced = replaced_;
        rules.drop_stale = build.warnings.empty();
        rules.before_carry = [this](const fs::path& relative) { step("carry", relative); };
        for (const std::string& place : carry_over(target_, staging_, rules)) {
            std::string shown = shown_as.empty() ? place : std::string(shown_as) + "/" + place;
            log_err("[Kest Import] Kept from the earlier import: " + shown);
            build.kept.push_back(std::move(shown));
        }
    }

    step("swap", target_);
    const fs::path retired = path_with_suffix(target_, ".replaced");
    fs::path old_content;
    if (!had_old) {
        fs::rename(staging_, target_);
    } else if (!seam_.without_exchange && exchange_folders(staging_, target_)) {
        old_content = staging_;
    } else {
        fs::rename(target_, retired);
        old_content = retired;
        std::error_code error;
        try {
            step("second rename", target_);
            fs::rename(staging_, target_, error);
        } catch (...) {
            fs::rename(retired, target_, error);
            throw;
        }
        if (error) {
            std::error_code ignored;
            fs::rename(retired, target_, ignored);
            throw fs::filesystem_error("rename", staging_, target_, error);
        }
    }
    committed_ = true;
    sync_folder(parent);
    // What recovery could not remove was already logged; the player sees it with the warnings.
    build.warnings.insert(build.warnings.end(), leftover_warnings_.begin(), leftover_warnings_.end());
    if (old_content.empty()) return;
    // The new content is in place: old content that cannot be removed only costs space.
    std::string warning;
    if (clear_leftover(old_content, target_, "remove old", seam_, warning) != Cleared::removed) {
        add_warning(build, std::move(warning));
    }
}

}  // namespace kest::convert
