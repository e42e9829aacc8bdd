// The in-order polymer builders give what build_protein and build_na give at
// Raw, both on rows already in canonical order (the rows of built entities)
// and on rows that are not: shuffled, renamed, lacking backbone atoms.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "adapters/cif/read.hpp"
#include "adapters/pdb/parse.hpp"
#include "adapters/table.hpp"
#include "entity/molecule/nucleic_acid.hpp"
#include "entity/molecule/protein.hpp"
#include "test_data.hpp"

using namespace tavik;
using namespace tavik::entity::molecule;

using tavik::test::read_fixture;

namespace {

// The suffix picks the parser: names ending in ".pdb" go to the PDB reader and the rest to the
// mmCIF reader. A parse failure is recorded without stopping the test and gives an empty vector,
// so the callers' loops then do nothing but the test still fails.
std::vector<MoleculeEntity> read(const std::string& name, Completion level) {
    const std::string text = read_fixture(name);
    auto es = name.ends_with(".pdb") ? adapters::pdb::parse::parse_pdb_to_entities(text, level)
                                     : adapters::cif::read::read_mmcif(text, level);
    EXPECT_TRUE(es.has_value()) << name;
    return es ? std::move(*es) : std::vector<MoleculeEntity>{};
}

// A polymer's rows as the flat order gives them: atoms and residues whose ranges tile.
struct Rows {
    std::vector<Atom> atoms;
    std::vector<Residue> residues;
};

// Renumbers the atoms as it copies them. Atoms that no residue covers are left out, so residue
// ranges 0..6 and 11..17 come out as 0..6 and 6..12. Only the name, label_seq and range of a
// residue are carried over; its other fields keep their defaults. The entity must have residues,
// because the pointer is dereferenced unchecked; both callers test it first.
Rows rows_of(const MoleculeEntity& e) {
    Rows rows;
    for (const Residue& r : *e.residues()) {
        Residue copy;
        copy.name = r.name;
        copy.label_seq = r.label_seq;
        // The end is a placeholder until the atoms have been appended. Start and end are both read
        // from the size of the output, which is what makes the ranges tile.
        copy.atom_range = {std::uint32_t(rows.atoms.size()), 0};
        for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end; ++i) rows.atoms.push_back(e.atoms().atom(i));
        copy.atom_range.end = std::uint32_t(rows.atoms.size());
        rows.residues.push_back(copy);
    }
    return rows;
}

// Builds the same rows twice and compares the whole entities. Both builders get the same id and
// chain, so a difference can only come from how they treat the rows. Any kind other than Protein
// is built as a nucleic acid, and type matters only there.
void expect_same_build(const Rows& rows, EntityKind kind, MoleculeType type, const std::string& what) {
    if (kind == EntityKind::Protein) {
        auto general = build_protein(7, rows.atoms, rows.residues, "A", Completion::Raw);
        auto fast = build_protein_in_order(7, AtomColumns::from_atoms(rows.atoms), rows.residues, "A");
        EXPECT_TRUE(fast == general) << what;
    } else {
        auto general = build_na(7, type, rows.atoms, rows.residues, "A", Completion::Raw);
        auto fast = build_na_in_order(7, type, AtomColumns::from_atoms(rows.atoms), rows.residues, "A");
        EXPECT_TRUE(fast == general) << what;
    }
}

const char* const kFiles[] = {"1crn.pdb", "1ubq.pdb", "1dix.pdb", "3o5r.pdb", "1bna.pdb", "1bna.cif", "4i39.cif"};

}  // namespace

// The rows are rebuilt at Raw whatever level the file was read at, so the Heavy and AllAtom passes
// feed the builders the atom sets that completion leaves behind. Entities without residues are
// skipped.
TEST(InOrderBuilders, RowsOfBuiltEntitiesGiveTheGeneralResult) {
    for (const char* file : kFiles)
        for (Completion level : {Completion::Raw, Completion::Heavy, Completion::AllAtom})
            for (const MoleculeEntity& e : read(file, level))
                if (e.residues())
                    expect_same_build(rows_of(e), e.kind(), e.molecule_type(), std::string(file) + " " +
                                                                                   std::to_string(e.id()));
}

TEST(InOrderBuilders, DisorderedRowsGiveTheGeneralResult) {
    // One change to one residue at a time, over real chains.
    std::mt19937 rng(20240611);
    // n must not be zero, since it is the divisor. This is why entities with an empty residue list
    // are skipped below, and why each residue of the base rows needs at least one atom.
    auto pick = [&rng](std::size_t n) { return std::size_t(rng() % n); };
    // Mixes terminal oxygens, backbone names of both polymer kinds, hydrogens and an empty name.
    // Depending on the atom hit, a rename can remove a required atom, duplicate one, or change
    // what kind of atom the name suggests.
    const char* renames[] = {"OT1", "OT2", "OXT", "O", "N", "CA", "P", "O5'", "H", "HA", "", "C", "O1", "OC2"};
    for (const char* file : {"1ubq.pdb", "1bna.pdb", "4i39.cif"}) {
        for (const MoleculeEntity& e : read(file, Completion::AllAtom)) {
            if (!e.residues() || e.residues()->empty()) continue;
            const Rows base = rows_of(e);
            for (int trial = 0; trial < 300; ++trial) {
                // Each trial starts from a fresh copy, so changes never pile up and a failing
                // trial number points at one change.
                Rows rows = base;
                Residue& r = rows.residues[pick(rows.residues.size())];
                const std::uint32_t s = r.atom_range.start, n = r.atom_range.size();
                Atom& a = rows.atoms[s + pick(n)];
                // 300 trials over six cases give each kind of change 50 times per entity.
                switch (trial % 6) {
                    case 0:  // atoms of the residue in another order
                        std::shuffle(rows.atoms.begin() + s, rows.atoms.begin() + s + n, rng);
                        break;
                    case 1: a.name = AtomName::pad(renames[pick(std::size(renames))]); break;
                    // The two picks may hit the same atom; the rows then stay as they were, which
                    // is still a valid comparison.
                    case 2: std::swap(rows.atoms[s + pick(n)], rows.atoms[s + pick(n)]); break;
                    // Only the element changes, so name and element can now disagree, as in a CA
                    // marked as hydrogen.
                    case 3: a.element = Element::H; break;
                    // raw keeps the four bytes as given, so the blank inside the name survives and
                    // the name is not that of a CA.
                    case 4: a.name = AtomName::raw(" C A"); break;
                    // The new name ignores the entity kind, so a protein residue may become DA and
                    // a nucleotide UNK.
                    case 5: r.name = ResName::pad(pick(2) ? "UNK" : "DA"); break;
                }
                expect_same_build(rows, e.kind(), e.molecule_type(), std::string(file) + " trial " +
                                                                         std::to_string(trial));
            }
        }
    }
}

TEST(InOrderBuilders, FlatTableRoundTripMatchesTheGeneralBuilders) {
    // into_entities takes the in-order builders; the general ones on the same runs agree.
    for (const char* file : kFiles) {
        auto read_entities = read(file, Completion::Heavy);
        std::vector<MoleculeEntity> copy = read_entities;
        const auto table = adapters::AtomTable::from_entities(std::span<const MoleculeEntity>(copy));
        const auto fast = adapters::AtomTable::into_entities(table);
        std::size_t start = 0;
        for (const MoleculeEntity& f : fast) {
            // The rows of one entity are a run of equal entity_id. This walk pairs the runs with
            // the entities by position, so it relies on into_entities giving them back in table
            // order.
            std::size_t end = start;
            while (end < table.size() && table.entity_id[end] == table.entity_id[start]) ++end;
            if (f.residues()) {
                auto [atoms, residues] = table.atoms_and_residues(start, end);
                const auto type = MoleculeType(table.mol_type[start]);
                if (f.kind() == EntityKind::Protein)
                    EXPECT_TRUE(*f.as_protein() ==
                                build_protein(f.id(), atoms, residues, f.chain_id(), Completion::Raw))
                        << file;
                else
                    EXPECT_TRUE(*f.as_na() == build_na(f.id(), type, atoms, residues, f.chain_id(), Completion::Raw))
                        << file;
            }
            // Moves on for entities without residues too; otherwise the next polymer would be
            // compared with the wrong run.
            start = end;
        }
        // Falls short if into_entities gave fewer entities than the table has runs.
        EXPECT_EQ(start, table.size());
    }
}
