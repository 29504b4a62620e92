/*
 * Checks the atomic write helpers against a real temporary folder: the suffix helpers that name
 * the temporary file, the write that goes through that temporary file and a rename, and
 * create_folders. An fsync defined here replaces the C library's and, while a SyncLog is alive,
 * appends the resolved path of each synced descriptor, so tests can check which files and folders
 * were made durable and in what order. The failure tests check which AtomicWriteResult each
 * failing step gives and that the target is left as it was.
 */
#include "core/atomic_file.hpp"
#include "support/temp_root.hpp"
#include "support/without_root.hpp"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <vector>

namespace {

// Where fsync records what it synced, while a test listens.
std::vector<std::filesystem::path>* synced_paths = nullptr;

}  // namespace

// A definition in the program comes before the C library's, so every fsync of this test
// program passes here: the tests see which files and folders were made durable.
extern "C" int fsync(int fd) {
    // Recording happens only while a SyncLog is alive; otherwise the call just syncs.
    if (synced_paths) {
        std::error_code ignored;
        // The descriptor's link under /proc names the file's real path. If reading it fails, the
        // error is dropped and an empty path is recorded.
        synced_paths->push_back(std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), ignored));
    }
    // Going straight to the system call avoids calling fsync by name, which would land back in
    // this function.
    return static_cast<int>(::syscall(SYS_fsync, fd));
}

namespace {

// The paths synced while it lives, in order.
class SyncLog {
public:
    // Construction points the hook at this log's vector and destruction clears it, so only the
    // calls made inside its scope are recorded, as the braced blocks below rely on.
    SyncLog() { synced_paths = &paths; }
    ~SyncLog() { synced_paths = nullptr; }
    std::vector<std::filesystem::path> paths;
};

namespace fs = std::filesystem;
using kest::AtomicWriteResult;
using kest::test::read_bytes;

TEST(AtomicFile, SuffixIsAppendedToTheWholeName) {
    // The suffix follows the whole name, extension included, and never replaces it.
    EXPECT_EQ(kest::path_with_suffix("Save/profiles.json", ".bak"), fs::path("Save/profiles.json.bak"));
    EXPECT_EQ(kest::temporary_path_for("settings"), fs::path("settings.tmp"));
}

TEST(AtomicFile, ReplacesTheOldFileAndLeavesNoTemporaryFile) {
    kest::test::TempRoot root;
    const fs::path file = root.write("Save/settings.json", "old");

    EXPECT_EQ(kest::write_file_atomically(file, std::string_view("new\ncontent\n")), AtomicWriteResult::written);

    EXPECT_EQ(read_bytes(file), "new\ncontent\n");
    // The rename consumed the temporary file, so nothing is left beside the target.
    EXPECT_FALSE(fs::exists(kest::temporary_path_for(file)));
}

TEST(AtomicFile, TheDataThenTheRenameAreSynced) {
    kest::test::TempRoot root;
    const fs::path file = root.write("Save/settings.json", "old");
    // canonical resolves any symlinks in the temporary root, so it matches the real paths the
    // /proc links give.
    const fs::path folder = fs::canonical(root.save());

    SyncLog log;
    ASSERT_EQ(kest::write_file_atomically(file, std::string_view("new")), AtomicWriteResult::written);
    // The temporary file is synced before its folder, so its content is durable before the rename
    // that publishes it is.
    EXPECT_EQ(log.paths, (std::vector<fs::path>{folder / "settings.json.tmp", folder}));
}

TEST(AtomicFile, NewFoldersAreSyncedInTheirParents) {
    kest::test::TempRoot root;
    const fs::path top = fs::canonical(root.path());
    {
        SyncLog log;
        // Three folders are created, and each one's parent is synced after it, outermost first.
        EXPECT_TRUE(kest::create_folders(root.path() / "a/b/c"));
        EXPECT_TRUE(fs::is_directory(root.path() / "a/b/c"));
        EXPECT_EQ(log.paths, (std::vector<fs::path>{top, top / "a", top / "a/b"}));
    }
    {
        SyncLog log;
        std::error_code error;
        // An existing folder gives false with no error, and nothing is synced.
        EXPECT_FALSE(kest::create_folders(root.path() / "a/b", error));
        EXPECT_FALSE(error);
        EXPECT_TRUE(log.paths.empty());
    }
    {
        // The errors of std::filesystem::create_directories, and nothing synced.
        root.write("plain", "x");
        SyncLog log;
        std::error_code error;
        EXPECT_FALSE(kest::create_folders(root.path() / "plain/sub", error));
        EXPECT_TRUE(error);
        // The overload without an error_code reports the same failure by throwing.
        EXPECT_THROW(kest::create_folders(root.path() / "plain/sub"), fs::filesystem_error);
        EXPECT_TRUE(log.paths.empty());
    }
}

TEST(AtomicFile, OverwritesALeftoverTemporaryFile) {
    kest::test::TempRoot root;
    const fs::path file = root.save() / "a.json";
    root.write("Save/a.json.tmp", "half a file from a crash that was much longer than the new one");

    ASSERT_EQ(kest::write_file_atomically(file, std::string_view("{}\n")), AtomicWriteResult::written);

    // The leftover is much longer than the new content, so exact equality shows the temporary file
    // was truncated rather than written over in place.
    EXPECT_EQ(read_bytes(file), "{}\n");
}

TEST(AtomicFile, MissingFolderCannotBeCreated) {
    kest::test::TempRoot root;
    // The missing parent folder is not created, so opening the temporary file fails.
    EXPECT_EQ(kest::write_file_atomically(root.path() / "absent" / "a.json", std::string_view("x")),
              AtomicWriteResult::create_failed);
}

TEST(AtomicFile, FailedRenameKeepsTheTargetAndRemovesTheTemporaryFile) {
    kest::test::TempRoot root;
    // A folder that is not empty cannot be replaced by a file, not even by root.
    const fs::path target = root.save() / "a.json";
    root.write("Save/a.json/keep", "kept");

    // Writing the temporary file succeeds; only the rename onto the non-empty folder fails, which
    // is reported as write_failed.
    EXPECT_EQ(kest::write_file_atomically(target, std::string_view("x")), AtomicWriteResult::write_failed);

    EXPECT_EQ(read_bytes(target / "keep"), "kept");
    EXPECT_FALSE(fs::exists(kest::temporary_path_for(target)));
}

TEST(AtomicFile, ReadOnlyFolderLeavesTheOldFileIntact) {
    kest::test::TempRoot root;
    const fs::path file = root.write("Save/settings.json", "old");
    // Others get read and exec on both folders so that a user other than the owner can still reach
    // the file, while Save itself loses the owner's write permission.
    fs::permissions(root.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(root.save(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::others_read |
                                     fs::perms::others_exec);

    // Root ignores folder permissions, so the write runs without root to make the temporary file's
    // creation fail.
    EXPECT_TRUE(kest::test::run_without_root([&] {
        EXPECT_EQ(kest::write_file_atomically(file, std::string_view("new")), AtomicWriteResult::create_failed);
    }));
    EXPECT_EQ(read_bytes(file), "old");
}

}  // namespace
