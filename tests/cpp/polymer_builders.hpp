// Small builders for polymer tests: atoms and residues typed inline, and a
// scoped capture of log records.
#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bond.hpp"
#include "chemistry/completion.hpp"
#include "entity/molecule/atom.hpp"
#include "entity/molecule/polymer.hpp"
#include "log_capture.hpp"
#include "util/log.hpp"

namespace polymer_test {

using tavik::Atom;
using tavik::AtomName;
using tavik::Element;
using tavik::ResName;
using tavik::Residue;
using tavik::Vec3;

// Element guessed from the first letter, as the readers would.
inline Atom atom(std::string_view name, Vec3 p, Element el = Element::Unknown) {
    Atom a;
    a.position = p;
    a.name = AtomName::pad(name);
    if (el == Element::Unknown) el = Element::from_atom_name(name);
    a.element = el;
    return a;
}

inline Residue residue(std::string_view name, std::int32_t seq, std::uint32_t start, std::uint32_t end) {
    Residue r;
    r.name = ResName::pad(name);
    r.label_seq = seq;
    r.auth_seq = seq;
    r.atom_range = {start, end};
    return r;
}

inline std::string_view template_name(const tavik::chemistry::TemplateAtom& t) {
    std::string_view s(t.name, 4);
    return s.substr(0, s.find('\0'));
}

inline Vec3 template_ideal(const tavik::chemistry::TemplateAtom& t, Vec3 offset = {}) {
    return Vec3{t.ideal[0], t.ideal[1], t.ideal[2]} + offset;
}

// The template's atoms other than hydrogens and `except`, at their ideal
// positions shifted by `offset`, in template order.
inline std::vector<Atom> template_heavy_atoms(const tavik::chemistry::ResidueTemplate& tmpl, Vec3 offset,
                                              std::vector<std::string_view> except = {}) {
    std::vector<Atom> out;
    for (const auto& t : tmpl.atoms) {
        auto n = template_name(t);
        if (t.element == Element::H) continue;
        bool skip = false;
        for (auto e : except) skip = skip || e == n;
        if (!skip) out.push_back(atom(n, template_ideal(t, offset), Element(t.element)));
    }
    return out;
}

// Appends the atoms as one residue; residues are numbered 1, 2, ...
struct ChainBuilder {
    std::vector<Atom> atoms;
    std::vector<Residue> residues;

    ChainBuilder& add(std::string_view res_name, std::vector<Atom> res_atoms) {
        auto start = std::uint32_t(atoms.size());
        for (auto& a : res_atoms) atoms.push_back(a);
        residues.push_back(residue(res_name, std::int32_t(residues.size()) + 1, start, std::uint32_t(atoms.size())));
        return *this;
    }
};

inline std::vector<std::string> names_of(const tavik::AtomColumns& cols, std::uint32_t start, std::uint32_t end) {
    std::vector<std::string> out;
    for (auto i = start; i < end; ++i) out.emplace_back(cols.names[i].view());
    return out;
}

struct BondRow {
    std::uint32_t a, b;
    std::uint8_t order;
    friend bool operator==(BondRow, BondRow) = default;
    friend std::ostream& operator<<(std::ostream& os, BondRow r) {
        return os << '(' << r.a << ',' << r.b << ':' << int(r.order) << ')';
    }
};

// Checks that every bond names `id` on both sides and drops the ids.
inline std::vector<BondRow> bond_rows(const std::vector<tavik::CovalentBond>& bonds, tavik::EntityId id) {
    std::vector<BondRow> out;
    for (const auto& b : bonds) {
        if (b.atom_a.entity != id || b.atom_b.entity != id) return {};
        out.push_back({b.atom_a.index, b.atom_b.index, b.order});
    }
    return out;
}


}  // namespace polymer_test
