#pragma once
// Name rules of the handheld disc, shared by its texture, audio and model steps. The disc
// keeps its stages in folders "ST" + two digits (ST11) where the converted tree uses
// "STAGE" + the same digits (STAGE11), and its per-language folders by one letter.

#include <string>
#include <string_view>

namespace kest::convert {

// Exactly "ST" and two decimal digits.
bool is_psp_stage_folder(std::string_view name);

// "ST11" gives "STAGE11". Throws "Invalid PSP stage directory: <name>" for any other name.
std::string psp_stage_folder_to_stage(std::string_view name);

// "STAGEnn" when the stem of the path's last part has at least 4 characters and begins with
// "ST" and two digits (ST11_HUD.GIM gives STAGE11); "" otherwise.
std::string psp_stage_of_texture_name(std::string_view name);

// The disc's language letter: J (JP), F (FR), G (GR), K (KR, KO), E for anything else.
std::string psp_language_letter(std::string_view code);

}  // namespace kest::convert
