#include "core/visual_profile.hpp"

#include "core/atomic_file.hpp"
#include "core/json_number.hpp"
#include "core/log.hpp"
#include "core/settings_json.hpp"
#include "core/text.hpp"

#include <stdexcept>
#include <system_error>

namespace kest {

namespace fs = std::filesystem;

namespace {

std::string profile_text(const Settings& settings) {
    std::string out = "{\n";
    SettingsWriter members(out, 2);
    members("version", 1);
    visit_visual_profile(settings, members);
    out += "\n}\n";
    return out;
}

// The direct rename failed (the target may be a folder or on a stubborn share): keep a copy of
// the old profile, make room, and try once more, putting the copy back when that fails too.
void replace_through_backup(const fs::path& temporary, const fs::path& file) {
    const fs::path backup = path_with_suffix(file, ".backup");
    std::error_code error;
    fs::copy_file(file, backup, fs::copy_options::overwrite_existing, error);
    if (error) throw fs::filesystem_error("copy_file", file, backup, error);
    sync_file(backup);
    fs::remove(file, error);
    if (error) throw fs::filesystem_error("remove", file, error);
    fs::rename(temporary, file, error);
    if (error) {
        fs::rename(backup, file, error);
        if (error) throw fs::filesystem_error("rename", backup, file, error);
        throw std::runtime_error("Could not replace visual profile");
    }
    sync_folder(file.parent_path());
    fs::remove(backup, error);
    if (error) throw fs::filesystem_error("remove", backup, error);
}

void read_profile(const json::Value& root, Settings& copy) {
    const json::Value& version = json::require(root, "version");
    if (!version.is_number() || !json::truncates_to(version.number, 1))
        throw std::runtime_error("Unsupported visual profile format");
    visit_visual_profile(copy, SettingsReader(root));
}

bool reads_as_profile(const fs::path& file) {
    try {
        Settings scratch;
        read_profile(json::read_file(file), scratch);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// A save whose direct rename failed swaps through "<file>.backup"; a crash after the old file
// was removed and before the new one was renamed in leaves no profile but a complete
// "<file>.tmp" (it was synced before the swap began) and the backup. The save is finished
// when the temporary file reads as a profile, else the backup goes back.
void recover_interrupted_save(const fs::path& file) {
    std::error_code error;
    if (fs::exists(fs::symlink_status(file, error))) return;
    const fs::path temporary = temporary_path_for(file);
    const fs::path backup = path_with_suffix(file, ".backup");
    fs::path source;
    if (fs::is_regular_file(temporary, error) && reads_as_profile(temporary)) {
        source = temporary;
    } else if (fs::is_regular_file(backup, error)) {
        source = backup;
    } else {
        return;
    }
    fs::rename(source, file, error);
    if (error) return;  // reading then reports the missing file
    sync_folder(file.parent_path());
    if (source == temporary) fs::remove(backup, error);
    log_err("[Kest Runtime] Restored the visual profile " + path_to_generic_utf8(file) + " from " +
            path_to_generic_utf8(source) + " after an interrupted save");
}

}  // namespace

bool save_visual_profile(const Settings& settings, const fs::path& file, std::string* error) {
    try {
        const fs::path folder = file.parent_path();
        if (!folder.empty()) {
            std::error_code folder_error;
            create_folders(folder, folder_error);
            if (folder_error) throw fs::filesystem_error("create_directories", folder, folder_error);
        }
        const fs::path temporary = temporary_path_for(file);
        const std::string text = profile_text(settings);
        const AtomicWriteResult written = write_file_synced(temporary, std::string_view(text));
        if (written == AtomicWriteResult::create_failed)
            throw std::runtime_error("Could not open visual profile for writing");
        if (written != AtomicWriteResult::written) throw std::runtime_error("Could not finish writing visual profile");

        std::error_code rename_error;
        fs::rename(temporary, file, rename_error);
        if (rename_error) {
            replace_through_backup(temporary, file);
        } else {
            sync_folder(folder);
        }
        return true;
    } catch (const std::exception& failure) {
        if (error) *error = failure.what();
        return false;
    }
}

bool load_visual_profile(Settings& settings, const fs::path& file, std::string* error) {
    try {
        recover_interrupted_save(file);
        const json::Value root = json::read_file(file);
        const json::Value* visual = root.find("gameplay_visual");
        if (!visual || !visual->is_object()) throw std::runtime_error("Invalid visual profile");
        Settings copy = settings;
        read_profile(root, copy);
        settings = std::move(copy);
        return true;
    } catch (const std::exception& failure) {
        if (error) *error = failure.what();
        return false;
    }
}

}  // namespace kest
