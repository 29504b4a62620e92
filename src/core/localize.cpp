/*
 * Turns "@" keys into the loaded language's text, fills named placeholders and builds render-cache
 * keys. Every function reads language_state, so their results change after each successful load.
 */
#include "core/localize.hpp"

#include "core/language.hpp"

namespace kest::ui {

const char* localize(const char* text) {
    if (text == nullptr || text[0] != '@') return text;
    const StringTable& strings = language_state().strings;
    // Looking the key up by string_view works through TextHash and std::equal_to<>, so no
    // std::string is built.
    const auto found = strings.find(std::string_view(text));
    return found == strings.end() ? text : found->second.c_str();
}

// The text is scanned once from left to right, and a null key gives an empty result. For an
// unknown name only the "{" is copied and scanning resumes at the next character. Example: "{{n}}"
// with n = "3" becomes "{3}".
std::string format_localized(const char* key, std::span<const TextParam> params) {
    const char* localized = localize(key);
    const std::string_view text = localized ? localized : "";
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '{' && i + 1 < text.size()) {
            const std::size_t close = text.find('}', i + 1);
            if (close != std::string_view::npos) {
                const std::string_view name = text.substr(i + 1, close - i - 1);
                const TextParam* param = nullptr;
                for (const TextParam& candidate : params) {
                    if (candidate.name == name) {
                        param = &candidate;
                        break;
                    }
                }
                if (param) {
                    result += param->value;
                    i = close + 1;
                    continue;
                }
            }
        }
        result += text[i];
        ++i;
    }
    return result;
}

std::string text_cache_key(std::string_view name) {
    std::string key(name);
    key += "/ui-";
    key += std::to_string(language_state().text_generation);
    return key;
}

}  // namespace kest::ui
