/*
 * Indexes a folder tree once, mapping each normalised slash path to the real path it came from and
 * feeding each indexed name to ChildNames for listings. Lookups normalise their argument and
 * consult these maps. The disk is touched again only when read_file opens a stored path or
 * list_files asks for sizes.
 */
#include "import/folder_source.hpp"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "core/text.hpp"
#include "import/game_path.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

FolderSource::FolderSource(fs::path root) : root_(fs::absolute(root)) {
    if (!fs::is_directory(root_)) {
        throw std::runtime_error("Folder source root does not exist or is not a directory: " + root_.string());
    }
    // The walk never yields the root itself, so it is indexed under "" by hand; this makes
    // exists("") and is_directory("") hold.
    directories_.emplace("", root_);

    for (const auto& entry : fs::recursive_directory_iterator(root_)) {
        // The walk yields paths below the root, so the relative path is lexical: resolving links
        // first would name a linked file by where its target lies instead of where it stands.
        const std::string key = normalize_game_path(path_to_generic_utf8(entry.path().lexically_relative(root_)));
        // Skips entries whose relative path normalises to nothing, such as a name made only of
        // dots like "...".
        if (key.empty()) continue;
        std::error_code error;
        const fs::file_status status = entry.status(error);
        // A link whose target is gone reports "not found". Its status is then neither a directory
        // nor a file, so it is skipped below instead of failing the walk.
        if (error && error != std::errc::no_such_file_or_directory) {
            throw fs::filesystem_error("directory_entry::status", entry.path(), error);
        }
        // Names that differ only in letter case meet under one key on a case-sensitive file
        // system; the first one met stays.
        if (fs::is_directory(status)) {
            directories_.try_emplace(key, entry.path());
        } else if (fs::is_regular_file(status)) {
            files_.try_emplace(key, entry.path());
        } else {
            // FIFOs, sockets and other kinds stay out of both maps and out of the child names.
            continue;
        }
        // Added even when try_emplace kept an earlier entry; ChildNames drops the repeated name
        // when listing.
        children_.add_path(key);
    }
}

bool FolderSource::exists(std::string_view path) const {
    const std::string key = normalize_game_path(path);
    return files_.contains(key) || directories_.contains(key);
}

bool FolderSource::is_directory(std::string_view path) const {
    return directories_.contains(normalize_game_path(path));
}

std::vector<std::uint8_t> FolderSource::read_file(std::string_view path) const {
    const auto found = files_.find(normalize_game_path(path));
    if (found == files_.end()) throw std::runtime_error("Folder source file not found: " + std::string(path));
    const fs::path& file = found->second;

    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("Could not open file: " + file.string());
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size < 0) throw std::runtime_error("Could not determine file size: " + file.string());
    in.seekg(0, std::ios::beg);

    // If the read cannot deliver the size tellg reported, the call throws rather than return a
    // short buffer. An empty file skips the read.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size)) {
        throw std::runtime_error("Could not read whole file: " + file.string());
    }
    return bytes;
}

std::vector<std::string> FolderSource::list_directory(std::string_view path) const {
    return children_.list(normalize_game_path(path));
}

std::vector<GameSourceFile> FolderSource::list_files() const {
    std::vector<GameSourceFile> listed;
    listed.reserve(files_.size());
    for (const auto& [key, file] : files_) {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(file, error);
        listed.push_back({key, error ? 0 : static_cast<std::uint64_t>(size), false});
    }
    std::sort(listed.begin(), listed.end(),
              [](const GameSourceFile& a, const GameSourceFile& b) { return a.path < b.path; });
    return listed;
}

}  // namespace kest::convert
