// The program's JSON reader against nlohmann-json on the same bytes: both accept or both
// refuse, and what both accept is equal value for value. Then the values of each accepted
// document are copied, moved and assigned out of it, into each other and into a second
// document, the documents are let go, and every value made that way is read again: a parsed
// document keeps its values in blocks of its own, so these lifetimes are where the reader is
// easiest to get wrong.
//
// Where the two readers differ on purpose:
// - Strings: ours keeps the bytes as they are and takes a lone low surrogate escape as its
//   code point; nlohmann refuses ill-formed UTF-8 and lone surrogates. When nlohmann refuses
//   for that reason, both read the input again with every byte of 128 and above made 'a' and
//   every "\uD" escape made "\u0" (the same length, so the rest of the document stays put).
// - Nesting: ours refuses more than 256 levels ("JSON nested too deeply"); nlohmann has no
//   limit.
// - A zero byte between tokens ends nlohmann's input, and nlohmann skips a leading UTF-8 byte
//   order mark; ours refuses both. Both readers get the input cut at its first zero byte and
//   without its leading marks.
// - Numbers: ours holds every number as a double. nlohmann keeps integers as 64-bit integers
//   (so "-0" loses its sign) and reads other numbers with strtod. An integer is compared by
//   value after its conversion to double; any other number bit for bit.
#include "core/json.hpp"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using kest::json::Value;
using Reference = nlohmann::json;

void require(bool condition) {
    if (!condition) std::abort();
}

bool same_number(double ours, const Reference& theirs) {
    if (theirs.is_number_integer()) {
        const double converted = theirs.is_number_unsigned() ? static_cast<double>(theirs.get<std::uint64_t>())
                                                             : static_cast<double>(theirs.get<std::int64_t>());
        return ours == converted;
    }
    const double number = theirs.get<double>();
    return std::memcmp(&ours, &number, sizeof number) == 0;
}

bool equal(const Value& ours, const Reference& theirs) {
    switch (ours.kind) {
    case Value::Kind::null: return theirs.is_null();
    case Value::Kind::boolean: return theirs.is_boolean() && theirs.get<bool>() == ours.boolean;
    case Value::Kind::number: return theirs.is_number() && same_number(ours.number, theirs);
    case Value::Kind::string: return theirs.is_string() && theirs.get_ref<const std::string&>() == ours.string;
    case Value::Kind::array:
        if (!theirs.is_array() || theirs.size() != ours.array.size()) return false;
        for (std::size_t i = 0; i < ours.array.size(); ++i) {
            if (!equal(ours.array[i], theirs[i])) return false;
        }
        return true;
    case Value::Kind::object:
        if (!theirs.is_object() || theirs.size() != ours.members.size()) return false;
        for (const auto& [name, member] : ours.members) {
            const auto found = theirs.find(std::string(name));
            if (found == theirs.end() || !equal(member, *found)) return false;
        }
        return true;
    }
    return false;
}

// Every value of a document, the root first and each parent before its children, with where
// it stands in the reference's tree.
template <typename ReferenceTree>
struct Place {
    Value* value;
    ReferenceTree* reference;
};

template <typename ReferenceTree>
void collect(Value& value, ReferenceTree& reference, std::vector<Place<ReferenceTree>>& places) {
    places.push_back({&value, &reference});
    if (value.is_array()) {
        for (std::size_t i = 0; i < value.array.size(); ++i) collect(value.array[i], reference[i], places);
    } else if (value.is_object()) {
        for (const auto& member : value.members) {
            collect(*value.find(member.first), reference.at(std::string(member.first)), places);
        }
    }
}

// The places to work on: all of a small document, an even spread of a large one. Two
// documents of one text give places in the same order.
template <typename ReferenceTree>
std::vector<Place<ReferenceTree>> some_places(Value& root, ReferenceTree& reference) {
    std::vector<Place<ReferenceTree>> all;
    collect(root, reference, all);
    constexpr std::size_t most = 48;
    if (all.size() <= most) return all;
    std::vector<Place<ReferenceTree>> some;
    for (std::size_t i = 0; i < most; ++i) some.push_back(all[i * all.size() / most]);
    return some;
}

// A value made out of a document, with what it must still equal after the documents are gone.
struct Kept {
    Value value;
    const Reference* expected;
};

void exercise_lifetimes(std::string_view text, const Reference& reference) {
    std::vector<Kept> kept;
    Reference grown_reference = reference;
    {
        Value first = kest::json::parse(text);
        Value second = kest::json::parse(text);
        Value third = kest::json::parse(text);
        const auto firsts = some_places(first, reference);
        const auto seconds = some_places(second, reference);
        const auto thirds = some_places(third, reference);

        // Copies of subtrees into values of their own, by construction and by assignment.
        for (const auto& place : firsts) {
            kept.push_back({Value(*place.value), place.reference});
            Value assigned;
            assigned = *place.value;
            kept.push_back({std::move(assigned), place.reference});
        }
        // Moves out of a document, parents before their children: a parent that still holds
        // values is copied out, a value that holds none is taken.
        for (std::size_t i = 1; i < thirds.size(); ++i) {
            if (thirds[i].value->is_null()) continue;  // taken already
            kept.push_back({std::move(*thirds[i].value), thirds[i].reference});
        }
        // One document's values assigned over another's equal ones, by copy and by move, from
        // the last place back so that no value is replaced after its parent.
        for (std::size_t i = seconds.size(); i-- > 1;) {
            Value& target = *seconds[i].value;
            if (i % 2 == 0) {
                target = *firsts[i].value;
            } else {
                Value source = kest::json::parse(text);
                target = std::move(*some_places(source, reference)[i].value);
            }
        }
        // A value assigned from inside itself, by copy and by move.
        for (const auto& place : firsts) {
            if (place.value->is_array() && !place.value->array.empty()) {
                Value copy(*place.value);
                copy = copy.array.back();
                kept.push_back({std::move(copy), &place.reference->back()});
            } else if (place.value->is_object() && !place.value->members.empty()) {
                Value copy(*place.value);
                const std::string name(copy.members.begin()->first);
                copy = std::move(*copy.find(name));
                kept.push_back({std::move(copy), &place.reference->at(name)});
            }
        }
        // Arrays and objects of a document given one more value (a copy of what they held), which
        // moves their storage out of the document's blocks; children before their parents.
        Value grown = kest::json::parse(text);
        const auto growing = some_places(grown, grown_reference);
        for (std::size_t i = growing.size(); i-- > 0;) {
            Value& value = *growing[i].value;
            Reference& expected = *growing[i].reference;
            if (value.is_array()) {
                value.array.push_back(*firsts[i].value);
                expected.push_back(*firsts[i].reference);
            } else if (value.is_object()) {
                value.members["\x01" "added"] = *firsts[i].value;
                expected["\x01" "added"] = *firsts[i].reference;
            }
        }
        kept.push_back({std::move(grown), &grown_reference});
        // The roots moved, one of them twice: a moved root takes its blocks along.
        Value moved_root(std::move(first));
        Value moved_again;
        moved_again = std::move(moved_root);
        kept.push_back({std::move(moved_again), &reference});
        kept.push_back({std::move(second), &reference});
    }
    // Every document is gone: what was made out of them reads as before.
    for (const Kept& k : kept) require(equal(k.value, *k.expected));
}

struct Outcome {
    bool ours_accepts = true;
    bool theirs_accepts = true;
    Value ours;
    Reference theirs;
    std::string our_error;
    std::string their_error;
};

Outcome read_both(std::string_view text) {
    Outcome outcome;
    try {
        outcome.ours = kest::json::parse(text);
    } catch (const std::runtime_error& error) {
        outcome.ours_accepts = false;
        outcome.our_error = error.what();
    }
    try {
        outcome.theirs = Reference::parse(text.begin(), text.end());
    } catch (const Reference::exception& error) {
        outcome.theirs_accepts = false;
        outcome.their_error = error.what();
    }
    return outcome;
}

bool refused_for_its_text(const std::string& error) {
    return error.find("UTF-8") != std::string::npos || error.find("surrogate") != std::string::npos;
}

// The same document with plain text in its strings, every byte where it was.
std::string with_plain_strings(std::string_view text) {
    std::string plain(text);
    for (std::size_t i = 0; i < plain.size(); ++i) {
        if (static_cast<unsigned char>(plain[i]) >= 0x80) plain[i] = 'a';
        if (plain[i] == '\\' && i + 2 < plain.size() && plain[i + 1] == 'u' && (plain[i + 2] == 'D' || plain[i + 2] == 'd'))
            plain[i + 2] = '0';
    }
    return plain;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    text = text.substr(0, text.find('\0'));
    while (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);

    Outcome outcome = read_both(text);
    std::string plain;
    if (outcome.ours_accepts && !outcome.theirs_accepts) {
        require(refused_for_its_text(outcome.their_error));
        plain = with_plain_strings(text);
        text = plain;
        outcome = read_both(text);
    }
    if (!outcome.ours_accepts) {
        require(!outcome.theirs_accepts || outcome.our_error.starts_with("JSON nested too deeply at byte "));
        return 0;
    }
    require(outcome.theirs_accepts);
    require(equal(outcome.ours, outcome.theirs));
    exercise_lifetimes(text, outcome.theirs);
    return 0;
}
