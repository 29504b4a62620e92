/*
 * Groups child names under their parent's slash path as they arrive. Only when one parent is
 * listed are its names copied, sorted and stripped of repeats, so the stored vectors keep
 * duplicates and arrival order.
 */
#include "import/child_names.hpp"

#include <algorithm>

namespace kest::convert {

void ChildNames::add(const std::string& parent, std::string name) { names_[parent].push_back(std::move(name)); }

void ChildNames::add_path(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) {
        add("", std::string(path));
    } else {
        // For "A/B/C" the parent is "A/B" and the child is "C".
        add(std::string(path.substr(0, slash)), std::string(path.substr(slash + 1)));
    }
}

std::vector<std::string> ChildNames::list(const std::string& directory) const {
    const auto found = names_.find(directory);
    if (found == names_.end()) return {};
    std::vector<std::string> names = found->second;
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace kest::convert
