// The matrix parent chains become the node tree of the written glTF, which everything
// downstream walks from its roots (world matrices at play). A loop would make that tree
// invalid and those walks endless, and a chain of thousands of levels would make them crawl,
// so both fail the file here, once, instead of in every consumer. The dag is not such a
// tree: a mesh only looks up its chain for the nearest transform, and may meet a loop.
#include "filetypes/xg/xg_nodes.hpp"
#include "filetypes/xg/xg_reader.hpp"

#include <algorithm>
#include <optional>
#include <unordered_map>

namespace kest::filetypes::xg {

namespace {

// Node names as the vertices of a directed graph, edges from parent to child. Names repeat
// freely in a file: every node of one name is one vertex.
class NameGraph {
public:
    std::size_t node(std::string_view name) {
        const auto [entry, added] = ids_.try_emplace(name, names_.size());
        if (added) {
            names_.push_back(name);
            children_.emplace_back();
        }
        return entry->second;
    }

    std::optional<std::size_t> find(std::string_view name) const {
        const auto entry = ids_.find(name);
        if (entry == ids_.end()) return std::nullopt;
        return entry->second;
    }

    void link(std::size_t parent, std::size_t child) { children_[parent].push_back(child); }

    // Depth first from every node in order of first mention, without recursion (the depth is
    // what is being checked). A child already on the walked path closes a loop; a node with
    // more than max_hierarchy_depth levels below and including it nests too deep.
    void check(std::string_view loop_message, std::string_view depth_message) const {
        enum class Mark : std::uint8_t { unseen, on_path, done };
        std::vector<Mark> marks(names_.size(), Mark::unseen);
        std::vector<std::size_t> levels(names_.size(), 0);
        struct Step {
            std::size_t node;
            std::size_t next_child;
        };
        std::vector<Step> path;
        for (std::size_t start = 0; start < names_.size(); ++start) {
            if (marks[start] != Mark::unseen) continue;
            marks[start] = Mark::on_path;
            path.push_back({start, 0});
            while (!path.empty()) {
                Step& step = path.back();
                const std::vector<std::size_t>& children = children_[step.node];
                if (step.next_child < children.size()) {
                    const std::size_t child = children[step.next_child++];
                    if (marks[child] == Mark::on_path)
                        throw DecodeError(std::string(loop_message) + std::string(names_[child]));
                    if (marks[child] == Mark::unseen) {
                        marks[child] = Mark::on_path;
                        path.push_back({child, 0});
                    }
                    continue;
                }
                std::size_t below = 0;
                for (const std::size_t child : children) below = std::max(below, levels[child]);
                levels[step.node] = below + 1;
                if (levels[step.node] > max_hierarchy_depth) {
                    throw DecodeError(std::string(depth_message) + std::string(names_[step.node]));
                }
                marks[step.node] = Mark::done;
                path.pop_back();
            }
        }
    }

private:
    std::unordered_map<std::string_view, std::size_t> ids_;
    std::vector<std::string_view> names_;
    std::vector<std::vector<std::size_t>> children_;
};

std::string too_deep(std::string_view what) {
    return std::string(what) + " deeper than " + std::to_string(max_hierarchy_depth) + " levels at ";
}

}  // namespace

void check_matrix_parents(const XgScene& scene) {
    // Consumers look parents up by name among the matrices; an empty name or one that is no
    // matrix leaves its child a root.
    NameGraph matrices;
    for (const XgBgMatrix& matrix : scene.bg_matrices) matrices.node(matrix.name);
    for (const XgBgMatrix& matrix : scene.bg_matrices) {
        if (matrix.input_parent_matrix.empty()) continue;
        if (const auto parent = matrices.find(matrix.input_parent_matrix)) {
            matrices.link(*parent, matrices.node(matrix.name));
        }
    }
    matrices.check("XG matrix parents form a cycle through ", too_deep("XG matrix parents nest"));
}

}  // namespace kest::filetypes::xg
