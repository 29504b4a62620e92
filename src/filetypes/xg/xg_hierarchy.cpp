// The matrix parent chains become the node tree of the written glTF, which everything
// downstream walks from its roots (world matrices at play). A loop would make that tree
// invalid and those walks endless, and a chain of thousands of levels would make them crawl,
// so both fail the file here, once, instead of in every consumer. The dag is not such a
// tree: a mesh only looks up its chain for the nearest transform, and may meet a loop.
#include "filetypes/xg/xg_nodes.hpp"
#include "filetypes/xg/xg_reader.hpp"

#include <limits>
#include <unordered_map>

namespace kest::filetypes::xg {

void check_matrix_parents(const XgScene& scene) {
    const std::vector<XgBgMatrix>& matrices = scene.bg_matrices;
    constexpr std::size_t no_parent = std::numeric_limits<std::size_t>::max();

    // Consumers look a parent up by name, which finds the first matrix of that name; an empty
    // name or one that is no matrix leaves its child a root. Names repeat in a file, but each
    // matrix is a node of its own: a second matrix of a name is nobody's parent, and hanging
    // it under the first one's descendants closes no loop.
    std::unordered_map<std::string_view, std::size_t> first_of_name;
    for (std::size_t i = 0; i < matrices.size(); ++i) first_of_name.try_emplace(matrices[i].name, i);
    std::vector<std::size_t> parent(matrices.size(), no_parent);
    for (std::size_t i = 0; i < matrices.size(); ++i) {
        if (matrices[i].input_parent_matrix.empty()) continue;
        if (const auto found = first_of_name.find(matrices[i].input_parent_matrix); found != first_of_name.end()) {
            parent[i] = found->second;
        }
    }

    // Every matrix has at most one parent, so its levels are its parent's plus one. Climb from
    // each matrix whose level is not known yet until one that is, or a root; meeting a matrix
    // of the climb again closes a loop. Then number the climb's matrices from the top down.
    std::vector<std::size_t> level(matrices.size(), 0);  // 0: not known yet
    std::vector<bool> climbing(matrices.size(), false);
    std::vector<std::size_t> climb;
    for (std::size_t start = 0; start < matrices.size(); ++start) {
        std::size_t at = start;
        while (at != no_parent && level[at] == 0) {
            if (climbing[at]) throw DecodeError("XG matrix parents form a cycle through " + matrices[at].name);
            climbing[at] = true;
            climb.push_back(at);
            at = parent[at];
        }
        std::size_t above = at == no_parent ? 0 : level[at];
        for (; !climb.empty(); climb.pop_back()) {
            const std::size_t matrix = climb.back();
            level[matrix] = ++above;
            if (above > max_hierarchy_depth) {
                std::size_t top = matrix;
                while (parent[top] != no_parent) top = parent[top];
                throw DecodeError("XG matrix parents nest deeper than " + std::to_string(max_hierarchy_depth) +
                                  " levels at " + matrices[top].name);
            }
        }
    }
}

}  // namespace kest::filetypes::xg
