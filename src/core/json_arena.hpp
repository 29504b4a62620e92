#pragma once
// The storage of one parsed document: its values, element lists and member tables are cut
// from a few large blocks in the order the parser makes them, and the blocks are handed back
// whole when the document goes.
//
// Handed-back blocks are kept in a pool shared by every thread for the next document. Without
// it the system allocator would take the memory of a large document back from the process as
// soon as the document is freed, and the next document read (a chart after a chart) would
// first wait for the kernel to map and clear every page again.

#include <cstddef>
#include <vector>

namespace kest::json {

class Arena {
public:
    // `expected_bytes` sizes the first block: the storage a document of that many bytes of
    // text usually needs.
    explicit Arena(std::size_t expected_bytes);
    Arena(const Arena&) = delete;
    Arena& operator=(const Arena&) = delete;
    ~Arena();

    // Room for `bytes`, aligned for any value of the reader.
    void* allocate(std::size_t bytes) {
        bytes = (bytes + alignment - 1) & ~(alignment - 1);
        if (static_cast<std::size_t>(end - next) < bytes) add_block(bytes);
        void* memory = next;
        latest = next;
        next += bytes;
        return memory;
    }

    bool is_latest(const void* memory) const { return memory == latest; }
    // Shortens the latest allocation to `bytes`; anything else is left as it is.
    void shrink(void* memory, std::size_t bytes) {
        if (memory != latest) return;
        next = latest + ((bytes + alignment - 1) & ~(alignment - 1));
    }

    // The allocator's own alignment, which every type of the reader fits.
    static constexpr std::size_t alignment = __STDCPP_DEFAULT_NEW_ALIGNMENT__;

private:
    struct Block {
        char* memory;
        std::size_t size;
    };
    void add_block(std::size_t bytes);

    std::vector<Block> blocks;
    char* next = nullptr;
    char* end = nullptr;
    char* latest = nullptr;
    std::size_t next_block_size;
};

}  // namespace kest::json
