/*
 * Checks make_temp_work_dir. It must create the base folder and a new folder directly inside it
 * whose name starts with a fixed prefix. Calls made at once from several threads must never get
 * the same folder. When the base is a regular file, the file system error must reach the caller.
 */
#include "convert/work_folder.hpp"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "support/temp_root.hpp"

namespace kest::convert {
namespace {

TEST(WorkFolderTest, CreatesUniqueFoldersUnderTheBase) {
    const test::TempRoot root;
    const auto base = root.cache() / "deeper" / "still";
    const auto first = make_temp_work_dir(base);
    const auto second = make_temp_work_dir(base);
    EXPECT_NE(first, second);
    for (const auto& folder : {first, second}) {
        EXPECT_TRUE(std::filesystem::is_directory(folder));
        EXPECT_EQ(folder.parent_path(), base);
        // rfind with a start position of 0 only matches at the front, so this is a starts-with
        // check on the folder name.
        EXPECT_EQ(folder.filename().string().rfind("kest_psp_atrac_", 0), 0u) << folder;
    }
}

// Four threads each make 25 folders under one base. With 100 calls racing, any reuse of a name
// shows up as a smaller set.
TEST(WorkFolderTest, ThreadsNeverShareAFolder) {
    const test::TempRoot root;
    constexpr int threads = 4;
    constexpr int per_thread = 25;
    std::vector<std::vector<std::filesystem::path>> made(threads);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i) made[t].push_back(make_temp_work_dir(root.cache()));
        });
    }
    for (auto& worker : workers) worker.join();
    std::set<std::filesystem::path> unique;
    for (const auto& list : made) unique.insert(list.begin(), list.end());
    // The set drops duplicates, so its size equals 4 × 25 only if every folder is distinct.
    EXPECT_EQ(unique.size(), std::size_t(threads * per_thread));
}

// The base cannot be created because a plain file has its name, and the error is not turned into a
// different exception type.
TEST(WorkFolderTest, BaseThatIsAFileThrowsTheFileSystemError) {
    const test::TempRoot root;
    const auto file = root.write("plain.txt", "x");
    EXPECT_THROW(make_temp_work_dir(file), std::filesystem::filesystem_error);
}

}  // namespace
}  // namespace kest::convert
