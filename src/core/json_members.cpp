// The member table of a JSON object (see Members in json.hpp).
#include "core/json.hpp"

#include "core/json_arena.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kest::json {

namespace {

// Up to this many members a lookup compares names from the start, which for records of a few
// members beats a binary search; beyond it the table carries an index sorted by name.
constexpr std::size_t linear_search_limit = 16;

// Eight bytes in the machine's own order: words of names are compared for equality or copied
// back, and compare_same_size swaps them into byte order itself.
std::uint64_t load_native_word(const char* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

// Equality of the bytes of two names of one length, eight at a time (the last word overlaps
// the one before).
bool same_bytes(const char* x, const char* y, std::size_t size) {
    if (size >= 8) {
        for (std::size_t i = 0; i + 8 < size; i += 8) {
            if (load_native_word(x + i) != load_native_word(y + i)) return false;
        }
        return load_native_word(x + size - 8) == load_native_word(y + size - 8);
    }
    for (std::size_t i = 0; i < size; ++i) {
        if (x[i] != y[i]) return false;
    }
    return true;
}

// Inline, so that a lookup settles most members on their lengths without a call.
inline bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && same_bytes(a.data(), b.data(), a.size());
}

// Byte order of two names of one length, eight bytes at a time.
int compare_same_size(const char* a, const char* b, std::size_t size) {
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        std::uint64_t x = load_native_word(a + i);
        std::uint64_t y = load_native_word(b + i);
        if (x == y) continue;
        if constexpr (std::endian::native == std::endian::little) {
            x = __builtin_bswap64(x);
            y = __builtin_bswap64(y);
        }
        return x < y ? -1 : 1;
    }
    for (; i < size; ++i) {
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]) ? -1 : 1;
    }
    return 0;
}

// The index's order: shorter names first, names of one length in byte order. Any fixed order
// would serve; this one settles most comparisons on the lengths alone.
bool name_before(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size();
    return compare_same_size(a.data(), b.data(), a.size()) < 0;
}

// Names are short: copied without a library call where they fit two words.
void copy_name(char* to, std::string_view name) {
    const std::size_t size = name.size();
    if (size >= 8 && size <= 16) {
        const std::uint64_t head = load_native_word(name.data());
        const std::uint64_t tail = load_native_word(name.data() + size - 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + size - 8, &tail, 8);
    } else if (size != 0) {
        std::memcpy(to, name.data(), size);
    }
}

}  // namespace

// One allocation: this header, room for `capacity` members, then room for `name_capacity`
// bytes of names. Tables past the linear search limit also own an index in file order of
// their positions sorted by name.
struct Members::Table {
    std::uint32_t count;
    std::uint32_t capacity;
    std::uint32_t name_bytes;
    std::uint32_t name_capacity : 31;
    // The table and its index belong to a parsed document's blocks and are not freed alone.
    std::uint32_t borrowed : 1;
    std::uint32_t* index;
    // Bit n set when a name whose length is n modulo 64 may be in the table: most names
    // looked up or added find their length bit clear and need no comparison at all.
    std::uint64_t lengths;

    static std::uint64_t length_bit(std::string_view name) { return std::uint64_t{1} << (name.size() % 64); }

    Member* members() { return std::launder(reinterpret_cast<Member*>(this + 1)); }
    char* names() { return reinterpret_cast<char*>(reinterpret_cast<Member*>(this + 1) + capacity); }
};

void Members::start(std::size_t capacity, std::size_t name_capacity, Arena* arena) {
    static_assert(sizeof(Table) % alignof(Member) == 0, "the members follow the header unpadded");
    if (capacity > std::numeric_limits<std::uint32_t>::max() || name_capacity >= (std::size_t{1} << 31))
        throw std::length_error("JSON object is too large");
    const std::size_t bytes = sizeof(Table) + capacity * sizeof(Member) + name_capacity;
    void* memory = arena ? arena->allocate(bytes) : ::operator new(bytes);
    Table* fresh = new (memory) Table{0, static_cast<std::uint32_t>(capacity), 0,
                                      static_cast<std::uint32_t>(name_capacity), arena != nullptr, nullptr, 0};
    // The members move over (nothing here throws); their names are copied and re-pointed.
    if (table) {
        Member* from = table->members();
        char* names = fresh->names();
        std::memcpy(names, table->names(), table->name_bytes);
        for (std::uint32_t i = 0; i < table->count; ++i) {
            const auto offset = static_cast<std::size_t>(from[i].first.data() - table->names());
            Member* member = new (fresh->members() + i) Member{std::string_view(names + offset, from[i].first.size()), Value()};
            member->second.take(from[i].second);
        }
        fresh->count = table->count;
        fresh->name_bytes = table->name_bytes;
        fresh->lengths = table->lengths;
        release();
    }
    table = fresh;
}

Value& Members::add(std::string_view name, Arena* arena) {
    // A small table settles a repeated name at once (the later value replaces the earlier);
    // a larger one leaves it to finish().
    if (table && table->count <= linear_search_limit && (table->lengths & Table::length_bit(name))) {
        if (Member* earlier = find_linear(name)) {
            Value null;
            earlier->second.take(null);
            return earlier->second;
        }
    }
    const std::size_t count = size();
    const std::size_t name_bytes = table ? table->name_bytes : 0;
    if (!table || count == table->capacity || name_bytes + name.size() > table->name_capacity) {
        start(std::max<std::size_t>(2 * count, 4), std::max(2 * name_bytes, name_bytes + name.size()), arena);
    }
    char* bytes = table->names() + table->name_bytes;
    copy_name(bytes, name);
    Member* member = new (table->members() + count) Member{std::string_view(bytes, name.size()), Value()};
    ++table->count;
    table->name_bytes += static_cast<std::uint32_t>(name.size());
    table->lengths |= Table::length_bit(name);
    return member->second;
}

void Members::finish(Arena* arena) {
    if (!table) return;
    if (table->count > linear_search_limit) settle_repeated_names();
    if (table->count != table->capacity || table->name_bytes != table->name_capacity) {
        if (!arena) {
            start(table->count, table->name_bytes);
        } else if (arena->is_latest(table)) {
            // In a document's blocks a trimmed copy would leave the old table unused there:
            // the spare room is given back when this table was the last thing made there,
            // and kept otherwise.
            char* const names = table->names();
            Member* const members = table->members();
            table->capacity = table->count;
            char* const moved = table->names();
            std::memmove(moved, names, table->name_bytes);
            for (std::uint32_t i = 0; i < table->count; ++i)
                members[i].first = std::string_view(moved + (members[i].first.data() - names), members[i].first.size());
            table->name_capacity = table->name_bytes;
            arena->shrink(table, sizeof(Table) + table->count * sizeof(Member) + table->name_bytes);
        }
    }
    if (table->count > linear_search_limit) {
        Member* members = table->members();
        if (!table->borrowed) delete[] table->index;
        table->index = arena ? static_cast<std::uint32_t*>(arena->allocate(table->count * sizeof(std::uint32_t)))
                             : new std::uint32_t[table->count];
        for (std::uint32_t i = 0; i < table->count; ++i) table->index[i] = i;
        std::sort(table->index, table->index + table->count, [members](std::uint32_t a, std::uint32_t b) {
            return name_before(members[a].first, members[b].first);
        });
    }
}

void Members::settle_repeated_names() {
    Member* members = table->members();
    const std::uint32_t count = table->count;
    std::vector<std::uint32_t> order(count);
    for (std::uint32_t i = 0; i < count; ++i) order[i] = i;
    // Stable: members of one name stay in file order, the last one last.
    std::stable_sort(order.begin(), order.end(), [members](std::uint32_t a, std::uint32_t b) {
        return name_before(members[a].first, members[b].first);
    });
    std::vector<bool> dropped;
    for (std::uint32_t i = 0; i + 1 < count; ++i) {
        if (!same_name(members[order[i]].first, members[order[i + 1]].first)) continue;
        dropped.resize(count);
        dropped[order[i]] = true;
    }
    if (dropped.empty()) return;
    std::uint32_t kept = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (dropped[i]) continue;
        if (kept != i) {
            members[kept].first = members[i].first;
            members[kept].second.take(members[i].second);
        }
        ++kept;
    }
    std::destroy(members + kept, members + count);
    table->count = kept;
}

void Members::release() noexcept {
    if (!table) return;
    std::destroy_n(table->members(), table->count);
    if (!table->borrowed) {
        delete[] table->index;
        ::operator delete(table);
    }
    table = nullptr;
}

bool Members::borrowed() const { return table && table->borrowed; }

Member* Members::members() const { return table ? table->members() : nullptr; }

const Member* Members::begin() const { return members(); }

const Member* Members::end() const { return members() + size(); }

std::size_t Members::size() const { return table ? table->count : 0; }

std::size_t Members::name_bytes() const { return table ? table->name_bytes : 0; }

Members::Members(const Members& other) {
    if (!other.table) return;
    start(other.table->count, other.table->name_bytes);
    for (const Member& member : other) add(member.first) = member.second;
    finish();
}

Members& Members::operator=(const Members& other) {
    if (this != &other) *this = Members(other);
    return *this;
}

Member* Members::find_linear(std::string_view name) const {
    Member* members = table->members();
    for (std::uint32_t i = 0; i < table->count; ++i) {
        if (same_name(members[i].first, name)) return members + i;
    }
    return nullptr;
}

const Value* Members::find(std::string_view name) const {
    if (!table || !(table->lengths & Table::length_bit(name))) return nullptr;
    if (!table->index) {
        Member* member = find_linear(name);
        return member ? &member->second : nullptr;
    }
    Member* members = table->members();
    const std::uint32_t* index = table->index;
    const std::uint32_t* end = index + table->count;
    const std::uint32_t* found = std::lower_bound(index, end, name, [members](std::uint32_t i, std::string_view key) {
        return name_before(members[i].first, key);
    });
    return found != end && same_name(members[*found].first, name) ? &members[*found].second : nullptr;
}

Value* Members::find(std::string_view name) {
    return const_cast<Value*>(static_cast<const Members&>(*this).find(name));
}

Value& Members::operator[](std::string_view name) {
    if (Value* existing = find(name)) return *existing;
    const std::size_t count = size();
    start(count + 1, (table ? table->name_bytes : 0) + name.size());
    add(name);
    finish();
    return const_cast<Value&>(*find(name));
}

}  // namespace kest::json
