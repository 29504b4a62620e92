/*
 * Reads and writes the Settings record as JSON through the field list that visit() supplies.
 * settings_text writes a version key of 1 ahead of the fields, and load_settings requires that key
 * before it hands the parsed root to SettingsReader. Loading catches every exception, moves the
 * unreadable file aside and reports the message. Saving builds the whole text first, compares it
 * with the file, and writes atomically only when they differ.
 */
#include "core/settings.hpp"

#include "core/atomic_file.hpp"
#include "core/json_number.hpp"
#include "core/log.hpp"
#include "core/settings_json.hpp"
#include "core/text.hpp"

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace kest {

namespace {

std::string settings_text(const Settings& settings) {
    std::string out = "{\n";
    // The version key is handed to the writer before visit, so it precedes every field in the
    // text.
    SettingsWriter members(out, 2);
    members("version", 1);
    visit(settings, members);
    out += "\n}\n";
    return out;
}

// The file exists and its bytes are exactly `text`.
bool file_holds(const std::filesystem::path& file, const std::string& text) {
    std::error_code error;
    // The size check spares reading a file that cannot match; an error from either query also
    // counts as not holding the text.
    if (!std::filesystem::is_regular_file(file, error) || std::filesystem::file_size(file, error) != text.size() || error)
        return false;
    std::ifstream in(file, std::ios::binary);
    std::string held(text.size(), '\0');
    // Reading exactly the expected byte count and then finding end of file confirms the file holds
    // no extra bytes.
    return in.read(held.data(), static_cast<std::streamsize>(held.size())) && in.peek() == std::char_traits<char>::eof() &&
           held == text;
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

std::filesystem::path settings_file_path(const std::filesystem::path& root) { return root / "Save" / "settings.json"; }

bool load_settings(Settings& settings, const std::filesystem::path& file, std::string* error) {
    try {
        std::error_code ignored;
        // A missing file, or one whose type cannot be checked, leaves `settings` untouched and
        // counts as success.
        if (!std::filesystem::is_regular_file(file, ignored)) return true;
        const json::Value root = json::read_file(file);
        if (!root.is_object()) throw std::runtime_error("Settings root is not an object");
        const json::Value& version = json::require(root, "version");
        if (!version.is_number() || !json::truncates_to(version.number, 1))
            throw std::runtime_error("Unsupported settings format");
        // Fields are read only once the root and version checks have passed.
        visit(settings, SettingsReader(root));
        return true;
    } catch (const std::exception& failure) {
        // The defaults are written at shutdown; keep the player's file instead of writing
        // over what may only be a hand edit gone wrong.
        try {
            // A failure to move the file aside is swallowed, so the caller still gets the original
            // read error.
            const std::filesystem::path kept = keep_aside(file, ".unreadable");
            log_err("[Kest Runtime] Kept the settings file that could not be read as " + path_to_generic_utf8(kept));
        } catch (const std::exception&) {
        }
        return fail(error, failure.what());
    }
}

bool save_settings(const Settings& settings, const std::filesystem::path& file, std::string* error) {
    try {
        // An empty parent means a bare file name with no folder to create.
        if (const std::filesystem::path folder = file.parent_path(); !folder.empty()) {
            std::error_code folder_error;
            create_folders(folder, folder_error);
            if (folder_error) return fail(error, folder_error.message());
        }
        const std::string text = settings_text(settings);
        // Most runs change nothing: the file is then left as it is, which spares the program's
        // exit a synced write (hundreds of milliseconds on a busy disk).
        if (file_holds(file, text)) return true;
        // write_failed leaves the switch and reaches the shared failure message below.
        switch (write_file_atomically(file, std::string_view(text))) {
        case AtomicWriteResult::written: return true;
        case AtomicWriteResult::create_failed: return fail(error, "Could not open settings file for writing");
        case AtomicWriteResult::write_failed: break;
        }
        return fail(error, "Could not finish writing settings file");
    } catch (const std::exception& failure) {
        return fail(error, failure.what());
    }
}

}  // namespace kest
