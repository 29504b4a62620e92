#include "import/output_folder.hpp"

#include <array>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "core/atomic_file.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

// Files of a language folder that the program ships itself; an import never owns them.
constexpr std::array<std::string_view, 1> program_owned_files{"language.json"};

// The status of `path` without following a link at its end; "not found" is a status, not an error.
fs::file_status entry_status(const fs::path& path, const char* operation) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory) {
        throw fs::filesystem_error(operation, path, error);
    }
    return status;
}

bool entry_exists(const fs::path& path, const char* operation) {
    return fs::exists(entry_status(path, operation));
}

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

}  // namespace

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

StagedOutputFolder::StagedOutputFolder(fs::path target, bool overwrite)
    : target_(normal_absolute(target)), staging_(path_with_suffix(target_, ".importing")) {
    if (!overwrite && entry_exists(target_, "exists")) {
        throw std::runtime_error("Runtime output already exists: " + target_.string());
    }
    const fs::path parent = target_.parent_path();
    if (entry_exists(staging_, "exists")) remove_tree_inside(staging_, parent);
    std::error_code error;
    create_folders(staging_, error);
    if (error) throw fs::filesystem_error("create_directories", staging_, error);
}

StagedOutputFolder::~StagedOutputFolder() {
    if (committed_) return;
    std::error_code ignored;
    fs::remove_all(staging_, ignored);
}

void StagedOutputFolder::commit() {
    const fs::path parent = target_.parent_path();
    const bool had_old = entry_exists(target_, "exists");
    if (had_old) {
        for (std::string_view name : program_owned_files) {
            const fs::path kept = target_ / name;
            const fs::path staged = staging_ / name;
            if (fs::is_regular_file(entry_status(kept, "exists")) && !entry_exists(staged, "exists")) {
                fs::copy_file(kept, staged);
            }
        }
    }

    const fs::path retired = path_with_suffix(target_, ".replaced");
    if (entry_exists(retired, "exists")) remove_tree_inside(retired, parent);
    if (had_old) fs::rename(target_, retired);
    std::error_code error;
    fs::rename(staging_, target_, error);
    if (error) {
        if (had_old) {
            std::error_code ignored;
            fs::rename(retired, target_, ignored);
        }
        throw fs::filesystem_error("rename", staging_, target_, error);
    }
    committed_ = true;
    sync_folder(parent);
    if (had_old) remove_tree_inside(retired, parent);
}

}  // namespace kest::convert
