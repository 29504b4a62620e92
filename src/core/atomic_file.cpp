/*
 * Writes files so that data appears under the final name only after it has reached disk. The bytes
 * go to "<path>.tmp", which is fsynced, closed and renamed over the target, and then the folder is
 * fsynced so the rename itself lasts. Folder creation likewise syncs the parent of each new
 * folder. keep_aside moves an existing file to the first free "<path><suffix>" or
 * "<path><suffix>.N" name. Sync failures are ignored, while write and rename failures are
 * reported.
 */
#include "core/atomic_file.hpp"

#include <string>
#include <vector>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace kest {

namespace {

bool write_all(int fd, ByteSpan bytes) {
    std::size_t done = 0;
    while (done < bytes.size) {
        // write may take fewer bytes than asked, so the loop resumes from done. An interrupted
        // call is retried and any other error returns false.
        const ssize_t n = ::write(fd, bytes.data + done, bytes.size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void sync_path(const std::filesystem::path& path, int flags) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
    // A path that cannot be opened, and any fsync error, are ignored.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The folders of `folder`'s path that do not exist yet, innermost first.
std::vector<std::filesystem::path> missing_folders(const std::filesystem::path& folder) {
    // Stops at the first folder that exists; an error from exists counts as missing. With only
    // "/a" present, "/a/b/c" gives "/a/b/c" then "/a/b".
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path path = folder; !path.empty(); path = path.parent_path()) {
        std::error_code ignored;
        if (std::filesystem::exists(path, ignored)) break;
        missing.push_back(path);
        // The root is its own parent, so this ends the walk there.
        if (path == path.parent_path()) break;
    }
    return missing;
}

void sync_parents(const std::vector<std::filesystem::path>& created) {
    // Walks outermost first, syncing each new folder's parent so that its entry lasts.
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder) sync_folder(folder->parent_path());
}

}  // namespace

std::filesystem::path path_with_suffix(const std::filesystem::path& path, std::string_view suffix) {
    std::filesystem::path result = path;
    result += std::filesystem::path(suffix);
    return result;
}

std::filesystem::path keep_aside(const std::filesystem::path& path, std::string_view suffix) {
    const auto taken = [](const std::filesystem::path& candidate) {
        std::error_code ignored;
        // symlink_status makes a dangling link count as taken.
        return std::filesystem::exists(std::filesystem::symlink_status(candidate, ignored));
    };
    std::filesystem::path kept = path_with_suffix(path, suffix);
    // If "x.bak" is taken, this tries "x.bak.1", then "x.bak.2", and so on.
    for (int number = 1; taken(kept); ++number)
        kept = path_with_suffix(path, std::string(suffix) + "." + std::to_string(number));
    // Throws std::filesystem::filesystem_error if the move fails.
    std::filesystem::rename(path, kept);
    sync_folder(path.parent_path());
    return kept;
}

std::filesystem::path temporary_path_for(const std::filesystem::path& path) { return path_with_suffix(path, ".tmp"); }

AtomicWriteResult write_file_synced(const std::filesystem::path& path, ByteSpan bytes) {
    // Mode 0644 is further reduced by the process umask.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return AtomicWriteResult::create_failed;
    bool ok = write_all(fd, bytes);
    ok = ok && ::fsync(fd) == 0;
    // close can report a deferred write error (network file systems do), so it counts too.
    ok = ::close(fd) == 0 && ok;
    return ok ? AtomicWriteResult::written : AtomicWriteResult::write_failed;
}

void sync_file(const std::filesystem::path& path) { sync_path(path, 0); }

void sync_folder(const std::filesystem::path& folder) {
    // A bare file name has an empty parent, which means the current folder.
    sync_path(folder.empty() ? std::filesystem::path(".") : folder, O_DIRECTORY);
}

bool create_folders(const std::filesystem::path& folder) {
    const std::vector<std::filesystem::path> missing = missing_folders(folder);
    // Returns false when the folder already existed, and throws on error.
    const bool created = std::filesystem::create_directories(folder);
    sync_parents(missing);
    return created;
}

bool create_folders(const std::filesystem::path& folder, std::error_code& error) {
    const std::vector<std::filesystem::path> missing = missing_folders(folder);
    const bool created = std::filesystem::create_directories(folder, error);
    // Parents are synced only when creation succeeded.
    if (!error) sync_parents(missing);
    return created;
}

AtomicWriteResult write_file_atomically(const std::filesystem::path& path, ByteSpan bytes) {
    const std::filesystem::path temporary = temporary_path_for(path);
    AtomicWriteResult result = write_file_synced(temporary, bytes);
    if (result == AtomicWriteResult::written) {
        // On POSIX, rename replaces an existing target in one step, so readers see the old file or
        // the new one.
        if (std::rename(temporary.c_str(), path.c_str()) == 0) {
            sync_folder(path.parent_path());
            return result;
        }
        result = AtomicWriteResult::write_failed;
    }
    ::unlink(temporary.c_str());
    return result;
}

}  // namespace kest
