// DNA and RNA chains: completion, the sugar-phosphate backbone test (P may
// be missing only on the first residue handed in), canonical base names for
// the entity's type, P-P distance breaks, per-base bond tables and O3'-P
// links. Dropped residues keep their atoms in the columns, uncovered; a
// modified nucleotide (PSU, ...) keeps its name and gets only the links.
#include "entity/molecule/nucleic_acid.hpp"

#include <array>

#include "chemistry/nucleotides.hpp"
#include "entity/molecule/complete.hpp"
#include "entity/molecule/name_slots.hpp"
#include "entity/molecule/residue_bonds.hpp"
#include "entity/molecule/protein.hpp"
#include "util/fault.hpp"
#include "util/log.hpp"
#include "util/poll.hpp"
#include "util/unicode.hpp"

namespace tavik::entity::molecule {
namespace {

using chemistry::Nucleotide;
using chemistry::name_text_key;
using chemistry::trimmed_name_key;

constexpr std::string_view kTarget = "tavik::entity::molecule::nucleic_acid";


#define TAVIK_SUGAR_PHOSPHATE                                                                            \
    {"P", "O5'"}, {"O5'", "C5'"}, {"C5'", "C4'"}, {"C4'", "C3'"}, {"C3'", "O3'"}, {"C4'", "O4'"},        \
        {"O4'", "C1'"}, {"C1'", "C2'"}, {"C2'", "C3'"}, {"C2'", "O2'"}

// Per-base bonds, all single; every table tries C2'-O2', which a deoxyribose lacks.
constexpr NamePair kA[] = {TAVIK_SUGAR_PHOSPHATE, {"C1'", "N9"}, {"N9", "C8"}, {"C8", "N7"}, {"N7", "C5"},
                           {"C5", "C4"},          {"C4", "N9"},  {"C5", "C6"}, {"C6", "N1"}, {"N1", "C2"},
                           {"C2", "N3"},          {"N3", "C4"},  {"C6", "N6"}};
constexpr NamePair kC[] = {TAVIK_SUGAR_PHOSPHATE, {"C1'", "N1"}, {"N1", "C2"}, {"C2", "N3"}, {"N3", "C4"},
                           {"C4", "C5"},          {"C5", "C6"},  {"C6", "N1"}, {"C2", "O2"}, {"C4", "N4"}};
constexpr NamePair kG[] = {TAVIK_SUGAR_PHOSPHATE, {"C1'", "N9"}, {"N9", "C8"}, {"C8", "N7"}, {"N7", "C5"},
                           {"C5", "C4"},          {"C4", "N9"},  {"C5", "C6"}, {"C6", "N1"}, {"N1", "C2"},
                           {"C2", "N3"},          {"N3", "C4"},  {"C6", "O6"}, {"C2", "N2"}};
constexpr NamePair kT[] = {TAVIK_SUGAR_PHOSPHATE, {"C1'", "N1"}, {"N1", "C2"}, {"C2", "N3"},
                           {"N3", "C4"},          {"C4", "C5"},  {"C5", "C6"}, {"C6", "N1"},
                           {"C2", "O2"},          {"C4", "O4"},  {"C5", "C7"}};
constexpr NamePair kU[] = {TAVIK_SUGAR_PHOSPHATE, {"C1'", "N1"}, {"N1", "C2"}, {"C2", "N3"}, {"N3", "C4"},
                           {"C4", "C5"},          {"C5", "C6"},  {"C6", "N1"}, {"C2", "O2"}, {"C4", "O4"}};
#undef TAVIK_SUGAR_PHOSPHATE

static_assert(std::size(kA) == 22 && std::size(kC) == 19 && std::size(kG) == 23 && std::size(kT) == 20 &&
              std::size(kU) == 19);

constexpr std::array<std::span<const NamePair>, 5> kBaseBonds = {kA, kC, kG, kT, kU};

// The base tables and the phosphate oxygens as positions in one list of their distinct names.
struct BaseBondIds {
    std::vector<std::string_view> names;
    std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, 5> pairs;
    std::uint32_t p = 0;
    std::array<std::uint32_t, 3> oxygens{};  // OP1, OP2, OP3
};

const BaseBondIds& base_bond_ids() {
    static const BaseBondIds ids = [] {
        BaseBondIds t;
        t.pairs = intern_pairs(t.names, kBaseBonds);
        t.p = intern_name(t.names, "P");
        t.oxygens = {intern_name(t.names, "OP1"), intern_name(t.names, "OP2"), intern_name(t.names, "OP3")};
        return t;
    }();
    return ids;
}

// Indexed by base: DNA names, then RNA names.
constexpr std::array<std::string_view, 5> kDnaNames = {"DA", "DC", "DG", "DT", "DT"};
constexpr std::array<std::string_view, 5> kRnaNames = {"A", "C", "G", "U", "U"};

// `key`: trimmed_name_key of the atom's name, whose first byte is that of a non-empty trimmed name.
bool is_hydrogen(Element element, std::uint32_t key) { return element == Element::H || std::uint8_t(key) == 'H'; }

CovalentBond bond(EntityId id, std::uint32_t a, std::uint32_t b) { return CovalentBond{{id, a}, {id, b}, 0}; }

// keys: trimmed_name_key of every atom.
bool starts_with_p(std::span<const std::uint32_t> keys, const Residue& r) {
    return r.atom_range.start < r.atom_range.end && keys[r.atom_range.start] == name_text_key("P");
}

// Backbone slots in canonical order: P, O5', C5', C4', C3', O3'.
constexpr std::array<std::uint32_t, 6> kSlotKeys = {name_text_key("P"),   name_text_key("O5'"), name_text_key("C5'"),
                                                    name_text_key("C4'"), name_text_key("C3'"), name_text_key("O3'")};

struct Slots {
    static constexpr std::uint32_t none = UINT32_MAX;
    std::array<std::uint32_t, 6> at{};
    std::vector<std::uint32_t> heavy, hydrogens;

    void sort(std::span<const Atom> atoms, AtomRange range) {
        sort_by(range, [&](std::uint32_t i) { return trimmed_name_key(atoms[i].name); },
                [&](std::uint32_t i) { return atoms[i].element; });
    }
    // keys: trimmed_name_key of every atom.
    void sort(std::span<const std::uint32_t> keys, std::span<const Element> elements, AtomRange range) {
        sort_by(range, [&](std::uint32_t i) { return keys[i]; }, [&](std::uint32_t i) { return elements[i]; });
    }
    template <class KeyAt, class ElementAt>
    void sort_by(AtomRange range, KeyAt key_at, ElementAt element_at) {
        at.fill(none);
        heavy.clear();
        hydrogens.clear();
        for (std::uint32_t i = range.start; i < range.end; ++i) {
            const std::uint32_t name = key_at(i);
            bool slotted = false;
            for (std::size_t k = 0; k < kSlotKeys.size(); ++k)
                if (name == kSlotKeys[k]) {
                    if (at[k] == none) {
                        at[k] = i;
                        slotted = true;
                    }
                    break;
                }
            if (slotted) continue;
            if (is_hydrogen(element_at(i), name)) hydrogens.push_back(i);
            else heavy.push_back(i);
        }
    }
    // f(i) for the atoms of a complete residue in canonical order: the
    // backbone slots that are filled, the heavy list, the hydrogens when kept.
    template <class F>
    void for_each_in_order(bool keep_hydrogens, F f) const {
        for (auto i : at)
            if (i != none) f(i);
        for (auto i : heavy) f(i);
        if (keep_hydrogens)
            for (auto i : hydrogens) f(i);
    }
    bool complete(bool needs_p) const {
        for (std::size_t k = 1; k < at.size(); ++k)
            if (at[k] == none) return false;
        return !needs_p || at[0] != none;
    }
};

// Chain breaks from P-P distances, then the bonds, over a chain whose
// residues hold their atoms in canonical order; keys: trimmed_name_key of
// every atom.
void link_residues(NAEntity& e, std::span<const std::uint32_t> keys) {
    std::vector<bool> broken(e.residues.size(), false);
    for (std::size_t i = 1; i < e.residues.size(); ++i) {
        const Residue& prev = e.residues[i - 1];
        if (!starts_with_p(keys, prev)) continue;
        Vec3 p0 = e.atoms.positions[prev.atom_range.start];
        Vec3 p1 = e.atoms.positions[e.residues[i].atom_range.start];
        if (distance(p0, p1) > 8.0f) {
            e.breaks.push_back(std::uint32_t(i));
            broken[i] = true;
        }
    }

    const BaseBondIds& ids = base_bond_ids();
    NameSlots names(ids.names);
    // A residue's bonds form a graph on its names with at most three rings,
    // plus the link: at most its atom count plus 3.
    e.bonds.reserve(e.atoms.size() + 3 * e.residues.size());
    ResidueBonds residue_bonds;
    for (const Residue& r : e.residues) {
        util::poll(64);
        auto base = Nucleotide::from_code(r.name.view());
        if (!base) continue;
        names.assign_keys(keys, r.atom_range.start, r.atom_range.end);
        for (const auto& [a, b] : ids.pairs[base->code]) {
            const std::uint32_t ia = names.at(a), ib = names.at(b);
            if (ia != NameSlots::kNone && ib != NameSlots::kNone) residue_bonds.add(e.id, ia, ib, 0);
        }
        if (starts_with_p(keys, r)) {
            // The residue's first atom is a P, so the last P is there.
            const std::uint32_t p = names.at(ids.p);
            for (std::uint32_t op : ids.oxygens)
                if (const std::uint32_t o = names.at(op); o != NameSlots::kNone) residue_bonds.add(e.id, p, o, 0);
        }
        residue_bonds.append_to(e.bonds);
    }
    for (std::size_t i = 1; i < e.residues.size(); ++i) {
        if (broken[i]) continue;
        const Residue& prev = e.residues[i - 1];
        // O3' sits after P (when present) and the four other backbone atoms.
        std::uint32_t o3 = prev.atom_range.start + (starts_with_p(keys, prev) ? 5 : 4);
        e.bonds.push_back(bond(e.id, o3, e.residues[i].atom_range.start));
    }
}

// The canonical name of a recognised base in an entity of this type.
void name_base(Residue& r, MoleculeType molecule_type) {
    const auto& canonical = molecule_type == MoleculeType::RNA ? kRnaNames : kDnaNames;
    if (auto base = Nucleotide::from_code(r.name.view())) r.name = ResName::pad(canonical[base->code]);
}

}  // namespace

NAEntity build_na(EntityId id, MoleculeType molecule_type, std::vector<Atom> atoms, std::vector<Residue> residues,
                  std::string chain_id, Completion level) {
    // At Raw completion copies the residues' atoms in range order: nothing to do when they tile.
    auto [done_atoms, done_residues] = level == Completion::Raw && ranges_tile(residues, atoms.size())
                                           ? CompletedResidues{std::move(atoms), std::move(residues)}
                                           : complete_na_residues(atoms, residues, level, molecule_type);
    atoms = {};
    residues = {};
    const bool keep_hydrogens = level != Completion::Heavy;

    std::vector<Atom> out;
    out.reserve(done_atoms.size());
    NAEntity e;
    e.residues.reserve(done_residues.size());
    Slots slots;
    for (std::size_t k = 0; k < done_residues.size(); ++k) {
        Residue& r = done_residues[k];
        util::poll(64);
        TAVIK_REQUIRE(r.atom_range.start <= r.atom_range.end && r.atom_range.end <= done_atoms.size(),
                      "residue range outside the atom list");
        slots.sort(done_atoms, r.atom_range);
        if (!slots.complete(k != 0)) {
            TAVIK_LOG(Warn, kTarget,
                      "NAEntity chain '{}': dropping residue {} (name {}); missing backbone atoms (need O5', C5', "
                      "C4', C3', O3'; P required except at the 5' terminus)",
                      chain_id, r.label_seq, unicode::trim_utf8_or(r.name.view(), "???"));
            out.insert(out.end(), done_atoms.begin() + r.atom_range.start, done_atoms.begin() + r.atom_range.end);
            continue;
        }
        const auto start = std::uint32_t(out.size());
        slots.for_each_in_order(keep_hydrogens, [&](std::uint32_t i) { out.push_back(done_atoms[i]); });
        name_base(r, molecule_type);
        r.atom_range = {start, std::uint32_t(out.size())};
        e.residues.push_back(std::move(r));
    }

    e.atoms = AtomColumns::from_atoms(std::move(out));
    e.chain_id = std::move(chain_id);
    e.id = id;
    e.molecule_type = molecule_type;
    link_residues(e, trimmed_name_keys(e.atoms.names));
    return e;
}

NAEntity build_na_in_order(EntityId id, MoleculeType molecule_type, AtomColumns atoms, std::vector<Residue> residues,
                           std::string chain_id) {
    bool in_order = ranges_tile(residues, atoms.size());
    const std::vector<std::uint32_t> keys = trimmed_name_keys(atoms.names);
    Slots slots;
    for (std::size_t k = 0; in_order && k < residues.size(); ++k) {
        util::poll(64);
        slots.sort(keys, atoms.elements, residues[k].atom_range);
        in_order = slots.complete(k != 0) && sorted_in_place(slots, residues[k].atom_range);
    }
    if (!in_order)
        return build_na(id, molecule_type, atoms.to_atoms(), std::move(residues), std::move(chain_id), Completion::Raw);
    // Raw completion, the sort and the copy would give back these atoms.
    NAEntity e;
    for (Residue& r : residues) name_base(r, molecule_type);
    e.atoms = std::move(atoms);
    e.residues = std::move(residues);
    e.chain_id = std::move(chain_id);
    e.id = id;
    e.molecule_type = molecule_type;
    link_residues(e, keys);
    return e;
}

}  // namespace tavik::entity::molecule
