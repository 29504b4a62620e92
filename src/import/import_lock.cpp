#include "import/import_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "core/log.hpp"
#include "import/output_folder.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

namespace {

// Close-on-exec: an FFmpeg child that outlives its import must not hold the lock. No link at
// the lock's name is followed: opening through one would create or lock a file wherever it
// points. Non-blocking: opening a FIFO planted there for reading would otherwise wait for a
// writer forever.
constexpr int open_flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
// A missing lock file is made by whichever import comes first, and the others open that one.
// The name changes under an import only while a link there is replaced, or when something
// other than Kest keeps removing the file; past a few rounds the import gives up.
constexpr int attempts = 8;
constexpr mode_t lock_file_mode = 0644;

[[noreturn]] void throw_error(const char* operation, const fs::path& path, int code) {
    throw fs::filesystem_error(operation, path, std::error_code(code, std::generic_category()));
}

std::runtime_error already_running(const fs::path& game_data) {
    return std::runtime_error("An import into " + game_data.string() + " is already running");
}

// The existing lock file, for writing where the player may, else for reading: flock needs
// only a descriptor, and a lock file left by an import under another account (once run with
// sudo) must not keep the player out of their own GAME_DATA. -1 with errno set on failure.
int open_existing(const fs::path& file) {
    const int descriptor = ::open(file.c_str(), O_RDWR | open_flags);
    if (descriptor >= 0 || (errno != EACCES && errno != EPERM && errno != EROFS)) return descriptor;
    return ::open(file.c_str(), O_RDONLY | open_flags);
}

class Descriptor {
public:
    explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
    ~Descriptor() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

// Removes a link found at the lock's name (removing a link never touches what it points to),
// so a lock file of Kest's own can be made there. Imports that find the link at the same time
// take turns through a lock on GAME_DATA itself, and each removes only a link: none can remove
// a lock file another one has just made and locked. Returns when the name holds no link.
void remove_link(const fs::path& game_data, const fs::path& file) {
    const Descriptor folder(::open(game_data.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) throw_error("open", game_data, errno);
    if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) throw already_running(game_data);
        throw_error("flock", game_data, errno);
    }
    struct stat status {};
    if (::lstat(file.c_str(), &status) != 0) {
        if (errno == ENOENT) return;
        throw_error("lstat", file, errno);
    }
    if (!S_ISLNK(status.st_mode)) return;
    if (::unlink(file.c_str()) != 0) throw_error("unlink", file, errno);
    log_err("[Kest Import] Replaced the link at " + file.string() + " by a lock file; what it pointed to is untouched");
}

// Made only where nothing is, so a lock file another import made in between is opened (and
// found locked) on the next round, never replaced. Readable by every account whatever the
// umask: one made by an import run with sudo under umask 077 would otherwise be root's alone,
// and lock the player out of every later import.
int create_lock_file(const fs::path& file) {
    const int created = ::open(file.c_str(), O_RDWR | O_CREAT | O_EXCL | open_flags, lock_file_mode);
    if (created >= 0 && ::fchmod(created, lock_file_mode) != 0) {
        const int code = errno;
        log_err("[Kest Import] Could not make " + file.string() + " readable by every account: " +
                std::generic_category().message(code));
    }
    return created;
}

// The lock file is there but this account may not open it at all: the error says that it is
// only a lock and how to get past it, not only that the game data's folder refused something.
[[noreturn]] void throw_unopenable(const fs::path& file, int code) {
    throw std::runtime_error("Could not open the import lock file " + file.string() + ": " +
                             std::generic_category().message(code) +
                             ". Only this lock file stands in the way, not the game data; it holds nothing and "
                             "can be deleted while no import is running");
}

int open_lock_file(const fs::path& game_data, const fs::path& file) {
    int code = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const int descriptor = open_existing(file);
        if (descriptor >= 0) return descriptor;
        code = errno;
        if (code == ENOENT) {
            const int created = create_lock_file(file);
            if (created >= 0) return created;
            code = errno;
            if (code != EEXIST) break;
        } else if (code == ELOOP) {
            remove_link(game_data, file);
        } else {
            struct stat status {};
            // Found, so the folder let the import reach it: the file's own rights refused it.
            if ((code == EACCES || code == EPERM) && ::lstat(file.c_str(), &status) == 0) throw_unopenable(file, code);
            break;
        }
    }
    throw_error("open", file, code);
}

}  // namespace

ImportLock::ImportLock(const fs::path& game_data) {
    create_directories_or_throw(game_data);
    const fs::path file = game_data / ".import-lock";
    descriptor_ = open_lock_file(game_data, file);
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
    const int code = errno;
    ::close(descriptor_);
    if (code == EWOULDBLOCK) throw already_running(game_data);
    throw_error("flock", file, code);
}

ImportLock::~ImportLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace kest::convert
