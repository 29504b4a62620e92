#include "import/import_lock.hpp"

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>

#include "import/output_folder.hpp"

namespace kest::convert {

namespace fs = std::filesystem;

ImportLock::ImportLock(const fs::path& game_data) {
    create_directories_or_throw(game_data);
    const fs::path file = game_data / ".import-lock";
    // Close-on-exec: an FFmpeg child that outlives its import must not hold the lock.
    descriptor_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (descriptor_ < 0) throw fs::filesystem_error("open", file, std::error_code(errno, std::generic_category()));
    if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
    const int code = errno;
    ::close(descriptor_);
    if (code == EWOULDBLOCK) throw std::runtime_error("An import into " + game_data.string() + " is already running");
    throw fs::filesystem_error("flock", file, std::error_code(code, std::generic_category()));
}

ImportLock::~ImportLock() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace kest::convert
