// One atom, and an entity's atoms as seven parallel columns.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "chemistry/atom_name.hpp"
#include "element.hpp"
#include "util/vec3.hpp"

namespace tavik::entity::molecule {

struct Atom {
    Vec3 position;
    float occupancy = 1.0f;
    float b_factor = 0.0f;
    Element element;
    AtomName name;
    std::int8_t formal_charge = 0;
    bool observed = true;
    friend bool operator==(const Atom&, const Atom&) = default;
};

struct AtomRef {
    const Vec3& position;
    const float& occupancy;
    const float& b_factor;
    const Element& element;
    const AtomName& name;
    const std::int8_t& formal_charge;
};

struct AtomColumns {
    std::vector<Vec3> positions;
    std::vector<float> occupancies;
    std::vector<float> b_factors;
    std::vector<Element> elements;
    std::vector<AtomName> names;
    std::vector<std::int8_t> formal_charges;
    std::vector<bool> observed;

    static AtomColumns from_atoms(std::vector<Atom> atoms);
    // Columns of atoms[order[0]], atoms[order[1]], ...: one pass, no list in between.
    static AtomColumns gather(std::span<const Atom> atoms, std::span<const std::uint32_t> order);
    std::vector<Atom> to_atoms() const;
    Atom atom(std::size_t index) const;
    AtomRef atom_ref(std::size_t index) const;
    // Replaces atoms [start, end) by `atoms` in every column at once.
    void splice(std::size_t start, std::size_t end, std::span<const Atom> atoms);
    void reserve(std::size_t n);
    void push_back(const Atom& a);
    std::size_t size() const { return positions.size(); }
    bool empty() const { return positions.empty(); }
    friend bool operator==(const AtomColumns&, const AtomColumns&) = default;
};

// First min(len, 4) bytes, space-padded.
inline AtomName pad_name(std::string_view bytes) { return AtomName::pad(bytes); }

// Trims spaces and NUL bytes at both ends; inner spaces stay.
inline std::string_view trimmed_atom_name(const AtomName& name) {
    return chemistry::trim_spaces_and_nuls(name.view());
}

}  // namespace tavik::entity::molecule

namespace tavik {
using entity::molecule::Atom;
using entity::molecule::AtomColumns;
using entity::molecule::AtomRef;
}
