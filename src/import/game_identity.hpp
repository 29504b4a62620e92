#pragma once
// Which game a source holds: the platform (PS2 discs or the PSP disc), the edition, the disc
// region, the language folders of its stage data and where its data folders lie. Only a few
// marker files and the source's index are read. An unrecognised disc is not an error here: it
// is reported with platform "unknown" and the caller decides.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/game_source.hpp"

namespace kest::convert {

struct GameIdentity {
    std::string platform = "unknown";   // "ps2", "psp" or "unknown"
    std::string disc_region = "unknown";  // "us", "jp", "eu" or "unknown"
    std::string edition = "strumlord";  // "strumlord", "strumlord_portable" or "strumlord_extra"
    std::string boot_file;              // slash path of the PS2 boot program named by SYSTEM.CNF
    std::string disc_id;                // serial, upper case
    // Data folders present, in the order PROJECTS/STDATA, USRDIR/DATA, PSP_GAME/USRDIR/DATA.
    std::vector<std::string> data_roots;
    // Language folders of the PS2 stage data: US, EN, FR, GR as found, then JP.
    std::vector<std::string> content_regions;
    // Every distinct path part of the form STAGEnn, sorted.
    std::vector<std::string> stage_folders;
};

// Never fails on its own; a marker file that cannot be read throws the source's error.
GameIdentity identify_game_source(const IGameSource& source);

// The boot program of a SYSTEM.CNF text as a slash path ("cdrom0:\\SLUS_903.03;1" gives
// "SLUS_903.03"); "" when it has no BOOT2 line.
std::string read_boot2_path(const std::vector<std::uint8_t>& system_cnf);

// The serial named by a boot path: upper case, without folders and without the version suffix.
std::string disc_id_from_boot_path(std::string_view boot_file);

// "us", "jp", "eu" or "unknown", by the serial or its publisher prefix.
std::string disc_region_from_serial(std::string_view disc_id);

bool contains_text(const std::vector<std::string>& list, const std::string& text);

// A path part of seven characters "STAGE" + two ASCII digits.
bool is_stage_folder_name(std::string_view name);

}  // namespace kest::convert
