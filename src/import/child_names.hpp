#pragma once
// The child names of every directory of a game source, as both kinds of source index them.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kest::convert {

class ChildNames {
public:
    // Records `name` as a child of the directory `parent` (a slash path).
    void add(const std::string& parent, std::string name);
    // Records the last part of `path` under the part before it ("" at the top level).
    void add_path(std::string_view path);
    // The names recorded under `directory`, each once, sorted byte-wise; none when unknown.
    std::vector<std::string> list(const std::string& directory) const;

private:
    // Kept in arrival order and made unique when listed: listing is rare, adding is not.
    std::unordered_map<std::string, std::vector<std::string>> names_;
};

}  // namespace kest::convert
