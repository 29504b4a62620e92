/*
 * Loads an interface language into the process-wide state. English is read first, then the
 * selected language, then walk_fallbacks follows each "fallback" member until it reaches English,
 * collecting folders and documents. merge_order puts those documents in least-to-most specific
 * order, and strings, fonts and styles are layered in that order so each document overrides the
 * ones before it. All reading and merging happens in locals, and language_state is assigned only
 * after every step has succeeded, so any exception leaves the old state whole and load_language
 * reports it as false.
 */
#include "core/language.hpp"

#include "core/path_case.hpp"
#include "core/text.hpp"

#include <algorithm>
#include <deque>
#include <stdexcept>
#include <system_error>

namespace kest::ui {

namespace fs = std::filesystem;

namespace {

// The program's own asset folder shares GAME_DATA with the languages and is never one.
constexpr std::string_view reserved_id = "KEST";
constexpr std::size_t max_id_length = 32;

// Every failure here is a std::runtime_error, which load_language turns into its error text.
[[noreturn]] void fail(const char* message) { throw std::runtime_error(message); }

// The starting point when there is no inherited object yet: a default Value marked as an object.
json::Value empty_object() {
    json::Value value;
    value.kind = json::Value::Kind::object;
    return value;
}

// GAME_DATA/<ID>. A folder whose name differs only in letter case serves too, as it would on
// the file system the language files were first written for.
fs::path language_folder(const fs::path& game_data_dir, const std::string& id) {
    // When no folder matches in any letter case, the exact-case path is still returned, even
    // though nothing may exist there.
    fs::path found = find_path_ignoring_case(game_data_dir, id);
    return found.empty() ? game_data_dir / id : found;
}

// dirs starts with the selected language's folder; documents hold only the fallbacks read along
// the way.
struct Chain {
    std::vector<fs::path> dirs;
    // The fallback documents in visiting order; a deque keeps them in place while it grows.
    std::deque<json::Value> documents;
};

// Example: FR names fallback "es", and ES has none. dirs becomes [FR, ES, EN] and documents [ES
// doc, EN doc], because English's own file is read too when the chain reaches it. When EN itself
// is selected, the loop never runs.
Chain walk_fallbacks(const fs::path& game_data_dir, const std::string& id, const json::Value& selected) {
    Chain chain;
    chain.dirs.push_back(language_folder(game_data_dir, id));
    const json::Value* current = &selected;
    std::string current_id = id;
    while (current_id != "EN") {
        std::string next = "EN";
        if (const json::Value* fallback = current->find("fallback")) next = json::as_string(*fallback);
        next = to_upper_copy(next);
        // The id is checked after upper-casing, so "es" and "ES" lead to the same folder.
        if (!is_valid_language_id(next) || next == reserved_id) fail("Invalid language fallback");

        const fs::path folder = language_folder(game_data_dir, next);
        // Returning to any folder already listed, including the selected one, would never reach
        // English.
        if (std::find(chain.dirs.begin(), chain.dirs.end(), folder) != chain.dirs.end())
            fail("Language fallback contains a loop");
        chain.dirs.push_back(folder);

        const fs::path file = folder / "language.json";
        std::error_code error;
        const fs::file_status status = fs::status(file, error);
        // A missing file is tolerated here; any other status failure, such as denied access, fails
        // the load.
        if (error && status.type() != fs::file_type::not_found) throw fs::filesystem_error("status", file, error);
        if (!fs::is_regular_file(status)) {
            // A fallback without a file ends the chain at English; its folder stays listed
            // because fonts may still be found there.
            chain.dirs.push_back(language_folder(game_data_dir, "EN"));
            break;
        }
        // The next pass reads this document's own "fallback".
        current = &chain.documents.emplace_back(json::read_file(file));
        current_id = next;
    }
    return chain;
}

// Folders whose type cannot be read, invalid or reserved names, case duplicates, unreadable files
// and files whose "name" is not a text are skipped. Only a failure of the directory iteration
// itself fails the load.
std::vector<LanguageEntry> list_languages(const fs::path& game_data_dir) {
    std::vector<LanguageEntry> list;
    std::error_code error;
    fs::directory_iterator it(game_data_dir, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::error_code entry_error;
        if (!it->is_directory(entry_error)) continue;
        const std::string name = path_to_generic_utf8(it->path().filename());
        const std::string id = to_upper_copy(name);
        if (!is_valid_language_id(name) || id == reserved_id) continue;
        // Only the folder a load of this id would read (one per id when names differ in case).
        if (language_folder(game_data_dir, id) != it->path()) continue;
        json::Value document;
        // A broken language file hides only that language from the list; it does not fail the
        // load.
        try {
            document = json::read_file(it->path() / "language.json");
        } catch (const std::exception&) {
            continue;
        }
        const json::Value* display_name = document.find("name");
        if (display_name && display_name->is_string()) list.push_back({id, display_name->string});
    }
    // This also covers a GAME_DATA that cannot be opened, because the loop never starts then.
    if (error) throw fs::filesystem_error("directory iteration", game_data_dir, error);
    std::sort(list.begin(), list.end(), language_order);
    return list;
}

// The documents that refine English, least specific first: the fallbacks from the end of the
// chain back to the first, then the selected language.
std::vector<const json::Value*> merge_order(const Chain& chain, const json::Value& selected) {
    // Example: documents [ES, EN] with FR selected give [EN, ES, FR].
    std::vector<const json::Value*> order;
    for (auto it = chain.documents.rbegin(); it != chain.documents.rend(); ++it) order.push_back(&*it);
    order.push_back(&selected);
    return order;
}

// Fonts replace whole values key by key, starting from a copy of English's fonts. A "fonts" member
// that is not an object fails the load.
json::Value merge_fonts(const json::Value& english, const std::vector<const json::Value*>& documents) {
    json::Value fonts = empty_object();
    if (const json::Value* base = english.find("fonts")) {
        if (!base->is_object()) fail("Language fonts must be an object");
        fonts = *base;
    }
    for (const json::Value* document : documents) {
        const json::Value* own = document->find("fonts");
        if (!own) continue;
        if (!own->is_object()) fail("Language fonts must be an object");
        json::Value merged = fonts;
        for (const auto& [key, value] : own->members) merged.members[key] = value;
        // A language that names only its body fonts draws its titles with them too, rather
        // than with a display font inherited from a language that may lack its letters.
        if (!own->find("display")) {
            if (const json::Value* bold = own->find("body_bold"))
                merged.members["display"] = *bold;
            else if (const json::Value* body = own->find("body"))
                merged.members["display"] = *body;
        }
        fonts = std::move(merged);
    }
    return fonts;
}

// Unlike fonts, a document whose "styles" is not an object, or a style entry that is not an
// object, is skipped rather than failing the load.
json::Value merge_styles(const json::Value& english, const json::Value& fonts,
                         const std::vector<const json::Value*>& documents) {
    json::Value styles = json::require(english, "styles");
    if (!fonts.is_object() || !styles.is_object()) fail("Language fonts and styles must be objects");
    for (const json::Value* document : documents) {
        const json::Value* own = document->find("styles");
        if (!own || !own->is_object()) continue;
        json::Value merged = styles;
        for (const auto& [name, style] : own->members) {
            if (!style.is_object()) continue;
            // Styles merge property by property: setting only "fill" keeps the inherited height.
            json::Value result = empty_object();
            if (const json::Value* inherited = merged.find(name)) result = json::as_object(*inherited);
            for (const auto& [property, value] : style.members) result.members[property] = value;
            merged.members[name] = std::move(result);
        }
        styles = std::move(merged);
    }
    return styles;
}

}  // namespace

// A function-local static, built on the first call.
LanguageState& language_state() {
    static LanguageState state;
    return state;
}

bool load_language(const fs::path& root, std::string_view id, std::string* error) {
    try {
        // The id is checked before anything is read, so an invalid id never touches the file
        // system.
        if (!is_valid_language_id(id) || to_upper_copy(id) == reserved_id) fail("Invalid UI language id");
        const std::string upper_id = to_upper_copy(id);
        const fs::path asset_dir = root / "GAME_DATA" / "KEST";
        const fs::path game_data_dir = root / "GAME_DATA";

        const json::Value english = json::read_file(language_folder(game_data_dir, "EN") / "language.json");
        StringTable strings;
        read_strings_object(english, strings);

        // Selecting English reuses the document already read instead of reading it again.
        const json::Value selected = upper_id == "EN"
                                         ? english
                                         : json::read_file(language_folder(game_data_dir, upper_id) / "language.json");
        const Chain chain = walk_fallbacks(game_data_dir, upper_id, selected);
        const std::vector<const json::Value*> documents = merge_order(chain, selected);
        // Later documents overwrite earlier keys, so the selected language wins. Keys it lacks
        // keep the text of a fallback or of English.
        for (const json::Value* document : documents) read_strings_object(*document, strings);

        std::vector<LanguageEntry> languages = list_languages(game_data_dir);
        json::Value fonts = merge_fonts(english, documents);
        json::Value styles = merge_styles(english, fonts, documents);

        LanguageState& state = language_state();
        state.asset_dir = asset_dir;
        state.game_data_dir = game_data_dir;
        state.language_dirs = chain.dirs;
        state.strings = std::move(strings);
        state.languages = std::move(languages);
        state.fonts = std::move(fonts);
        state.styles = std::move(styles);
        state.language_id = upper_id;
        // Clearing the custom font and raising the generation makes text_cache_key produce new
        // keys, so no rendering from the previous language is reused.
        state.custom_font.clear();
        ++state.text_generation;
        if (error) error->clear();
        return true;
    } catch (const std::exception& failure) {
        if (error) *error = failure.what();
        return false;
    }
}

void read_strings_object(const json::Value& document, StringTable& table) {
    const json::Value* strings = document.find("strings");
    if (!strings) return;
    if (!strings->is_object()) fail("Language strings must be an object");
    for (const auto& [key, value] : strings->members) {
        // The emptiness test comes first because front() on an empty key is not allowed.
        if (key.empty() || key.front() != '@' || !value.is_string()) continue;
        table.insert_or_assign(std::string(key), value.string);
    }
}

Color read_color(const json::Value& object, std::string_view member, const Color& fallback) {
    const json::Value* value = object.find(member);
    if (!value || !value->is_array() || value->array.size() != 4) return fallback;
    // The fallback's component is clamped as well. Example: [2, "x", 0.5, -1] gives r = 1, g = the
    // fallback's g clamped to 0..1, b = 0.5 and a = 0.
    auto component = [&](std::size_t index, float otherwise) {
        const json::Value& element = value->array[index];
        const float raw = element.is_number() ? static_cast<float>(element.number) : otherwise;
        return std::clamp(raw, 0.0f, 1.0f);
    };
    return Color{component(0, fallback.r), component(1, fallback.g), component(2, fallback.b),
                 component(3, fallback.a)};
}

std::string to_upper_copy(std::string_view text) { return ascii_upper(std::string(text)); }

bool is_valid_language_id(std::string_view id) {
    if (id.empty() || id.size() > max_id_length) return false;
    // Lower-case letters are accepted because ids are checked both before upper-casing
    // (load_language) and on folder names as they are on disk.
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

bool language_order(const LanguageEntry& a, const LanguageEntry& b) {
    // Two EN entries are never ordered before each other, which keeps this a strict ordering for
    // std::sort.
    if (a.id == "EN") return b.id != "EN";
    if (b.id == "EN") return false;
    return a.id < b.id;
}

}  // namespace kest::ui
