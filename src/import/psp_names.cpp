/*
 * Maps the handheld disc's stage folder names, texture file names and language codes onto the
 * converted tree's names. Each function is a plain string rule shared by the texture, audio and
 * model steps.
 */
#include "import/psp_names.hpp"

#include <stdexcept>

#include "core/text.hpp"
#include "import/disc_file_names.hpp"
#include "import/source_layout.hpp"

namespace kest::convert {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "ST" and two digits at the start of `text`.
bool starts_with_stage_digits(std::string_view text) {
    // The size check comes first, so text shorter than 4 characters is never indexed; "ST1" gives
    // false.
    return text.size() >= 4 && text.substr(0, 2) == "ST" && is_digit(text[2]) && is_digit(text[3]);
}

}  // namespace

bool is_psp_stage_folder(std::string_view name) { return name.size() == 4 && starts_with_stage_digits(name); }

std::string psp_stage_folder_to_stage(std::string_view name) {
    if (!is_psp_stage_folder(name)) throw std::runtime_error("Invalid PSP stage directory: " + std::string(name));
    return "STAGE" + std::string(name.substr(2));
}

std::string psp_stage_of_texture_name(std::string_view name) {
    const std::string stem = ascii_upper(file_stem_of(name));
    // The stem is upper-cased first, so "st12_a.gim" gives "STAGE12" while "ST1X.GIM" gives "".
    return starts_with_stage_digits(stem) ? "STAGE" + stem.substr(2, 2) : std::string();
}

std::string psp_language_letter(std::string_view code) {
    const std::string language = normalize_language(std::string(code));
    if (language == "JP") return "J";
    if (language == "FR") return "F";
    if (language == "GR") return "G";
    if (language == "KR" || language == "KO") return "K";
    return "E";
}

}  // namespace kest::convert
