#include "core/json_arena.hpp"

#include "core/json.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>
#include <tuple>
#include <utility>

namespace kest::json {

namespace {

constexpr std::size_t smallest_block = 4096;
// Blocks double up to this size; a single list or table larger than it gets a block of its own.
constexpr std::size_t largest_block = std::size_t{4} << 20;
// Smaller blocks go straight back to the allocator, which keeps small free memory anyway.
constexpr std::size_t smallest_pooled_block = std::size_t{64} << 10;
// What the pool keeps at most: the storage of a few large charts.
constexpr std::size_t most_pooled_bytes = std::size_t{96} << 20;
constexpr std::size_t large_block_unit = std::size_t{2} << 20;
// A chart-like document takes about six times its text in values and tables.
constexpr std::size_t storage_per_text_byte = 6;

#if defined(__linux__)
// Large blocks come straight from the system, aligned to and in whole huge pages, and ask for
// them: a document's storage is written once from start to end, and in a fresh process each
// small page would cost the kernel a fault of its own, which for a chart's tens of megabytes
// takes longer than reading the text.
constexpr std::size_t huge_page = large_block_unit;

char* new_block(std::size_t size) {
    if (size % huge_page != 0) return static_cast<char*>(::operator new(size));
    void* mapped = mmap(nullptr, size + huge_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    char* const start = static_cast<char*>(mapped);
    char* const aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + huge_page - 1) & ~(huge_page - 1));
    if (aligned != start) munmap(start, static_cast<std::size_t>(aligned - start));
    if (const std::size_t after = huge_page - static_cast<std::size_t>(aligned - start); after != 0)
        munmap(aligned + size, after);
    madvise(aligned, size, MADV_HUGEPAGE);
    return aligned;
}

void delete_block(char* memory, std::size_t size) {
    if (size % huge_page != 0) ::operator delete(memory);
    else munmap(memory, size);
}
#else
char* new_block(std::size_t size) { return static_cast<char*>(::operator new(size)); }
void delete_block(char* memory, std::size_t) { ::operator delete(memory); }
#endif

class BlockPool {
public:
    // A kept block of at least `bytes`, the largest there is, or null.
    std::pair<char*, std::size_t> take(std::size_t bytes) {
        const std::lock_guard hold(lock);
        auto best = blocks.end();
        for (auto it = blocks.begin(); it != blocks.end(); ++it) {
            if (it->second >= bytes && (best == blocks.end() || it->second > best->second)) best = it;
        }
        if (best == blocks.end()) return {nullptr, 0};
        const auto found = *best;
        *best = blocks.back();
        blocks.pop_back();
        kept_bytes -= found.second;
        return found;
    }

    void give(char* memory, std::size_t size) {
        if (size >= smallest_pooled_block) {
            const std::lock_guard hold(lock);
            if (kept_bytes + size <= most_pooled_bytes) {
                blocks.emplace_back(memory, size);
                kept_bytes += size;
                return;
            }
        }
        delete_block(memory, size);
    }

private:
    std::mutex lock;
    std::vector<std::pair<char*, std::size_t>> blocks;
    std::size_t kept_bytes = 0;
};

// Never destroyed: documents may still be freed while the program exits.
BlockPool& block_pool() {
    static BlockPool* const pool = new BlockPool;
    return *pool;
}

}  // namespace

Arena::Arena(std::size_t expected_bytes)
    : next_block_size(std::clamp(expected_bytes * storage_per_text_byte, smallest_block, largest_block)) {}

Arena::~Arena() {
    for (const Block& block : blocks) block_pool().give(block.memory, block.size);
}

void Arena::add_block(std::size_t bytes) {
    std::size_t wanted = std::max(bytes, next_block_size);
    // Blocks from 1 MB on are whole huge pages.
    if (wanted >= large_block_unit / 2) wanted = (wanted + large_block_unit - 1) / large_block_unit * large_block_unit;
    next_block_size = std::min(next_block_size * 2, largest_block);
    Block block{nullptr, 0};
    if (wanted >= smallest_pooled_block) std::tie(block.memory, block.size) = block_pool().take(bytes);
    if (!block.memory) {
        block.memory = new_block(wanted);
        block.size = wanted;
    }
    try {
        blocks.push_back(block);
    } catch (...) {
        block_pool().give(block.memory, block.size);
        throw;
    }
    next = block.memory;
    end = block.memory + block.size;
    latest = nullptr;
}

void ArenaRelease::operator()(Arena* arena) const noexcept { delete arena; }

}  // namespace kest::json
