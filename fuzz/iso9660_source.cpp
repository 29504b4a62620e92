// Feeds arbitrary bytes to the ISO 9660 reader as the image from its primary volume
// descriptor on: indexing, listing and reading must succeed or throw std::runtime_error, never
// crash, read outside the image or allocate from an unchecked size. The descriptor's type and
// identifier are given and its block is filled up, so every input reaches the directory walk;
// the root record starts at input offset 150 and block 17 at offset 2042.

#include "import/iso9660_source.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The image lives in memory; the reader opens it by path like any other file.
class MemoryFile {
public:
    explicit MemoryFile(const std::vector<std::uint8_t>& bytes) : fd_(memfd_create("kest-fuzz-iso", MFD_CLOEXEC)) {
        std::size_t done = 0;
        while (fd_ >= 0 && done < bytes.size()) {
            const ssize_t n = write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) break;
            done += static_cast<std::size_t>(n);
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) close(fd_);
    }
    MemoryFile(const MemoryFile&) = delete;
    MemoryFile& operator=(const MemoryFile&) = delete;

    std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> image(16 * kest::convert::iso9660::block_size, 0);
    const std::uint8_t header[] = {1, 'C', 'D', '0', '0', '1'};
    image.insert(image.end(), header, header + sizeof header);
    image.insert(image.end(), data, data + size);
    // Short inputs still make a whole descriptor block: the walk starts at the root record.
    if (image.size() < 17 * kest::convert::iso9660::block_size) image.resize(17 * kest::convert::iso9660::block_size, 0);
    const MemoryFile file(image);
    try {
        const kest::convert::Iso9660Source source(file.path());
        for (const auto& listed : source.list_files()) {
            try {
                source.read_file(listed.path);
            } catch (const std::runtime_error&) {
            }
            source.list_directory(listed.path);
        }
        source.list_directory("");
    } catch (const std::runtime_error&) {
    }
    return 0;
}
