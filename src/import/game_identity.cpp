/*
 * Works out a game's identity from marker files and the source's index. Platform and edition come
 * first, from the PSP and PS2 markers. The serial comes from SYSTEM.CNF through read_boot2_path
 * and disc_id_from_boot_path, or from the first line of UMD_DATA.BIN, and is mapped to a region.
 * Then the data folders present, the language folders of the PS2 stage data and every STAGEnn path
 * part are recorded. When the serial gave no region, one is derived from those language folders.
 */
#include "import/game_identity.hpp"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "core/text.hpp"
#include "import/game_path.hpp"

namespace kest::convert {

namespace {

constexpr std::string_view bonus_disc_serial = "SLPM_904.04";
constexpr std::string_view ps2_stage_data = "PROJECTS/STDATA";

bool is_directory_at(const IGameSource& source, std::string_view path) {
    return source.exists(path) && source.is_directory(path);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The white space that isspace() knows in the "C" locale; a SYSTEM.CNF is plain ASCII.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

bool contains_text(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

bool is_stage_folder_name(std::string_view name) {
    return name.size() == 7 && name.starts_with("STAGE") && is_ascii_digit(name[5]) && is_ascii_digit(name[6]);
}

std::string read_boot2_path(const std::vector<std::uint8_t>& system_cnf) {
    const std::string text = ascii_upper(std::string(system_cnf.begin(), system_cnf.end()));
    for (const std::string& line : split_lines(text)) {
        // Lines of four characters or fewer are skipped, and BOOT2 may stand anywhere in a line.
        // The first such line that holds "=" decides.
        if (line.size() <= 4 || line.find("BOOT2") == std::string::npos) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string value;
        // All blanks are dropped, not only those at the ends. Then everything up to the first
        // colon is cut, so " CDROM0:\\SLUS_903.03;1" keeps "\\SLUS_903.03;1".
        for (char c : line.substr(equals + 1)) {
            if (!is_blank(c)) value += c;
        }
        if (const std::size_t colon = value.find(':'); colon != std::string::npos) value.erase(0, colon + 1);
        // Normalising turns the backslash into a separator, drops the empty part and cuts ";1",
        // giving "SLUS_903.03" in that example.
        return normalize_game_path(value);
    }
    return "";
}

std::string disc_id_from_boot_path(std::string_view boot_file) {
    std::string id = ascii_upper(std::string(boot_file));
    if (const std::size_t slash = id.rfind('/'); slash != std::string::npos) id.erase(0, slash + 1);
    // Only '/' counts as a folder separator here, which the normalised boot_file meets; from ";"
    // on, any version suffix is cut.
    if (const std::size_t semicolon = id.find(';'); semicolon != std::string::npos) id.erase(semicolon);
    return id;
}

std::string disc_region_from_serial(std::string_view disc_id) {
    // Whole serials first: the game's own discs decide before the publisher prefixes do.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 13> table{{
        {"SLUS_903.03", "us"},
        {"SLPM_901.01", "jp"},
        {"SLES_902.02", "eu"},
        {"SLUS", "us"},
        {"SCUS", "us"},
        {"ULUS", "us"},
        {"SLPM", "jp"},
        {"SLPS", "jp"},
        {"SCPS", "jp"},
        {"ULJM", "jp"},
        {"SLES", "eu"},
        {"SCES", "eu"},
        {"ULES", "eu"},
    }};
    const std::string id = ascii_upper(std::string(disc_id));
    // The first entry whose text occurs anywhere in the id wins, so this is a substring test
    // rather than a prefix test. No match gives "unknown".
    for (const auto& [text, region] : table) {
        if (id.find(text) != std::string::npos) return std::string(region);
    }
    return "unknown";
}

GameIdentity identify_game_source(const IGameSource& source) {
    GameIdentity identity;

    const bool has_system_cnf = source.exists("SYSTEM.CNF");
    const bool has_umd_data = source.exists("UMD_DATA.BIN");
    // PSP markers are tested first, so a source holding both a PSP marker and SYSTEM.CNF counts as
    // PSP, yet its serial is still read from SYSTEM.CNF below.
    if (source.exists("PSP_GAME/PARAM.SFO") || has_umd_data) {
        identity.platform = "psp";
        identity.edition = "strumlord_portable";
    } else if (has_system_cnf) {
        identity.platform = "ps2";
    }

    if (has_system_cnf) {
        identity.boot_file = read_boot2_path(source.read_file("SYSTEM.CNF"));
        identity.disc_id = disc_id_from_boot_path(identity.boot_file);
        identity.disc_region = disc_region_from_serial(identity.disc_id);
        // This runs after the platform test, so the bonus serial overrides "strumlord_portable"
        // too.
        if (ascii_upper(identity.disc_id) == bonus_disc_serial) identity.edition = "strumlord_extra";
    } else if (has_umd_data) {
        const std::vector<std::uint8_t> umd_data = source.read_file("UMD_DATA.BIN");
        const auto line_end = std::find_if(umd_data.begin(), umd_data.end(),
                                           [](std::uint8_t byte) { return byte == '\r' || byte == '\n'; });
        // The serial is the bytes up to the first CR or LF, or the whole file when it has neither.
        identity.disc_id = ascii_upper(std::string(umd_data.begin(), line_end));
        identity.disc_region = disc_region_from_serial(identity.disc_id);
    }

    const bool has_stage_data = is_directory_at(source, ps2_stage_data);
    if (has_stage_data) {
        identity.data_roots.emplace_back(ps2_stage_data);
        for (const std::string& name : source.list_directory(ps2_stage_data)) {
            const bool language_folder = name == "US" || name == "EN" || name == "FR" || name == "GR";
            if (language_folder && source.is_directory(std::string(ps2_stage_data) + "/" + name) &&
                !contains_text(identity.content_regions, name)) {
                identity.content_regions.push_back(name);
            }
        }
        // A Japanese disc keeps its stage folders directly in the stage data folder.
        if (is_directory_at(source, "PROJECTS/STDATA/STAGE01") && !contains_text(identity.content_regions, "JP")) {
            identity.content_regions.emplace_back("JP");
        }
    }
    for (const std::string root : {"USRDIR/DATA", "PSP_GAME/USRDIR/DATA"}) {
        if (is_directory_at(source, root) && !contains_text(identity.data_roots, root)) {
            identity.data_roots.push_back(root);
        }
    }

    std::set<std::string> stage_folders;
    // Every part of every file path is tested, so a STAGEnn folder anywhere counts. A folder that
    // holds no files is not seen, because only files are listed.
    for (const GameSourceFile& file : source.list_files()) {
        for (std::string& part : split_game_path(file.path)) {
            if (is_stage_folder_name(part)) stage_folders.insert(std::move(part));
        }
    }
    identity.stage_folders.assign(stage_folders.begin(), stage_folders.end());

    // This applies only when the serial gave no region. US wins over the European languages, and
    // stage data with none of those is taken as Japanese.
    if (identity.disc_region == "unknown") {
        const auto& regions = identity.content_regions;
        if (contains_text(regions, "US")) {
            identity.disc_region = "us";
        } else if (contains_text(regions, "EN") || contains_text(regions, "FR") || contains_text(regions, "GR")) {
            identity.disc_region = "eu";
        } else if (has_stage_data) {
            identity.disc_region = "jp";
        }
    }
    return identity;
}

}  // namespace kest::convert
