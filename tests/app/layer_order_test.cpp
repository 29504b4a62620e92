// The layer order of src/, checked rather than hoped for. The top CMakeLists.txt declares one
// library per folder, bottom layer first, with the libraries each links. This test reads those
// declarations and every #include of src/, and fails when
//  - a folder includes a folder declared after it (upward) or one it does not link (sideways),
//  - a folder links a library it includes nothing of,
//  - a folder includes a third-party library's header without linking that library,
//  - a folder of src/ holding code has no declaration (its code and tests would not be built),
//    or a declared folder holds nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path source_root = KEST_SOURCE_DIR;

struct Folder {
    std::string path;    // below src/: "core", "core/input"
    std::string target;  // "kest_core", "kest_core_input"
    std::set<std::string> deps;
    std::vector<std::string> excluded;  // subfolders that are folders of their own
};

std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    return {std::istream_iterator<std::string>(in), std::istream_iterator<std::string>()};
}

// The kest_folder(...) calls of the top CMakeLists.txt, in order.
std::vector<Folder> declared_folders() {
    const std::string cmake = read_text(source_root / "CMakeLists.txt");
    std::vector<Folder> folders;
    const std::regex call(R"(\n\s*kest_folder\(([^)]*)\))");
    for (auto it = std::sregex_iterator(cmake.begin(), cmake.end(), call); it != std::sregex_iterator(); ++it) {
        const std::vector<std::string> args = words((*it)[1].str());
        Folder folder;
        folder.path = args.at(0);
        std::string name = folder.path;
        std::string section;
        for (std::size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "NAME" || args[i] == "DEPS" || args[i] == "EXCLUDE") {
                section = args[i];
            } else if (section == "NAME") {
                name = args[i];
            } else if (section == "DEPS") {
                folder.deps.insert(args[i]);
            } else if (section == "EXCLUDE") {
                folder.excluded.push_back(folder.path + "/" + args[i]);
            }
        }
        folder.target = "kest_" + name;
        folders.push_back(folder);
    }
    return folders;
}

bool within(const std::string& path, const std::string& folder) {
    return path == folder || path.rfind(folder + "/", 0) == 0;
}

// The declared folder a path below src/ belongs to: the longest declared prefix.
const Folder* owner(const std::vector<Folder>& folders, const std::string& path) {
    const Folder* best = nullptr;
    for (const Folder& folder : folders) {
        if (within(path, folder.path) && (!best || folder.path.size() > best->path.size())) best = &folder;
    }
    return best;
}

// Third-party headers and the library a folder links to use them. Threads come with the
// standard headers and are not listed.
struct External {
    std::regex header;
    std::string target;
};

const std::vector<External>& externals() {
    static const std::vector<External> list = {
        {std::regex("^SDL3/"), "SDL3::SDL3"},
        {std::regex("^nlohmann/"), "nlohmann_json::nlohmann_json"},
        // tinygltf parses its JSON with nlohmann-json
        {std::regex("^tiny_gltf\\.h$"), "nlohmann_json::nlohmann_json"},
        {std::regex("^zlib\\.h$"), "ZLIB::ZLIB"},
        {std::regex("^lib(avformat|avcodec|avutil|swscale|swresample)/"), "PkgConfig::FFMPEG"},
    };
    return list;
}

struct Include {
    std::string file;  // below src/
    std::string header;
    bool quoted;
};

std::vector<std::string> source_files() {
    std::vector<std::string> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(source_root / "src")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".hpp" && extension != ".cpp" && extension != ".h")) continue;
        files.push_back(entry.path().lexically_relative(source_root / "src").generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<Include> includes_of(const std::string& file) {
    std::vector<Include> list;
    std::istringstream text(read_text(source_root / "src" / file));
    const std::regex directive(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    for (std::string line; std::getline(text, line);) {
        std::smatch match;
        if (std::regex_search(line, match, directive)) list.push_back({file, match[2].str(), match[1].str() == "\""});
    }
    return list;
}

class LayerOrderTest : public testing::Test {
protected:
    LayerOrderTest() : folders(declared_folders()), files(source_files()) {}

    std::size_t rank(const Folder& folder) const { return static_cast<std::size_t>(&folder - folders.data()); }

    const std::vector<Folder> folders;
    const std::vector<std::string> files;
};

TEST_F(LayerOrderTest, TheDeclarationsAreRead) {
    ASSERT_GE(folders.size(), 3u);
    EXPECT_EQ(folders.front().path, "core") << "the bottom layer comes first";
    EXPECT_FALSE(files.empty());
}

TEST_F(LayerOrderTest, IncludesRunDownwardToLinkedFoldersOnly) {
    std::map<const Folder*, std::set<std::string>> included_targets;
    for (const std::string& file : files) {
        if (file == "main.cpp") continue;  // the program itself sits above every folder
        const Folder* from = owner(folders, file);
        if (!from) continue;  // reported by EveryFolderWithCodeIsDeclared
        for (const Include& include : includes_of(file)) {
            if (!include.quoted) {
                for (const External& external : externals()) {
                    if (!std::regex_search(include.header, external.header)) continue;
                    included_targets[from].insert(external.target);
                    EXPECT_TRUE(from->deps.count(external.target))
                        << file << " includes <" << include.header << "> but " << from->target << " does not link "
                        << external.target;
                }
                continue;
            }
            const Folder* to = owner(folders, include.header);
            if (!to) {
                ADD_FAILURE() << file << " includes \"" << include.header << "\", which is in no declared folder";
                continue;
            }
            if (to == from) continue;
            included_targets[from].insert(to->target);
            EXPECT_LT(rank(*to), rank(*from)) << file << " includes \"" << include.header << "\" from "
                                              << to->path << ", which is not below " << from->path;
            EXPECT_TRUE(from->deps.count(to->target))
                << file << " includes \"" << include.header << "\" but " << from->target << " does not link "
                << to->target;
        }
    }
    for (const Folder& folder : folders) {
        for (const std::string& dep : folder.deps) {
            if (dep == "Threads::Threads") continue;
            EXPECT_TRUE(included_targets[&folder].count(dep))
                << folder.target << " links " << dep << " but includes nothing of it";
        }
    }
}

TEST_F(LayerOrderTest, EveryFolderWithCodeIsDeclaredAndNoDeclaredFolderIsEmpty) {
    for (const std::string& file : files) {
        if (file == "main.cpp") continue;
        EXPECT_NE(owner(folders, file), nullptr) << "src/" << file << " is in no folder of CMakeLists.txt";
    }
    for (const Folder& folder : folders) {
        const bool has_files = std::any_of(files.begin(), files.end(), [&](const std::string& file) {
            return owner(folders, file) == &folder;
        });
        EXPECT_TRUE(has_files) << "src/" << folder.path << " is declared but holds nothing";
    }
}

}  // namespace
