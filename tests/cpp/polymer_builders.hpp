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
#include "entity/molecule/atom.hpp"
#include "entity/molecule/polymer.hpp"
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

class LogCapture {
public:
    LogCapture() {
        prev_ = tavik::log::set_capture([this](const tavik::log::Record& r) { records.push_back(r); });
    }
    ~LogCapture() { tavik::log::set_capture(std::move(prev_)); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<tavik::log::Record> records;

private:
    tavik::log::Sink prev_;
};

}  // namespace polymer_test
