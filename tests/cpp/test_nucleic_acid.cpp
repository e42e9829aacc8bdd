// Nucleic-acid construction: the P rule, canonical names per entity type,
// P-P breaks, per-base bonds and O3'-P links.
#include <gtest/gtest.h>

#include "entity/molecule/entity.hpp"
#include "entity/molecule/nucleic_acid.hpp"
#include "polymer_builders.hpp"

using namespace tavik;
using namespace tavik::entity::molecule;
using namespace polymer_test;

namespace {

// Sugar-phosphate backbone of residue i, P at (6.5 i, 0, 0), given in an
// order other than the canonical one.
std::vector<Atom> sugar(int i, bool with_p, std::vector<Atom> extra = {}) {
    // The 6.5 A step keeps neighbours within the 8 A break limit, while residues two apart are 13
    // A from each other and beyond it. The tests use both distances.
    float x = 6.5f * float(i);
    std::vector<Atom> v = {atom("C4'", {x + 2, 1, 0}), atom("O5'", {x + 1, 0.5f, 0}), atom("O3'", {x + 4, 1, 0}),
                           atom("C5'", {x + 1.5f, 1, 0}), atom("C3'", {x + 3, 1, 0})};
    // P goes in third rather than first, so the builder has to move it to the front for the
    // expected order to hold.
    if (with_p) v.insert(v.begin() + 2, atom("P", {x, 0, 0}));
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

// The chain is taken by value, so a test can build the same ChainBuilder again with another type
// or level. The id 5 is the one handed to bond_rows, and chain "B" is the one named in the
// expected log messages.
NAEntity build(ChainBuilder c, MoleculeType t = MoleculeType::DNA, Completion level = Completion::Raw) {
    return build_na(5, t, std::move(c.atoms), std::move(c.residues), "B", level);
}

std::vector<std::string> residue_names(const NAEntity& e, std::size_t r) {
    return names_of(e.atoms, e.residues[r].atom_range.start, e.residues[r].atom_range.end);
}

// Direction counts: a bond stored as (8, 6) is not found as (6, 8). The expectations therefore
// also fix which atom comes first in a bond.
bool has_bond(const NAEntity& e, std::uint32_t a, std::uint32_t b) {
    for (const auto& bd : e.bonds)
        if (bd.atom_a.index == a && bd.atom_b.index == b) return true;
    return false;
}

const std::string kDropText =
    "missing backbone atoms (need O5', C5', C4', C3', O3'; P required except at the 5' terminus)";

}  // namespace

TEST(BuildNA, FirstResidueMayLackPhosphorus) {
    ChainBuilder c;
    c.add("DA", sugar(0, false));
    c.add("DC", sugar(1, true));
    auto e = build(c);
    // Residue 0 is kept with only five atoms, at 0 to 4. Its O3' is therefore atom 4 and the P of
    // the next residue is atom 5, which are the ends of the link checked below.
    ASSERT_EQ(e.residues.size(), 2u);
    EXPECT_EQ(residue_names(e, 0), (std::vector<std::string>{"O5' ", "C5' ", "C4' ", "C3' ", "O3' "}));
    EXPECT_EQ(residue_names(e, 1), (std::vector<std::string>{"P   ", "O5' ", "C5' ", "C4' ", "C3' ", "O3' "}));
    // Never a break after a residue without P, however far; its fifth atom (O3') links on.
    EXPECT_TRUE(e.breaks.empty());
    ASSERT_FALSE(e.bonds.empty());
    EXPECT_EQ(e.bonds.back().atom_a.index, 4u);
    EXPECT_EQ(e.bonds.back().atom_b.index, 5u);
}

TEST(BuildNA, LaterResidueWithoutPhosphorusIsDropped) {
    ChainBuilder c;
    c.add("DA", sugar(0, true));
    c.add("DG", sugar(1, false));
    c.add("DT", sugar(2, true));
    // A number unlike the residue's position shows that the warning reports label_seq and not an
    // index.
    c.residues[1].label_seq = 17;
    // The capture has to exist before the build, since the warning is logged while building.
    LogCapture log;
    auto e = build(c);
    ASSERT_EQ(e.residues.size(), 2u);
    // 6 + 5 + 6 atoms: dropping a residue removes its record but not its atoms, so the last
    // residue still starts at 11.
    EXPECT_EQ(e.atoms.size(), 17u);
    EXPECT_EQ(e.residues[0].atom_range, (AtomRange{0, 6}));
    EXPECT_EQ(e.residues[1].atom_range, (AtomRange{11, 17}));
    // The dropped residue's atoms stay in input order, uncovered.
    EXPECT_EQ(names_of(e.atoms, 6, 11), (std::vector<std::string>{"C4' ", "O5' ", "O3' ", "C5' ", "C3' "}));
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, log::Level::Warn);
    EXPECT_EQ(log.records[0].target, "tavik::entity::molecule::nucleic_acid");
    EXPECT_EQ(log.records[0].message, "NAEntity chain 'B': dropping residue 17 (name DG); " + kDropText);
    // P to P is 13 A: a break, so no O3'-P link.
    EXPECT_EQ(e.breaks, std::vector<std::uint32_t>{1});
}

// The exemption from P belongs to the first residue of the input, not to the first one kept. DA
// falls for lack of backbone atoms, and DC, now leading, is still refused without P. The 1 + 5
// uncovered atoms put the surviving DG at 6..12.
TEST(BuildNA, WhenTheFirstIsDroppedTheNextStillNeedsP) {
    ChainBuilder c;
    c.add("DA", {atom("O5'", {0, 0, 0})});
    c.add("DC", sugar(1, false));
    c.add("DG", sugar(2, true));
    LogCapture log;
    auto e = build(c);
    ASSERT_EQ(e.residues.size(), 1u);
    EXPECT_EQ(e.residues[0].label_seq, 3);
    EXPECT_EQ(e.residues[0].atom_range, (AtomRange{6, 12}));
    EXPECT_EQ(e.atoms.size(), 12u);
    ASSERT_EQ(log.records.size(), 2u);
    EXPECT_EQ(log.records[1].message, "NAEntity chain 'B': dropping residue 2 (name DC); " + kDropText);
}

TEST(BuildNA, BreakIsStrictlyBeyondEightAngstrom) {
    struct Case { float gap; bool is_break; };
    const Case cases[] = {{8.0f, false}, {8.01f, true}, {6.0f, false}};
    for (const auto& cs : cases) {
        ChainBuilder c;
        c.add("DA", sugar(0, true));
        auto next = sugar(1, true);
        // Moves the whole residue so that its P lies exactly gap from the first P: for a gap of
        // 8.0 the shift is 1.5, taking x from 6.5 to 8.0.
        for (auto& a : next) a.position += Vec3(cs.gap - 6.5f, 0, 0);
        c.add("DA", next);
        auto e = build(c);
        EXPECT_EQ(e.breaks, cs.is_break ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{}) << cs.gap;
        // O3' of the first (its sixth atom) to P of the second.
        EXPECT_EQ(has_bond(e, 5, 6), !cs.is_break) << cs.gap;
    }
}

TEST(BuildNA, CanonicalNamesFollowTheEntityType) {
    struct Case { std::string_view in; MoleculeType type; std::string_view out; };
    // The same input name ends up differently by type: DA stays DA in DNA and becomes A in RNA. U
    // and DU turn into DT in DNA, and T into U in RNA. Lower case is accepted, while PSU and DI
    // keep their names.
    const Case cases[] = {
        {"DA", MoleculeType::DNA, "DA "},  {"ADE", MoleculeType::DNA, "DA "}, {"RAD", MoleculeType::DNA, "DA "},
        {"A", MoleculeType::DNA, "DA "},   {"U", MoleculeType::DNA, "DT "},   {"DU", MoleculeType::DNA, "DT "},
        {"thy", MoleculeType::DNA, "DT "}, {"T", MoleculeType::RNA, "U  "},   {"DA", MoleculeType::RNA, "A  "},
        {"GUA", MoleculeType::RNA, "G  "}, {"PSU", MoleculeType::RNA, "PSU"}, {"DI", MoleculeType::DNA, "DI "},
    };
    for (const auto& cs : cases) {
        ChainBuilder c;
        c.add(cs.in, sugar(0, true));
        auto e = build(c, cs.type);
        ASSERT_EQ(e.residues.size(), 1u);
        EXPECT_EQ(e.residues[0].name.view(), cs.out) << cs.in;
        EXPECT_EQ(e.molecule_type, cs.type);
    }
}

TEST(BuildNA, UracilInDnaTakesTheThymineTable) {
    ChainBuilder c;
    // Atoms outside the backbone follow it in input order, so after the six backbone atoms C5 is
    // 6, C7 is 7, C4 is 8 and O4 is 9.
    c.add("U", sugar(0, true, {atom("C5", {1, 5, 0}), atom("C7", {1, 6, 0}), atom("C4", {2, 5, 0}),
                               atom("O4", {2, 6, 0})}));
    auto dna = build(c, MoleculeType::DNA);
    // P O5' C5' C4' C3' O3' C5 C7 C4 O4
    EXPECT_EQ(dna.residues[0].name.view(), "DT ");
    EXPECT_TRUE(has_bond(dna, 6, 7));  // C5-C7, thymine only
    EXPECT_TRUE(has_bond(dna, 8, 9));  // C4-O4
    EXPECT_TRUE(has_bond(dna, 8, 6));  // C4-C5
    // The same atoms built as RNA lose the C5-C7 bond but keep C4-O4, so the bond table follows
    // the canonical name and not the atoms present.
    auto rna = build(c, MoleculeType::RNA);
    EXPECT_FALSE(has_bond(rna, 6, 7));
    EXPECT_TRUE(has_bond(rna, 8, 9));
}

TEST(BuildNA, TableBondsInOrderThenPhosphateOxygens) {
    ChainBuilder c;
    c.add("DA", {atom("OP3", {-1, -1, 0}), atom("OP2", {-1, 1, 0}), atom("O5'", {1, 0.5f, 0}), atom("P", {0, 0, 0}),
                 atom("C5'", {1.5f, 1, 0}), atom("C4'", {2, 1, 0}), atom("O4'", {2, 2, 0}), atom("C3'", {3, 1, 0}),
                 atom("O3'", {4, 1, 0}), atom("C2'", {3, 2, 0}), atom("C1'", {2.5f, 3, 0}), atom("N9", {2.5f, 4, 0}),
                 atom("OP1", {0, -1, 0})});
    auto e = build(c);
    EXPECT_EQ(residue_names(e, 0), (std::vector<std::string>{"P   ", "O5' ", "C5' ", "C4' ", "C3' ", "O3' ", "OP3 ",
                                                             "OP2 ", "O4' ", "C2' ", "C1' ", "N9  ", "OP1 "}));
    // Indices are those after reordering: OP3 is 6, OP2 7, O4' 8, C2' 9, C1' 10, N9 11 and OP1 12.
    // The row {8, 10} is thus O4'-C1' and {10, 9} is C1'-C2'. The phosphate oxygens come out as
    // OP1, OP2, OP3 although the input lists OP3 first and OP1 last. A table bond with an absent
    // atom is skipped without a gap.
    const std::vector<BondRow> want = {
        {0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}, {4, 5, 0}, {3, 8, 0}, {8, 10, 0}, {10, 9, 0}, {9, 4, 0},
        {10, 11, 0},  // C1'-N9; C2'-O2' finds no O2'
        {0, 12, 0}, {0, 7, 0}, {0, 6, 0},  // P-OP1, P-OP2, P-OP3
    };
    EXPECT_EQ(bond_rows(e.bonds, 5), want);
}

TEST(BuildNA, NoPhosphateBondsWithoutLeadingP) {
    ChainBuilder c;
    // OP1 becomes atom 5 and stays unbonded: with no P in the residue there is nothing to attach
    // it to.
    c.add("DA", sugar(0, false, {atom("OP1", {0, -1, 0})}));
    auto e = build(c);
    EXPECT_EQ(bond_rows(e.bonds, 5), (std::vector<BondRow>{{0, 1, 0}, {1, 2, 0}, {2, 3, 0}, {3, 4, 0}}));
}

TEST(BuildNA, ModifiedNucleotideKeepsNameGetsOnlyLinks) {
    ChainBuilder c;
    c.add("U", sugar(0, true));
    c.add("PSU", sugar(1, true, {atom("C5", {8, 5, 0}), atom("OP1", {6.5f, -1, 0})}));
    c.add("U", sugar(2, true));
    auto e = build(c, MoleculeType::RNA);
    ASSERT_EQ(e.residues.size(), 3u);
    EXPECT_EQ(e.residues[1].name.view(), "PSU");
    EXPECT_EQ(residue_names(e, 1),
              (std::vector<std::string>{"P   ", "O5' ", "C5' ", "C4' ", "C3' ", "O3' ", "C5  ", "OP1 "}));
    // PSU holds atoms 6 to 13, its six backbone atoms plus C5 and OP1. A bond with both ends in
    // that range would be its own; the links cross the range with one end only, 5-6 on the way in
    // and 11-14 on the way out.
    for (const auto& b : e.bonds) {
        bool a_in = b.atom_a.index >= 6 && b.atom_a.index < 14;
        bool b_in = b.atom_b.index >= 6 && b.atom_b.index < 14;
        if (a_in && b_in) ADD_FAILURE() << "PSU has a bond of its own: " << b.atom_a.index << "-" << b.atom_b.index;
    }
    EXPECT_TRUE(has_bond(e, 5, 6));    // U O3' -> PSU P
    EXPECT_TRUE(has_bond(e, 11, 14));  // PSU O3' -> U P
}

TEST(BuildNA, HydrogensKeptAtRawAfterHeavyAtomsDroppedAtHeavy) {
    ChainBuilder c;
    // PSU has no template, so completion leaves it alone at every level.
    c.add("PSU", sugar(0, true, {atom("H5'", {1, 2, 2}), atom("HX", {1, 2, 3}, Element::O), atom("C1'", {2, 3, 0}),
                                 atom("", {1, 2, 4}, Element::H)}));
    // An atom counts as hydrogen by name or by element: HX is one despite its element O, and the
    // unnamed atom is one through its element H. C1' comes after H5' and HX in the input but moves
    // ahead of them, and the hydrogens keep their own order.
    auto raw = build(c, MoleculeType::RNA, Completion::Raw);
    EXPECT_EQ(residue_names(raw, 0), (std::vector<std::string>{"P   ", "O5' ", "C5' ", "C4' ", "C3' ", "O3' ",
                                                               "C1' ", "H5' ", "HX  ", "    "}));
    auto heavy = build(c, MoleculeType::RNA, Completion::Heavy);
    EXPECT_EQ(residue_names(heavy, 0),
              (std::vector<std::string>{"P   ", "O5' ", "C5' ", "C4' ", "C3' ", "O3' ", "C1' "}));
    // The six backbone atoms and C1'; the three hydrogens are gone.
    EXPECT_EQ(heavy.atoms.size(), 7u);
}

TEST(BuildNA, DuplicateSlotNameIsAHeavyAtomAndBondsThroughTheLast) {
    ChainBuilder c;
    c.add("DA", sugar(0, true, {atom("C4'", {9, 9, 9})}));
    auto e = build(c);
    EXPECT_EQ(residue_names(e, 0),
              (std::vector<std::string>{"P   ", "O5' ", "C5' ", "C4' ", "C3' ", "O3' ", "C4' "}));
    // The first C4' fills the backbone slot, and the later one stays behind as atom 6 with the
    // other heavy atoms. Bonds look the name up and get the last holder, so C5'-C4' is {2, 6} and
    // C4'-C3' is {6, 4}, and atom 3 has no bond.
    EXPECT_EQ(e.atoms.positions[3], Vec3(2, 1, 0));
    EXPECT_EQ(bond_rows(e.bonds, 5),
              (std::vector<BondRow>{{0, 1, 0}, {1, 2, 0}, {2, 6, 0}, {6, 4, 0}, {4, 5, 0}}));
}

TEST(BuildNA, EmptyInputAndCompleteRoundTrip) {
    auto empty = build_na(1, MoleculeType::RNA, {}, {}, "", Completion::Heavy);
    EXPECT_TRUE(empty.atoms.empty() && empty.residues.empty() && empty.breaks.empty() && empty.bonds.empty());

    ChainBuilder c;
    c.add("DA", sugar(0, true));
    c.add("DC", {atom("P", {6.5f, 0, 0})});  // dropped, atoms uncovered
    c.add("DG", sugar(2, true));
    auto e = build(c);
    ASSERT_EQ(e.atoms.size(), 13u);
    MoleculeEntity m(e);
    // Completing at Raw leaves out the atoms that no residue covers. The single P of the dropped
    // DC sat at index 6, so the DG moves from 7..13 to 6..12. Breaks and the bond count are
    // unaffected.
    auto r = m.complete(Completion::Raw);
    const NAEntity* na = r.as_na();
    ASSERT_TRUE(na);
    EXPECT_EQ(na->atoms.size(), 12u);
    EXPECT_EQ(na->molecule_type, MoleculeType::DNA);
    EXPECT_EQ(na->residues[1].atom_range, (AtomRange{6, 12}));
    EXPECT_EQ(na->breaks, e.breaks);
    EXPECT_EQ(na->bonds.size(), e.bonds.size());
}

TEST(BuildNACompleted, HeavyRepairsBackboneButNotTheFirstPhosphate) {
    const auto& da = chemistry::dna_template(chemistry::Nucleotide::A);
    const Vec3 step{0.0f, 0.0f, 6.0f};
    ChainBuilder c;
    // The last argument lists template atoms to leave out. The first residue lacks its phosphate
    // and N6; the second keeps P but lacks O3', which the backbone rule requires.
    c.add("DA", template_heavy_atoms(da, {}, {"OP3", "P", "OP1", "OP2", "N6"}));
    c.add("DA", template_heavy_atoms(da, step, {"OP3", "OP1", "OP2", "O3'"}));
    {
        LogCapture log;
        EXPECT_EQ(build(c, MoleculeType::DNA, Completion::Raw).residues.size(), 1u);  // second lacks O3'
        EXPECT_EQ(log.records.size(), 1u);
    }
    auto e = build(c, MoleculeType::DNA, Completion::Heavy);
    // Heavy places the missing O3' before the backbone rule decides, so the residue that Raw drops
    // is kept here.
    ASSERT_EQ(e.residues.size(), 2u);
    // First without P: N6 is placed, P, OP1 and OP2 are not (OP3 never is).
    EXPECT_EQ(residue_names(e, 0), (std::vector<std::string>{"O5' ", "C5' ", "C4' ", "C3' ", "O3' ", "O4' ", "C2' ",
                                                             "C1' ", "N9  ", "C8  ", "N7  ", "C5  ", "C6  ", "N1  ",
                                                             "C2  ", "N3  ", "C4  ", "N6  "}));
    // A placed backbone atom takes its canonical slot, so O3' is sixth, while the placed OP1 and
    // OP2 go to the end, at offsets 19 and 20.
    EXPECT_EQ(residue_names(e, 1), (std::vector<std::string>{"P   ", "O5' ", "C5' ", "C4' ", "C3' ", "O3' ", "O4' ",
                                                             "C2' ", "C1' ", "N9  ", "C8  ", "N7  ", "C5  ", "C6  ",
                                                             "N6  ", "N1  ", "C2  ", "N3  ", "C4  ", "OP1 ", "OP2 "}));
    const std::uint32_t s1 = e.residues[1].atom_range.start;
    // Placed atoms are marked as not observed, while the C3' just before it came with the input
    // and stays observed.
    EXPECT_FALSE(e.atoms.observed[s1 + 5]);  // the placed O3'
    EXPECT_TRUE(e.atoms.observed[s1 + 4]);
    EXPECT_TRUE(e.breaks.empty());
    // 20 table bonds without P and O2', 21 with P, two P-OP bonds, one link.
    EXPECT_EQ(e.bonds.size(), 44u);
    EXPECT_TRUE(has_bond(e, s1, s1 + 19));
    EXPECT_TRUE(has_bond(e, s1, s1 + 20));
    EXPECT_TRUE(has_bond(e, 4, s1));
    EXPECT_TRUE(has_bond(e, 12, 17));  // C6-N6 of the placed N6
}
