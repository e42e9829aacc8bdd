// Atom indices of one residue by trimmed name, for a list of names fixed up
// front (the bond tables). Each atom's name is looked up once per residue in
// a small open-addressing table of the listed names' keys; a later atom of a
// name replaces an earlier one, so answers are those of ResidueNameMap.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "chemistry/atom_name.hpp"
#include "entity/molecule/atom.hpp"
#include "entity/molecule/polymer.hpp"
#include "util/fault.hpp"

namespace tavik::entity::molecule {

class NameSlots {
public:
    static constexpr std::uint32_t kNone = UINT32_MAX;

    // `names`: distinct texts of at most four bytes with no space or NUL at either end.
    explicit NameSlots(std::span<const std::string_view> names) : slots_(names.size(), kNone) {
        std::size_t size = 16;
        while (size < 4 * names.size()) size *= 2;
        mask_ = size - 1;
        keys_.assign(size, 0);
        ids_.assign(size, 0);
        for (std::size_t n = 0; n < names.size(); ++n) {
            const std::string_view t = names[n];
            TAVIK_REQUIRE(!t.empty() && chemistry::is_key_text(t), "name slots: names must be plain texts");
            const std::uint32_t key = chemistry::name_text_key(t);
            std::size_t h = slot_of(key);
            while (keys_[h] != 0 && keys_[h] != key) h = (h + 1) & mask_;
            TAVIK_REQUIRE(keys_[h] == 0, "name slots: names must be distinct");
            keys_[h] = key;
            ids_[h] = std::uint32_t(n);
        }
    }

    // Looks at atoms [start, end); at(n) is then the last of them named names[n], or kNone.
    void assign(std::span<const Atom> atoms, std::uint32_t start, std::uint32_t end) {
        TAVIK_REQUIRE(start <= end && end <= atoms.size(), "residue range outside the atom list");
        assign_by(start, end, [&](std::uint32_t i) { return chemistry::trimmed_name_key(atoms[i].name); });
    }
    // The same from the atoms' trimmed_name_key values, computed beforehand.
    void assign_keys(std::span<const std::uint32_t> keys, std::uint32_t start, std::uint32_t end) {
        TAVIK_REQUIRE(start <= end && end <= keys.size(), "residue range outside the atom list");
        assign_by(start, end, [&](std::uint32_t i) { return keys[i]; });
    }
    std::uint32_t at(std::size_t index) const { return slots_[index]; }

private:
    template <class KeyAt>
    void assign_by(std::uint32_t start, std::uint32_t end, KeyAt key_at) {
        std::fill(slots_.begin(), slots_.end(), kNone);
        for (std::uint32_t i = start; i < end; ++i) {
            // A padded trimmed name is never four NUL bytes, so 0 marks a free entry.
            const std::uint32_t key = key_at(i);
            for (std::size_t h = slot_of(key); keys_[h] != 0; h = (h + 1) & mask_)
                if (keys_[h] == key) {
                    slots_[ids_[h]] = i;
                    break;
                }
        }
    }

    std::size_t slot_of(std::uint32_t key) const { return std::size_t((key * 0x9E3779B1u) >> 16) & mask_; }

    std::vector<std::uint32_t> keys_;
    std::vector<std::uint32_t> ids_;
    std::vector<std::uint32_t> slots_;
    std::size_t mask_ = 0;
};

// One bond of a table, by atom names.
struct NamePair {
    std::string_view a, b;
};

// The position of `name` in `names`, appended when new: the bond tables'
// names numbered once, for NameSlots.
inline std::uint32_t intern_name(std::vector<std::string_view>& names, std::string_view name) {
    for (std::size_t k = 0; k < names.size(); ++k)
        if (names[k] == name) return std::uint32_t(k);
    names.push_back(name);
    return std::uint32_t(names.size() - 1);
}

// Each table's bonds as pairs of positions in `names`, interned in table order.
template <std::size_t N>
std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, N> intern_pairs(
    std::vector<std::string_view>& names, const std::array<std::span<const NamePair>, N>& tables) {
    std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, N> pairs;
    for (std::size_t t = 0; t < N; ++t)
        for (const NamePair& p : tables[t]) {
            const std::uint32_t a = intern_name(names, p.a);
            pairs[t].emplace_back(a, intern_name(names, p.b));
        }
    return pairs;
}

// trimmed_name_key of every name, for the steps that each read them all.
inline std::vector<std::uint32_t> trimmed_name_keys(std::span<const AtomName> names) {
    std::vector<std::uint32_t> keys(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) keys[i] = chemistry::trimmed_name_key(names[i]);
    return keys;
}

// Whether slots.for_each_in_order, hydrogens kept, visits exactly the atoms
// of `range` in their order: the residue already sits in canonical order.
template <class Slots>
bool sorted_in_place(const Slots& slots, AtomRange range) {
    std::uint32_t next = range.start;
    bool same = true;
    slots.for_each_in_order(true, [&](std::uint32_t i) { same = same && i == next++; });
    return same && next == range.end;
}

}  // namespace tavik::entity::molecule
