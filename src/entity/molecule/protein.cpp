// Protein chains: completion, the N/CA/C/O backbone test, canonical atom
// order, C-N distance breaks and table-driven bonds; backbone queries and
// phi/psi. Residues without a complete backbone are dropped but their atoms
// stay in the columns, uncovered. Construction compares names trimmed of
// spaces and NULs; the backbone lookup reads names as UTF-8 and trims white
// space, so a name with a tab around it is found there but not here.
// Tolerated: simulation force fields' C-terminal oxygens (OT1/OT2, OC1/OC2,
// O1/O2) stand for O and OXT in an amino acid that has no O.
#include "entity/molecule/protein.hpp"

#include <array>
#include <cmath>

#include "chemistry/amino_acids.hpp"
#include "entity/molecule/complete.hpp"
#include "entity/molecule/name_slots.hpp"
#include "entity/molecule/residue_bonds.hpp"
#include "util/fault.hpp"
#include "util/log.hpp"
#include "util/poll.hpp"
#include "util/unicode.hpp"

namespace tavik::entity::molecule {
namespace {

constexpr std::string_view kTarget = "tavik::entity::molecule::protein";

// Side-chain bonds per amino acid, all single; indexed by AminoAcid code.
constexpr NamePair kAla[] = {{"CA", "CB"}};
constexpr NamePair kArg[] = {{"CA", "CB"}, {"CB", "CG"},  {"CG", "CD"},  {"CD", "NE"},
                             {"NE", "CZ"}, {"CZ", "NH1"}, {"CZ", "NH2"}};
constexpr NamePair kAsn[] = {{"CA", "CB"}, {"CB", "CG"}, {"CG", "OD1"}, {"CG", "ND2"}};
constexpr NamePair kAsp[] = {{"CA", "CB"}, {"CB", "CG"}, {"CG", "OD1"}, {"CG", "OD2"}};
constexpr NamePair kCys[] = {{"CA", "CB"}, {"CB", "SG"}};
constexpr NamePair kGln[] = {{"CA", "CB"}, {"CB", "CG"}, {"CG", "CD"}, {"CD", "OE1"}, {"CD", "NE2"}};
constexpr NamePair kGlu[] = {{"CA", "CB"}, {"CB", "CG"}, {"CG", "CD"}, {"CD", "OE1"}, {"CD", "OE2"}};
constexpr NamePair kHis[] = {{"CA", "CB"},   {"CB", "CG"},   {"CG", "ND1"}, {"ND1", "CE1"},
                             {"CE1", "NE2"}, {"NE2", "CD2"}, {"CD2", "CG"}};
constexpr NamePair kIle[] = {{"CA", "CB"}, {"CB", "CG1"}, {"CG1", "CD1"}, {"CB", "CG2"}};
constexpr NamePair kLeu[] = {{"CA", "CB"}, {"CB", "CG"}, {"CG", "CD1"}, {"CG", "CD2"}};
constexpr NamePair kLys[] = {{"CA", "CB"}, {"CB", "CG"}, {"CG", "CD"}, {"CD", "CE"}, {"CE", "NZ"}};
constexpr NamePair kMet[] = {{"CA", "CB"}, {"CB", "CG"}, {"CG", "SD"}, {"SD", "CE"}};
constexpr NamePair kPhe[] = {{"CA", "CB"},   {"CB", "CG"},  {"CG", "CD1"},  {"CD1", "CE1"},
                             {"CE1", "CZ"},  {"CZ", "CE2"}, {"CE2", "CD2"}, {"CD2", "CG"}};
constexpr NamePair kPro[] = {{"CA", "CB"}, {"CB", "CG"}, {"CG", "CD"}, {"N", "CD"}};
constexpr NamePair kSer[] = {{"CA", "CB"}, {"CB", "OG"}};
constexpr NamePair kThr[] = {{"CA", "CB"}, {"CB", "OG1"}, {"CB", "CG2"}};
constexpr NamePair kTrp[] = {{"CA", "CB"},   {"CB", "CG"},    {"CG", "CD1"},   {"CD1", "NE1"},
                             {"NE1", "CE2"}, {"CE2", "CD2"},  {"CD2", "CG"},   {"CE2", "CZ2"},
                             {"CZ2", "CH2"}, {"CH2", "CZ3"},  {"CZ3", "CE3"},  {"CE3", "CD2"}};
constexpr NamePair kTyr[] = {{"CA", "CB"},  {"CB", "CG"},  {"CG", "CD1"},  {"CD1", "CE1"}, {"CE1", "CZ"},
                             {"CZ", "OH"},  {"CZ", "CE2"}, {"CE2", "CD2"}, {"CD2", "CG"}};
constexpr NamePair kVal[] = {{"CA", "CB"}, {"CB", "CG1"}, {"CB", "CG2"}};

using chemistry::AminoAcid;

constexpr std::array<std::span<const NamePair>, AminoAcid::count> kSideChains = {
    kAla, kArg, kAsn, kAsp, kCys, kGln, kGlu, std::span<const NamePair>{}, kHis, kIle,
    kLeu, kLys, kMet, kPhe, kPro, kSer, kThr, kTrp, kTyr, kVal,
};

using chemistry::name_text_key;
using chemistry::name_word;
using chemistry::trimmed_name_key;

bool is_hydrogen(Element element, std::uint32_t key) {
    // A non-empty trimmed name starting with H: the key's first byte.
    return element == Element::H || std::uint8_t(key) == 'H';
}

CovalentBond bond(EntityId id, std::uint32_t a, std::uint32_t b, std::uint8_t order) {
    return CovalentBond{{id, a}, {id, b}, order};
}

struct KeyAndElement {
    std::uint32_t key;  // trimmed_name_key of the name
    Element element;
};

// Per-residue sorting buffers, reused across residues.
struct Slots {
    static constexpr std::uint32_t none = UINT32_MAX;
    std::uint32_t n = none, ca = none, c = none, o = none, oxt = none;
    std::vector<std::uint32_t> heavy, hydrogens;

    void sort(std::span<const std::uint32_t> keys, std::span<const Element> elements, AtomRange range) {
        sort_by(range, [&](std::uint32_t i) { return KeyAndElement{keys[i], elements[i]}; });
    }
    // at(i): the atom's name key and element.
    template <class At>
    void sort_by(AtomRange range, At at) {
        n = ca = c = o = oxt = none;
        heavy.clear();
        hydrogens.clear();
        for (std::uint32_t i = range.start; i < range.end; ++i) {
            const KeyAndElement atom = at(i);
            const std::uint32_t key = atom.key;
            std::uint32_t* slot = nullptr;
            if (key == name_text_key("N")) slot = &n;
            else if (key == name_text_key("CA")) slot = &ca;
            else if (key == name_text_key("C")) slot = &c;
            else if (key == name_text_key("O")) slot = &o;
            else if (key == name_text_key("OXT")) slot = &oxt;
            if (slot && *slot == none) *slot = i;
            else if (is_hydrogen(atom.element, key)) hydrogens.push_back(i);
            else heavy.push_back(i);
        }
    }
    bool complete() const { return n != none && ca != none && c != none && (o != none || oxt != none); }
    // f(i) for the atoms of a complete residue in canonical order: N, CA, C,
    // O (or OXT), the heavy list, OXT beside an O, the hydrogens when kept.
    template <class F>
    void for_each_in_order(bool keep_hydrogens, F f) const {
        f(n);
        f(ca);
        f(c);
        f(o != none ? o : oxt);
        for (auto i : heavy) f(i);
        if (o != none && oxt != none) f(oxt);
        if (keep_hydrogens)
            for (auto i : hydrogens) f(i);
    }
};

// The side-chain tables as positions in one list of their distinct names.
struct SideChainIds {
    std::vector<std::string_view> names;
    std::array<std::vector<std::pair<std::uint32_t, std::uint32_t>>, AminoAcid::count> pairs;
};

const SideChainIds& side_chain_ids() {
    static const SideChainIds ids = [] {
        SideChainIds t;
        t.pairs = intern_pairs(t.names, kSideChains);
        return t;
    }();
    return ids;
}

// keys: trimmed_name_key of every atom of the entity.
void emit_protein_residue_bonds(EntityId id, const Residue& r, std::span<const std::uint32_t> keys,
                                NameSlots& names, ResidueBonds& out) {
    const std::uint32_t s = r.atom_range.start;
    out.add(id, s, s + 1, 0);
    out.add(id, s + 1, s + 2, 0);
    out.add(id, s + 2, s + 3, 1);
    auto aa = AminoAcid::from_code(r.name.view());
    if (!aa) return;
    const auto& pairs = side_chain_ids().pairs[aa->code];
    if (pairs.empty()) return;
    names.assign_keys(keys, r.atom_range.start, r.atom_range.end);
    for (const auto& [a, b] : pairs) {
        const std::uint32_t ia = names.at(a), ib = names.at(b);
        if (ia != NameSlots::kNone && ib != NameSlots::kNone) out.add(id, ia, ib, 0);
    }
}

// Force fields name the C-terminal oxygens OT1/OT2 (CHARMM), OC1/OC2
// (GROMACS) or O1/O2. An amino acid without O takes the first of each pair
// as O and OXT, so it passes the backbone test and completion adds no third
// oxygen; a residue that has O keeps all its names.
// name(i): the name of atom i, to be renamed in place.
template <class NameAt>
void name_terminal_oxygens(std::size_t atom_count, NameAt name, std::span<const Residue> residues) {
    static constexpr std::uint32_t none = UINT32_MAX;
    constexpr std::uint32_t first_keys[] = {name_text_key("OT1"), name_text_key("OC1"), name_text_key("O1")};
    constexpr std::uint32_t second_keys[] = {name_text_key("OT2"), name_text_key("OC2"), name_text_key("O2")};
    for (const Residue& r : residues) {
        TAVIK_REQUIRE(r.atom_range.start <= r.atom_range.end && r.atom_range.end <= atom_count,
                      "residue range outside the atom list");
        // Nearly every residue has its O: look for that alone first, and
        // only then at the residue's name.
        bool has_o = false;
        for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end && !has_o; ++i)
            has_o = trimmed_name_key(name(i)) == name_text_key("O");
        if (has_o || !AminoAcid::from_code(r.name.view())) continue;
        std::uint32_t first[3] = {none, none, none}, second[3] = {none, none, none};
        bool has_oxt = false;
        for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end; ++i) {
            const std::uint32_t key = trimmed_name_key(name(i));
            has_oxt = has_oxt || key == name_text_key("OXT");
            for (int k = 0; k < 3; ++k) {
                if (key == first_keys[k] && first[k] == none) first[k] = i;
                if (key == second_keys[k] && second[k] == none) second[k] = i;
            }
        }
        auto preferred = [](const std::uint32_t (&found)[3]) {
            for (std::uint32_t i : found)
                if (i != none) return i;
            return none;
        };
        if (const std::uint32_t i = preferred(first); i != none) name(i) = AtomName::pad("O");
        if (has_oxt) continue;
        if (const std::uint32_t i = preferred(second); i != none) name(i) = AtomName::pad("OXT");
    }
}

// Chain breaks from C-N distances, then the bonds, over a protein whose
// residues hold their atoms in canonical order; keys: trimmed_name_key of
// every atom.
void link_residues(ProteinEntity& e, std::span<const std::uint32_t> keys) {
    // A break is recorded per residue so the peptide step needs no search.
    const std::vector<Vec3>& at = e.atoms.positions;
    std::vector<bool> broken(e.residues.size(), false);
    for (std::size_t i = 1; i < e.residues.size(); ++i) {
        Vec3 c = at[e.residues[i - 1].atom_range.start + 2];
        Vec3 n = at[e.residues[i].atom_range.start];
        if (distance(c, n) > 2.0f) {
            e.breaks.push_back(std::uint32_t(i));
            broken[i] = true;
        }
    }

    NameSlots names(side_chain_ids().names);
    // A residue's bonds form a graph on its names with at most two rings,
    // plus the peptide bond: at most its atom count plus 2.
    e.bonds.reserve(e.atoms.size() + 2 * e.residues.size());
    ResidueBonds residue_bonds;
    for (const Residue& r : e.residues) {
        util::poll(64);
        emit_protein_residue_bonds(e.id, r, keys, names, residue_bonds);
        residue_bonds.append_to(e.bonds);
    }
    for (std::size_t i = 1; i < e.residues.size(); ++i)
        if (!broken[i])
            e.bonds.push_back(bond(e.id, e.residues[i - 1].atom_range.start + 2, e.residues[i].atom_range.start, 0));
}

// Steps and their order are fixed so angles agree bit for bit everywhere;
// with u of unit length, y = |b2| (b1 . c2): trans gives 180.
float dihedral(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3) {
    Vec3 b1 = p1 - p0;
    Vec3 b2 = p2 - p1;
    Vec3 b3 = p3 - p2;
    Vec3 c1 = cross(b1, b2);
    Vec3 c2 = cross(b2, b3);
    Vec3 u = b2 / length(b2);
    Vec3 m = cross(c1, u);
    float x = dot(c1, c2);
    float y = -(dot(m, c2));
    return std::atan2(y, x) * 57.29578f;
}

}  // namespace

void ResidueNameMap::assign(std::uint32_t start, std::uint32_t end, std::span<const Atom> atoms) {
    TAVIK_REQUIRE(start <= end && end <= atoms.size(), "residue range outside the atom list");
    entries.clear();
    index.clear();
    for (std::uint32_t i = start; i < end; ++i) {
        AtomName key = AtomName::pad(trimmed_atom_name(atoms[i].name));
        if (!index.empty()) {
            auto [it, inserted] = index.try_emplace(name_word(key), std::uint32_t(entries.size()));
            if (inserted) entries.emplace_back(key, i);
            else entries[it->second].second = i;
            continue;
        }
        bool replaced = false;
        for (auto& e : entries)
            if (name_word(e.first) == name_word(key)) {
                e.second = i;
                replaced = true;
                break;
            }
        if (replaced) continue;
        entries.emplace_back(key, i);
        if (entries.size() > kLinearScan)
            for (std::size_t k = 0; k < entries.size(); ++k) index.emplace(name_word(entries[k].first), std::uint32_t(k));
    }
}

std::optional<std::uint32_t> ResidueNameMap::find(std::string_view trimmed_name) const {
    if (!index.empty()) {
        // Keys are padded trimmed names; the check keeps a padded query from matching.
        if (trimmed_name.size() > 4) return std::nullopt;
        auto it = index.find(name_word(AtomName::pad(trimmed_name)));
        if (it == index.end() || trimmed_atom_name(entries[it->second].first) != trimmed_name) return std::nullopt;
        return entries[it->second].second;
    }
    if (chemistry::is_key_text(trimmed_name)) {
        const std::uint32_t key = name_text_key(trimmed_name);
        for (const auto& e : entries)
            if (name_word(e.first) == key) return e.second;
        return std::nullopt;
    }
    for (const auto& e : entries)
        if (trimmed_atom_name(e.first) == trimmed_name) return e.second;
    return std::nullopt;
}

ResidueNameMap residue_name_to_idx(std::uint32_t start, std::uint32_t end, std::span<const Atom> atoms) {
    ResidueNameMap m;
    m.assign(start, end, atoms);
    return m;
}

ProteinEntity build_protein(EntityId id, std::vector<Atom> atoms, std::vector<Residue> residues,
                            std::string chain_id, Completion level) {
    name_terminal_oxygens(atoms.size(), [&](std::uint32_t i) -> AtomName& { return atoms[i].name; }, residues);
    // At Raw completion copies the residues' atoms in range order: nothing to do when they tile.
    auto [done_atoms, done_residues] = level == Completion::Raw && ranges_tile(residues, atoms.size())
                                           ? CompletedResidues{std::move(atoms), std::move(residues)}
                                           : complete_protein_residues(atoms, residues, level);
    atoms = {};
    residues = {};
    const bool keep_hydrogens = level != Completion::Heavy;

    // Each atom's trimmed name once; the entity's atoms are picked by index
    // (`order`, input index per output atom) and copied once at the end.
    std::vector<std::uint32_t> keys(done_atoms.size());
    for (std::size_t i = 0; i < done_atoms.size(); ++i) keys[i] = trimmed_name_key(done_atoms[i].name);
    std::vector<std::uint32_t> order;
    order.reserve(done_atoms.size());
    ProteinEntity e;
    e.residues.reserve(done_residues.size());
    Slots slots;
    for (Residue& r : done_residues) {
        util::poll(64);
        TAVIK_REQUIRE(r.atom_range.start <= r.atom_range.end && r.atom_range.end <= done_atoms.size(),
                      "residue range outside the atom list");
        slots.sort_by(r.atom_range, [&](std::uint32_t i) { return KeyAndElement{keys[i], done_atoms[i].element}; });
        if (!slots.complete()) {
            TAVIK_LOG(Warn, kTarget,
                      "ProteinEntity chain '{}': dropping residue {} (name {}); missing backbone atoms (need N, CA, "
                      "C, and O or OXT)",
                      chain_id, r.label_seq, unicode::trim_utf8_or(r.name.view(), "???"));
            for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end; ++i) order.push_back(i);
            continue;
        }
        const auto start = std::uint32_t(order.size());
        slots.for_each_in_order(keep_hydrogens, [&](std::uint32_t i) { order.push_back(i); });
        r.atom_range = {start, std::uint32_t(order.size())};
        e.residues.push_back(std::move(r));
    }

    e.atoms = AtomColumns::gather(done_atoms, order);
    std::vector<std::uint32_t> out_keys(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) out_keys[k] = keys[order[k]];
    e.chain_id = std::move(chain_id);
    e.id = id;
    link_residues(e, out_keys);
    return e;
}

ProteinEntity build_protein_in_order(EntityId id, AtomColumns atoms, std::vector<Residue> residues,
                                     std::string chain_id) {
    name_terminal_oxygens(atoms.size(), [&](std::uint32_t i) -> AtomName& { return atoms.names[i]; }, residues);
    bool in_order = ranges_tile(residues, atoms.size());
    const std::vector<std::uint32_t> keys = trimmed_name_keys(atoms.names);
    Slots slots;
    for (std::size_t k = 0; in_order && k < residues.size(); ++k) {
        util::poll(64);
        slots.sort(keys, atoms.elements, residues[k].atom_range);
        in_order = slots.complete() && sorted_in_place(slots, residues[k].atom_range);
    }
    // Naming the terminal oxygens again changes nothing.
    if (!in_order) return build_protein(id, atoms.to_atoms(), std::move(residues), std::move(chain_id), Completion::Raw);
    // Raw completion, the sort and the copy would give back these atoms and residues.
    ProteinEntity e;
    e.atoms = std::move(atoms);
    e.residues = std::move(residues);
    e.chain_id = std::move(chain_id);
    e.id = id;
    link_residues(e, keys);
    return e;
}

std::optional<Vec3> find_atom_by_name(const AtomColumns& atoms, std::uint32_t start, std::uint32_t end,
                                      std::string_view name) {
    TAVIK_REQUIRE(start <= end && end <= atoms.size(), "atom range outside the atom columns");
    for (std::uint32_t i = start; i < end; ++i)
        if (unicode::trim_utf8_or(atoms.names[i].view(), "") == name) return atoms.positions[i];
    return std::nullopt;
}

std::optional<ResidueBackbone> extract_backbone_from_residue(const AtomColumns& atoms, const Residue& residue) {
    const auto [s, t] = residue.atom_range;
    auto n = find_atom_by_name(atoms, s, t, "N");
    auto ca = find_atom_by_name(atoms, s, t, "CA");
    auto c = find_atom_by_name(atoms, s, t, "C");
    auto o = find_atom_by_name(atoms, s, t, "O");
    if (!o) o = find_atom_by_name(atoms, s, t, "OXT");
    if (!n || !ca || !c || !o) return std::nullopt;
    return ResidueBackbone{*n, *ca, *c, *o};
}

ProteinEntity ProteinEntity::complete(Completion level) const {
    return build_protein(id, atoms.to_atoms(), residues, chain_id, level);
}

std::vector<ResidueBackbone> ProteinEntity::to_backbone() const {
    std::vector<ResidueBackbone> out;
    out.reserve(residues.size());
    for (const Residue& r : residues)
        if (auto bb = extract_backbone_from_residue(atoms, r)) out.push_back(*bb);
    return out;
}

std::vector<std::optional<ResidueBackbone>> ProteinEntity::backbone_per_residue() const {
    std::vector<std::optional<ResidueBackbone>> out;
    out.reserve(residues.size());
    for (const Residue& r : residues) out.push_back(extract_backbone_from_residue(atoms, r));
    return out;
}

std::vector<std::pair<std::optional<float>, std::optional<float>>> ProteinEntity::phi_psi() const {
    const std::size_t n = residues.size();
    auto bb = backbone_per_residue();
    // Breaks may come from outside construction (edits keep them), so they
    // are marked rather than assumed sorted; indices past the end never match.
    std::vector<bool> broken(n, false);
    for (auto b : breaks)
        if (b < n) broken[b] = true;
    std::vector<std::pair<std::optional<float>, std::optional<float>>> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (i >= 1 && !broken[i] && bb[i - 1] && bb[i])
            out[i].first = dihedral(bb[i - 1]->c, bb[i]->n, bb[i]->ca, bb[i]->c);
        if (i + 1 < n && !broken[i + 1] && bb[i] && bb[i + 1])
            out[i].second = dihedral(bb[i]->n, bb[i]->ca, bb[i]->c, bb[i + 1]->n);
    }
    return out;
}

}  // namespace tavik::entity::molecule
