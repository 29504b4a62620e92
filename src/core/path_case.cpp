#include "core/path_case.hpp"

#include "core/text.hpp"

#include <string>
#include <system_error>

namespace kest {

namespace fs = std::filesystem;

namespace {

// The entry of `folder` whose name equals `name` ignoring ASCII case, or an empty text.
std::string find_entry_ignoring_case(const fs::path& folder, const std::string& name) {
    const std::string wanted = ascii_upper(name);
    std::string best;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    for (const fs::directory_iterator end; !error && it != end; it.increment(error)) {
        std::string candidate = it->path().filename().string();
        if (ascii_upper(candidate) == wanted && (best.empty() || candidate < best)) best = std::move(candidate);
    }
    return best;
}

}  // namespace

fs::path find_path_ignoring_case(const fs::path& base, const fs::path& relative) {
    std::error_code error;
    fs::path exact = base / relative;
    if (fs::exists(exact, error)) return exact;

    fs::path current = base;
    for (const fs::path& element : relative) {
        if (element.empty() || element == ".") continue;
        fs::path next = current / element;
        if (fs::exists(next, error)) {
            current = std::move(next);
            continue;
        }
        const std::string found = find_entry_ignoring_case(current, element.string());
        if (found.empty()) return {};
        current /= found;
    }
    // A name found by listing can still be a dangling link.
    if (!fs::exists(current, error)) return {};
    return current;
}

}  // namespace kest
