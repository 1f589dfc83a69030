// Helpers shared by the files of RecTable (RecTable*.cpp); not for other
// classes: the field set a table object holds (RecTable::FieldSet) and how
// its index compares names.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "GenModules/QorCliStl/RecTable.h"
#include "Platform/AsciiText.h"

namespace rectable_detail {

// Whether a name holds ASCII letters and signs only: its upper case is then
// the same whatever the locale, and the field sets' index decides it.
inline bool IsPlainName(std::string_view name) {
    return std::all_of(name.begin(), name.end(), [](char c) { return c > 0; });
}

// Names whose ASCII letters differ in case only are one name to the index, so
// that one search finds a field however a caller spells the case of its name
// (with RecTable::NameHash<true>).
struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const {
        return platform::AsciiEqualNoCase(a, b);
    }
};

}  // namespace rectable_detail

struct RecTable::FieldSet {
    // The keys in the order the table lists them (a key may be listed twice).
    StrVector names;
    // Each key's slot, in the byte order of the keys.
    QoMap<std::string, int32_t> slots;
    // By slot: the field as a table object starts with it (for a set built
    // from the dictionary: bound to some DbDesc over it, and a table object
    // makes its own, bound to its DbDesc, when it first uses it), and its key.
    std::vector<RecFld> fields;
    std::vector<std::string> keys;
    // Upper-case name (or alias) to key.
    QoMap<std::string, std::string> aliases;
    // While the aliases are as the set was built from the dictionary: every
    // alias of ASCII capitals and signs to the slot it reaches, any case of
    // its letters finding it, so that a field is found without upper-casing
    // into a new text or searching the aliases.
    std::unordered_map<std::string, int32_t, NameHash<true>, rectable_detail::FoldedEqual> index;
    // The same entries in a list, searched in place of the index while they
    // are few (most tables have a few fields).
    std::vector<std::pair<std::string, int32_t>> few;
    static constexpr size_t kFew = 12;

    int32_t Add(const std::string& key, const RecFld& field) {
        const auto slot = static_cast<int32_t>(fields.size());
        if (!slots.Add(key, slot))
            return slots.Get(key);
        fields.push_back(field);
        keys.push_back(key);
        return slot;
    }
    // The slot a name reaches through the index; -1 when the index does not
    // have it (or the set has no index).
    int32_t Indexed(std::string_view name) const {
        if (!few.empty()) {
            // The entries hold no small letters: only the name's are folded.
            for (const auto& [alias, slot] : few)
                if (alias.size() == name.size() &&
                    std::equal(alias.begin(), alias.end(), name.begin(),
                               [](char a, char n) { return a == platform::AsciiUpper(n); }))
                    return slot;
            return -1;
        }
        if (index.empty())
            return -1;
        const auto it = index.find(name);
        return it == index.end() ? -1 : it->second;
    }
    // No index (the aliases changed).
    void DropIndex() {
        index.clear();
        few.clear();
    }
};
