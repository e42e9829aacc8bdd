// NameSlots answers as ResidueNameMap does: by trimmed name, the last atom of
// a name winning, over exactly the atoms of the range.
#include <gtest/gtest.h>

#include <cstring>

#include <string_view>
#include <vector>

#include "entity/molecule/name_slots.hpp"
#include "entity/molecule/protein.hpp"

using namespace tavik;
using entity::molecule::NameSlots;
using entity::molecule::residue_name_to_idx;

TEST(NameSlots, AgreeWithTheResidueNameMap) {
    const char* raw[] = {"N   ", " CA ", "C\0\0\0", "  CB", "CA  ", "XYZ ", "\0OP1", "O5' ", "C A ", "CB  "};
    std::vector<Atom> atoms;
    for (const char* r : raw) {
        Atom a;
        a.name = AtomName::raw(r);
        atoms.push_back(a);
    }
    const std::vector<std::string_view> names = {"N", "CA", "C", "CB", "OP1", "O5'", "C A", "NZ"};
    NameSlots slots(names);
    for (std::uint32_t start : {0u, 1u, 3u}) {
        for (std::uint32_t end : {3u, 6u, 10u}) {
            slots.assign(atoms, start, end);
            const auto map = residue_name_to_idx(start, end, atoms);
            for (std::size_t k = 0; k < names.size(); ++k) {
                const auto want = map.find(names[k]);
                EXPECT_EQ(slots.at(k), want ? *want : NameSlots::kNone) << names[k] << " " << start << ".." << end;
            }
        }
    }
    slots.assign(atoms, 0, 10);
    EXPECT_EQ(slots.at(1), 4u);  // " CA " then "CA  ": the later one
    EXPECT_EQ(slots.at(3), 9u);
    EXPECT_EQ(slots.at(7), NameSlots::kNone);
}

TEST(NameSlots, KeysAreThePaddedTrimmedNames) {
    // Every name of four bytes drawn from blanks, NULs, letters, a tab and
    // bytes that differ from a blank or NUL only in their high bits.
    const char alphabet[] = {' ', '\0', 'C', 'A', '\t', '\xA0', '\x80', '\xDF'};
    for (int code = 0; code < 4096; ++code) {
        char raw[4];
        for (int b = 0; b < 4; ++b) raw[b] = alphabet[(code >> (3 * b)) & 7];
        const AtomName name = AtomName::raw(raw);
        const AtomName padded = AtomName::pad(entity::molecule::trimmed_atom_name(name));
        std::uint32_t want;
        std::memcpy(&want, padded.bytes.data(), 4);
        EXPECT_EQ(chemistry::trimmed_name_key(name), want) << code;
    }
}
