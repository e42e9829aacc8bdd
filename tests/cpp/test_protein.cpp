// Protein construction: backbone test, canonical order, dropped residues,
// breaks, bonds, and the two different name trims.
#include <gtest/gtest.h>

#include "entity/molecule/protein.hpp"
#include "util/fault.hpp"
#include "polymer_builders.hpp"

using namespace tavik;
using namespace tavik::entity::molecule;
using namespace polymer_test;

namespace {

// Residue i of a straight chain: C(i) to N(i+1) is about 1.49 A.
std::vector<Atom> backbone(int i, std::vector<Atom> extra = {}) {
    // C(i) lies at (x + 2.4, 0.5) and the next N at (x + 3.8, 0), so the gap is sqrt(1.4² + 0.5²),
    // below the 2 A limit for a break. Leaving out a residue makes the gap 3.8 A longer in x and
    // so forces one. Extra atoms follow O in the input.
    float x = 3.8f * float(i);
    std::vector<Atom> v = {atom("N", {x, 0.0f, 0.0f}), atom("CA", {x + 1.0f, 1.0f, 0.0f}),
                           atom("C", {x + 2.4f, 0.5f, 0.0f}), atom("O", {x + 2.6f, -0.7f, 0.0f})};
    v.insert(v.end(), extra.begin(), extra.end());
    return v;
}

// Takes the chain by value and moves from that copy, so a test can build the same chain again at
// another level. The default id 7 is the one the tests pass to bond_rows.
ProteinEntity build(ChainBuilder c, Completion level = Completion::Raw, EntityId id = 7) {
    return build_protein(id, std::move(c.atoms), std::move(c.residues), "A", level);
}

// Names come back with their padding, four characters each, so the expected lists must spell out
// the blanks.
std::vector<std::string> residue_names(const ProteinEntity& e, std::size_t r) {
    return names_of(e.atoms, e.residues[r].atom_range.start, e.residues[r].atom_range.end);
}

}  // namespace

TEST(TrimmedAtomName, TrimsSpacesAndNulsOnly) {
    struct Case { std::string_view raw; std::string_view trimmed; };
    // Names that contain NUL need an explicit length, because a view made from a plain literal
    // stops at the first NUL.
    const Case cases[] = {
        {" CA ", "CA"}, {std::string_view("\0\0\0\0", 4), ""}, {"C A ", "C A"}, {"    ", ""},
        {std::string_view("\0N\0 ", 4), "N"}, {"\tO  ", "\tO"}, {"O5' ", "O5'"},
    };
    // raw() receives only a pointer, so each name in the table has to supply the full four bytes.
    for (const auto& c : cases) EXPECT_EQ(trimmed_atom_name(AtomName::raw(c.raw.data())), c.trimmed) << c.raw;
}

TEST(FindAtomByName, TrimsUnicodeWhiteSpaceOnValidText) {
    // The backbone lookup reads UTF-8 and trims white space: a tab is trimmed,
    // a NUL is not, and invalid bytes read as the empty name.
    AtomColumns cols = AtomColumns::from_atoms({
        atom("\tCA\t", {1, 0, 0}), atom(std::string_view("\0N\0\0", 4), {2, 0, 0}), atom("\xff" "C  ", {3, 0, 0}, Element::C),
        atom(" O  ", {4, 0, 0}), atom("O", {5, 0, 0}),
    });
    EXPECT_EQ(find_atom_by_name(cols, 0, 5, "CA"), Vec3(1, 0, 0));
    // The bytes around this N are NULs, which are not white space, so the name does not match
    // here, although trimmed_atom_name would reduce it to N.
    EXPECT_FALSE(find_atom_by_name(cols, 0, 5, "N"));
    // The 0xFF byte makes the whole name invalid, so it reads as empty. Neither the C that follows
    // it nor the carbon element given to the atom makes it match.
    EXPECT_FALSE(find_atom_by_name(cols, 0, 5, "C"));
    EXPECT_EQ(find_atom_by_name(cols, 0, 5, "O"), Vec3(4, 0, 0));  // the first match
    EXPECT_EQ(find_atom_by_name(cols, 4, 5, "O"), Vec3(5, 0, 0));
    // An empty range is allowed and finds nothing.
    EXPECT_FALSE(find_atom_by_name(cols, 1, 1, "O"));
    // The end, 6, is past the five atoms. The fault is raised although an O lies inside the valid
    // part, so the range counts before any match does.
    EXPECT_THROW(find_atom_by_name(cols, 0, 6, "O"), InternalFault);
}

TEST(BuildProtein, ConstructionTrimsNulsButNotTabs) {
    ChainBuilder c;
    c.add("GLY", {atom(std::string_view("\0N\0\0", 4), {0, 0, 0}), atom("CA", {1, 1, 0}), atom("C", {2.4f, 0.5f, 0}),
                  atom("\tO", {2.6f, -0.7f, 0})});
    c.add("GLY", {atom(std::string_view("\0N\0\0", 4), {3.8f, 0, 0}), atom("CA", {4.8f, 1, 0}),
                  atom("C", {6.2f, 0.5f, 0}), atom(std::string_view("O\0\0\0", 4), {6.4f, -0.7f, 0})});
    LogCapture log;
    auto e = build(c);
    // Construction uses the trim that keeps tabs, so the first residue has no oxygen and fails the
    // backbone test. The second passes because NUL padding is removed from its N and O.
    ASSERT_EQ(e.residues.size(), 1u);  // the first has "\tO", which is no O here
    EXPECT_EQ(e.residues[0].label_seq, 2);
    EXPECT_EQ(e.atoms.size(), 8u);
    // The dropped residue's four atoms stay in front, so the kept range starts at 4, not 0.
    EXPECT_EQ(e.residues[0].atom_range, (AtomRange{4, 8}));
    ASSERT_EQ(log.records.size(), 1u);
}

TEST(BuildProtein, OxtAloneTakesTheOxygenPlace) {
    ChainBuilder c;
    c.add("ALA", {atom("CB", {1, 2, 0}), atom("OXT", {2.6f, -0.7f, 0}), atom("C", {2.4f, 0.5f, 0}),
                  atom("CA", {1, 1, 0}), atom("N", {0, 0, 0})});
    auto e = build(c);
    ASSERT_EQ(e.residues.size(), 1u);
    // OXT moves into the fourth place, where O would stand, ahead of the side chain.
    EXPECT_EQ(residue_names(e, 0), (std::vector<std::string>{"N   ", "CA  ", "C   ", "OXT ", "CB  "}));
    // The third number of a row is 1 for the carbonyl bond and 0 for the others. Here that bond
    // runs from C to OXT.
    EXPECT_EQ(bond_rows(e.bonds, 7), (std::vector<BondRow>{{0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {1, 4, 0}}));
    auto bb = extract_backbone_from_residue(e.atoms, e.residues[0]);
    ASSERT_TRUE(bb);
    EXPECT_EQ(bb->o, Vec3(2.6f, -0.7f, 0));
}

TEST(BuildProtein, CanonicalOrderWithOxygenAndOxt) {
    ChainBuilder c;
    c.add("ALA", {atom("OXT", {3, -1, 0}), atom("H", {0, -1, 0}), atom("CB", {1, 2, 0}), atom("O", {2.6f, -0.7f, 0}),
                  atom("HA", {1, 1, 1}), atom("CA", {1, 1, 0}), atom("XX1", {5, 5, 5}), atom("N", {0, 0, 0}),
                  atom("C", {2.4f, 0.5f, 0}), atom("N", {9, 9, 9})});
    auto e = build(c);
    ASSERT_EQ(e.residues.size(), 1u);
    // A second N, and a name no table knows, are side-chain atoms in input order.
    EXPECT_EQ(residue_names(e, 0), (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "XX1 ",
                                                             "N   ", "OXT ", "H   ", "HA  "}));
    // The first N in the input becomes the backbone atom. The later one, at (9, 9, 9), lands at
    // index 6 among the side-chain atoms.
    EXPECT_EQ(e.atoms.positions[6], Vec3(9, 9, 9));
    // OXT beside O gets no bond.
    EXPECT_EQ(bond_rows(e.bonds, 7), (std::vector<BondRow>{{0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {1, 4, 0}}));
}

TEST(BuildProtein, ForceFieldTerminalOxygensBecomeOAndOxt) {
    // Residue atoms after N, CA, C (and CB for ALA), and the atoms the residue ends with.
    struct Case {
        const char* what;
        std::string_view res;
        std::vector<std::string_view> oxygens;
        std::vector<std::string> kept;  // names in canonical order; empty: the residue is dropped
    };
    // When a standard amino acid has no O, its first terminal oxygen becomes O, and a second
    // becomes OXT unless an OXT is already there. OT1 goes before OC1 and O1, and only one atom
    // per role is renamed, so leftovers keep their names and sort as side-chain atoms.
    const Case cases[] = {
        {"CHARMM", "ALA", {"OT1", "OT2"}, {"N   ", "CA  ", "C   ", "O   ", "CB  ", "OXT "}},
        {"GROMACS", "ALA", {"OC1", "OC2"}, {"N   ", "CA  ", "C   ", "O   ", "CB  ", "OXT "}},
        {"plain digits", "ALA", {"O2", "O1"}, {"N   ", "CA  ", "C   ", "O   ", "CB  ", "OXT "}},
        {"case-folded amino acid", "gly", {"OT1", "OT2"}, {"N   ", "CA  ", "C   ", "O   ", "OXT "}},
        {"OT1 is preferred to OC1 and O1", "GLY", {"O1", "OC1", "OT1", "OC2"},
         {"N   ", "CA  ", "C   ", "O   ", "O1  ", "OC1 ", "OXT "}},
        {"only the first of a name", "GLY", {"OT1", "OT1", "OT2", "OT2"},
         {"N   ", "CA  ", "C   ", "O   ", "OT1 ", "OT2 ", "OXT "}},
        {"an OXT stays; OT2 keeps its name", "GLY", {"OXT", "OT1", "OT2"},
         {"N   ", "CA  ", "C   ", "O   ", "OT2 ", "OXT "}},
        {"a second oxygen alone becomes OXT", "GLY", {"OT2"}, {"N   ", "CA  ", "C   ", "OXT "}},
        {"a residue with O keeps every name", "GLY", {"O", "OT1", "OT2"},
         {"N   ", "CA  ", "C   ", "O   ", "OT1 ", "OT2 "}},
        {"no amino acid: nothing renamed", "MSE", {"OT1", "OT2"}, {}},
        {"no amino acid: nothing renamed", "LIG", {"O1", "O2"}, {}},
    };
    for (const Case& c : cases) {
        std::vector<Atom> atoms = {atom("N", {0, 0, 0}), atom("CA", {1, 1, 0}), atom("C", {2.4f, 0.5f, 0})};
        if (c.res == "ALA") atoms.push_back(atom("CB", {1, 2, 0}));
        // Each oxygen gets a different y, so no two of them share a position.
        for (std::size_t i = 0; i < c.oxygens.size(); ++i) atoms.push_back(atom(c.oxygens[i], {3, float(i), 0}));
        ChainBuilder chain;
        chain.add(c.res, atoms);
        LogCapture log;
        auto e = build(chain);
        // Without the renaming there is no O or OXT, so the backbone test drops the residue. Its
        // atoms must still be at the end of the list under their input names.
        if (c.kept.empty()) {
            EXPECT_TRUE(e.residues.empty()) << c.what;
            for (std::size_t i = 0; i < c.oxygens.size(); ++i)
                EXPECT_EQ(e.atoms.names[atoms.size() - c.oxygens.size() + i], AtomName::pad(c.oxygens[i])) << c.what;
            continue;
        }
        ASSERT_EQ(e.residues.size(), 1u) << c.what;
        EXPECT_EQ(residue_names(e, 0), c.kept) << c.what;
    }
}

TEST(BuildProteinCompleted, ForceFieldTerminalOxygensGetNoThirdOxygen) {
    // GLY-ALA from crambin, the ALA ending in CHARMM's OT1/OT2.
    ChainBuilder c;
    c.add("GLY", {atom("N", {20.172f, 17.730f, 6.217f}), atom("CA", {21.452f, 16.969f, 6.513f}),
                  atom("C", {21.143f, 15.478f, 6.427f}), atom("O", {20.138f, 15.023f, 5.878f})});
    c.add("ALA", {atom("N", {22.055f, 14.701f, 7.032f}), atom("CA", {22.019f, 13.242f, 7.020f}),
                  atom("C", {21.944f, 12.628f, 8.396f}), atom("OT1", {21.869f, 11.387f, 8.435f}),
                  atom("OT2", {21.965f, 13.426f, 9.350f}), atom("CB", {23.246f, 12.697f, 6.275f})});
    // If completion ran before the renaming, it would find neither O nor OXT and place new oxygens
    // beside OT1 and OT2. The result must hold exactly the two input oxygens under their new
    // names.
    for (Completion level : {Completion::Heavy, Completion::AllAtom}) {
        auto e = build(c, level);
        ASSERT_EQ(e.residues.size(), 2u);
        std::vector<std::string> oxygens;
        for (const auto& n : residue_names(e, 1))
            if (n[0] == 'O') oxygens.push_back(n);
        EXPECT_EQ(oxygens, (std::vector<std::string>{"O   ", "OXT "}));
        // Offset 3 is the place of O, and it must hold the input position of OT1, which shows that
        // the atom was renamed and not placed anew.
        EXPECT_EQ(e.atoms.positions[e.residues[1].atom_range.start + 3], Vec3(21.869f, 11.387f, 8.435f));
    }
}

TEST(BuildProtein, HeavyDropsEveryHydrogenByElementOrName) {
    ChainBuilder c;
    // No template exists for UNK, so completion adds nothing at any level.
    c.add("UNK", backbone(0, {atom("HG1", {5, 0, 0}, Element::O), atom("", {6, 0, 0}, Element::H),
                              atom("CB", {7, 0, 0}), atom("HB", {8, 0, 0})}));
    auto heavy = build(c, Completion::Heavy);
    // Either sign is enough to drop an atom: HG1 goes by its name although its element is oxygen,
    // and the nameless atom goes by its element.
    EXPECT_EQ(residue_names(heavy, 0), (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  "}));
    EXPECT_EQ(heavy.atoms.size(), 5u);
    auto raw = build(c, Completion::Raw);
    // Raw keeps these atoms but sorts them as hydrogens by the same rule, behind CB and in input
    // order.
    EXPECT_EQ(residue_names(raw, 0),
              (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "HG1 ", "    ", "HB  "}));
}

TEST(BuildProtein, DuplicatedNameBondsThroughItsLastAtom) {
    ChainBuilder c;
    c.add("CYS", backbone(0, {atom("CB", {1, 2, 0}), atom("CB", {1, 3, 0}), atom("SG", {1, 4, 0})}));
    auto e = build(c);
    EXPECT_EQ(residue_names(e, 0),
              (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "CB  ", "SG  "}));
    EXPECT_EQ(e.atoms.positions[4], Vec3(1, 2, 0));
    // The name lookup keeps the later atom, so both CA to CB and CB to SG use index 5. The first
    // CB, at index 4, stays in the residue without a bond.
    EXPECT_EQ(bond_rows(e.bonds, 7),
              (std::vector<BondRow>{{0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {1, 5, 0}, {5, 6, 0}}));
}

TEST(BuildProtein, BondListsInOrderForProGlyAndNonStandard) {
    ChainBuilder c;
    // The side chain is given in reverse, so CD, CG and CB get indices 4, 5 and 6. The bond rows
    // must follow the names and not these positions.
    c.add("pro", backbone(0, {atom("CD", {0, 1, 1}), atom("CG", {0, 2, 1}), atom("CB", {1, 2, 1})}));
    c.add("GLY", backbone(1));
    c.add("MSE", backbone(2, {atom("CB", {9, 2, 0}), atom("CG", {9, 3, 0})}));
    auto e = build(c);
    ASSERT_EQ(e.residues.size(), 3u);
    EXPECT_TRUE(e.breaks.empty());
    const std::vector<BondRow> want = {
        // PRO (case folded): backbone, CA-CB, CB-CG, CG-CD, ring closure N-CD.
        {0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {1, 6, 0}, {6, 5, 0}, {5, 4, 0}, {0, 4, 0},
        // GLY: backbone only.
        {7, 8, 0}, {8, 9, 0}, {9, 10, 1},
        // MSE: backbone only, though it has CB and CG.
        {11, 12, 0}, {12, 13, 0}, {13, 14, 1},
        // Peptide bonds after all residues.
        {2, 7, 0}, {9, 11, 0},
    };
    EXPECT_EQ(bond_rows(e.bonds, 7), want);
}

TEST(BuildProtein, ChainBreakIsStrictlyBeyondTwoAngstrom) {
    struct Case { float gap; bool is_break; };
    // The first C is at the origin and the next N at (gap, 0, 0), so the gap is the distance
    // itself. Exactly 2.0 still counts as connected.
    const Case cases[] = {{2.0f, false}, {2.01f, true}, {1.33f, false}};
    for (const auto& cs : cases) {
        ChainBuilder c;
        c.add("GLY", {atom("N", {-2, 1, 0}), atom("CA", {-1, 1, 0}), atom("C", {0, 0, 0}), atom("O", {0, -1, 0})});
        c.add("GLY", {atom("N", {cs.gap, 0, 0}), atom("CA", {cs.gap + 1, 1, 0}), atom("C", {cs.gap + 2, 0, 0}),
                      atom("O", {cs.gap + 2, -1, 0})});
        auto e = build(c);
        // A break is stored as the index of the residue after the gap, here 1.
        EXPECT_EQ(e.breaks, cs.is_break ? std::vector<std::uint32_t>{1} : std::vector<std::uint32_t>{}) << cs.gap;
        // Peptide bonds are appended after the bonds within residues, so the one from C (2) to the
        // next N (4) must be the last. The residues have three bonds each, which gives 6 bonds
        // with a break and 7 without.
        bool peptide = !e.bonds.empty() && e.bonds.back().atom_a.index == 2 && e.bonds.back().atom_b.index == 4;
        EXPECT_EQ(peptide, !cs.is_break) << cs.gap;
        EXPECT_EQ(e.bonds.size(), cs.is_break ? 6u : 7u) << cs.gap;
    }
}

TEST(BuildProtein, ResidueWithoutCaIsDroppedButItsAtomsStay) {
    ChainBuilder c;
    c.add("GLY", backbone(0));
    c.add("ALA", {atom("CB", {5, 5, 5}), atom("N", {3.8f, 0, 0}), atom("C", {6.2f, 0.5f, 0}),
                  atom("O", {6.4f, -0.7f, 0})});
    c.add("GLY", backbone(2));
    // A number unlike the residue's place in the chain shows that the warning prints label_seq and
    // not an index.
    c.residues[1].label_seq = 42;
    LogCapture log;
    auto e = build(c);
    ASSERT_EQ(e.residues.size(), 2u);
    EXPECT_EQ(e.atoms.size(), 12u);
    EXPECT_EQ(e.residues[0].atom_range, (AtomRange{0, 4}));
    EXPECT_EQ(e.residues[1].atom_range, (AtomRange{8, 12}));
    // Atoms of a dropped residue are not put into canonical order; CB stays first, as given.
    EXPECT_EQ(names_of(e.atoms, 4, 8), (std::vector<std::string>{"CB  ", "N   ", "C   ", "O   "}));
    EXPECT_EQ(e.residues[1].label_seq, 3);
    // The kept neighbours are 5.6 A apart: a break, so no peptide bond.
    EXPECT_EQ(e.breaks, std::vector<std::uint32_t>{1});
    EXPECT_EQ(e.bonds.size(), 6u);
    ASSERT_EQ(log.records.size(), 1u);
    EXPECT_EQ(log.records[0].level, log::Level::Warn);
    EXPECT_EQ(log.records[0].target, "tavik::entity::molecule::protein");
    EXPECT_EQ(log.records[0].message,
              "ProteinEntity chain 'A': dropping residue 42 (name ALA); missing backbone atoms (need N, CA, C, and O "
              "or OXT)");
}

TEST(BuildProtein, DropWarningNamesTrimmedOrUnreadableResidue) {
    struct Case { std::string_view name; std::string_view shown; };
    // The name is shown without surrounding white space, tabs included. A name that is not valid
    // UTF-8 is shown as three question marks.
    const Case cases[] = {{"GL ", "GL"}, {"\xff" "AB", "???"}, {" X\t", "X"}};
    for (const auto& cs : cases) {
        ChainBuilder c;
        c.add(cs.name, {atom("N", {0, 0, 0})});
        LogCapture log;
        // Calls the builder directly to get an empty chain id, which the warning must show as a
        // pair of quotes with nothing between them.
        auto e = build_protein(0, c.atoms, c.residues, "", Completion::Raw);
        EXPECT_TRUE(e.residues.empty());
        EXPECT_EQ(e.atoms.size(), 1u);
        ASSERT_EQ(log.records.size(), 1u);
        EXPECT_EQ(log.records[0].message,
                  fmt("ProteinEntity chain '': dropping residue 1 (name {}); missing backbone atoms (need N, CA, C, "
                      "and O or OXT)",
                      cs.shown));
    }
}

TEST(BuildProtein, KeptResidueKeepsItsFields) {
    ChainBuilder c;
    c.add("GLY", backbone(0));
    c.residues[0].ins_code = std::uint8_t('B');
    c.residues[0].auth_comp = ResName::pad("GLX");
    c.residues[0].auth_seq = -3;
    c.residues[0].variants = {chemistry::NTerminus{}, chemistry::OtherVariant{"x"}};
    // Copied before the build. Full equality holds because the residue is the only one and already
    // in canonical order, so its range remains 0 to 4 as well.
    Residue want = c.residues[0];
    auto e = build(c);
    ASSERT_EQ(e.residues.size(), 1u);
    EXPECT_EQ(e.residues[0], want);
    EXPECT_EQ(e.chain_id, "A");
    EXPECT_EQ(e.id, 7u);
}

TEST(BuildProtein, EmptyInputGivesEmptyEntity) {
    auto e = build_protein(3, {}, {}, "Z", Completion::Heavy);
    EXPECT_TRUE(e.atoms.empty());
    EXPECT_TRUE(e.residues.empty());
    EXPECT_TRUE(e.breaks.empty());
    EXPECT_TRUE(e.bonds.empty());
    EXPECT_EQ(e.chain_id, "Z");
}

TEST(BuildProtein, ResidueRangeOutsideAtomsIsAFault) {
    // The range ends at 5 but there are only four atoms. That breaks the caller's contract, so the
    // build has to throw and must not drop the residue with a warning.
    std::vector<Residue> residues = {residue("GLY", 1, 0, 5)};
    std::vector<Atom> atoms = backbone(0);
    EXPECT_THROW(build_protein(0, atoms, residues, "A", Completion::Raw), InternalFault);
}

TEST(ResidueNameToIdx, LaterAtomReplacesEarlier) {
    std::vector<Atom> atoms = {atom("X", {}), atom("CB", {}), atom(" CA", {}), atom("CB", {}), atom("N", {})};
    // Indices are absolute, not relative to the start of the range. X at index 0 lies outside it
    // and must be missing, while " CA" is stored under its trimmed name.
    auto m = residue_name_to_idx(1, 5, atoms);
    EXPECT_EQ(m.find("CB"), 3u);
    EXPECT_EQ(m.find("CA"), 2u);
    EXPECT_EQ(m.find("N"), 4u);
    EXPECT_FALSE(m.find("X"));
    EXPECT_EQ(m.entries.size(), 3u);
}

TEST(ResidueNameToIdx, ManyNamesResolveLikeFewNames) {
    // Past the linear scan the map is hashed; the answers must not change.
    std::vector<Atom> atoms;
    for (int i = 0; i < 40; ++i) atoms.push_back(atom("X" + std::to_string(i), {}));
    atoms.push_back(atom(" CB", {}));
    atoms.push_back(atom("X3", {}));
    atoms.push_back(atom("CB  ", {}));
    auto m = residue_name_to_idx(0, std::uint32_t(atoms.size()), atoms);
    // There are 43 atoms but 41 different names: X0 to X39 and CB. X3 and CB appear twice, and the
    // later indices 41 and 42 replace 3 and 40.
    EXPECT_EQ(m.entries.size(), 41u);
    EXPECT_EQ(m.find("CB"), 42u);
    EXPECT_EQ(m.find("X3"), 41u);
    EXPECT_EQ(m.find("X39"), 39u);
    // Stored names are trimmed but the key is taken as it is, so a key with a trailing blank finds
    // nothing. A key longer than four bytes must not be cut down to a match either.
    EXPECT_FALSE(m.find("CB "));
    EXPECT_FALSE(m.find("X3 "));
    EXPECT_FALSE(m.find("X100"));
    EXPECT_FALSE(m.find("CBXYZ"));
    // Reusing the map has to clear the earlier entries. The range 40 to 43 holds CB, X3 and CB
    // again, which leaves two names, and X0 must be gone.
    m.assign(40, 43, atoms);
    EXPECT_EQ(m.entries.size(), 2u);
    EXPECT_EQ(m.find("CB"), 42u);
    EXPECT_FALSE(m.find("X0"));
}

TEST(ProteinBackbone, PerResidueAndCompactLists) {
    ChainBuilder c;
    c.add("GLY", backbone(0));
    c.add("GLY", backbone(1));
    auto e = build(c);
    // A residue whose names were replaced (as a mutation may do) has no backbone.
    e.atoms.names[e.residues[0].atom_range.start + 1] = AtomName::pad("XX");
    auto per = e.backbone_per_residue();
    ASSERT_EQ(per.size(), 2u);
    // The per-residue list keeps an empty slot so that its indices match the residues; to_backbone
    // leaves the slot out and ends up with one entry.
    EXPECT_FALSE(per[0]);
    ASSERT_TRUE(per[1]);
    EXPECT_EQ(per[1]->n, Vec3(3.8f, 0, 0));
    EXPECT_EQ(per[1]->o, Vec3(3.8f + 2.6f, -0.7f, 0));
    auto compact = e.to_backbone();
    ASSERT_EQ(compact.size(), 1u);
    EXPECT_EQ(compact[0].ca, per[1]->ca);
}

TEST(ProteinComplete, RawRebuildDropsUncoveredAtomsAndRederives) {
    ChainBuilder c;
    c.add("GLY", backbone(0, {atom("H", {0, -1, 0})}));
    c.add("GLY", {atom("N", {3.8f, 0, 0})});  // dropped: its atom stays uncovered
    c.add("SER", backbone(1, {atom("CB", {5, 2, 0}), atom("OG", {5, 3, 0})}));
    auto e = build(c);
    // Five atoms of the first residue, one of the dropped glycine and six of the serine. The lone
    // N at index 5 belongs to no residue range.
    ASSERT_EQ(e.atoms.size(), 12u);
    ASSERT_EQ(e.residues.size(), 2u);
    // Cleared so that the bonds found in the rebuilt entity must have been derived again and
    // cannot be copies.
    e.breaks = {};
    e.bonds = {};
    auto r = e.complete(Completion::Raw);
    EXPECT_EQ(r.atoms.size(), 11u);
    // Without the uncovered atom the serine moves from 6 to 5. Its bonds and the peptide bond {2,
    // 5} must use the new indices.
    EXPECT_EQ(r.residues[1].atom_range, (AtomRange{5, 11}));
    EXPECT_EQ(names_of(r.atoms, 0, 11), (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "H   ", "N   ",
                                                                   "CA  ", "C   ", "O   ", "CB  ", "OG  "}));
    EXPECT_TRUE(r.breaks.empty());
    EXPECT_EQ(bond_rows(r.bonds, 7), (std::vector<BondRow>{{0, 1, 0}, {1, 2, 0}, {2, 3, 1}, {5, 6, 0}, {6, 7, 0},
                                                           {7, 8, 1}, {6, 9, 0}, {9, 10, 0}, {2, 5, 0}}));
    // Heavy drops the hydrogen the Raw build kept.
    auto h = e.complete(Completion::Heavy);
    EXPECT_EQ(h.residues[0].atom_range, (AtomRange{0, 4}));
}

namespace {

// Ideal alanines stepped so that C(i) to N(i+1) is about 1.34 A.
const Vec3 kAlaStep{0.5f, -0.476f, -3.5f};

ChainBuilder alanines_missing_inner_cb_and_o() {
    const auto& ala = chemistry::amino_acid_template(chemistry::AminoAcid::ALA);
    ChainBuilder c;
    for (int i = 0; i < 3; ++i) {
        // OXT is left out of all three residues, so a terminal one in the result must come from
        // completion. The inner residue also lacks CB and O, and would fail the backbone test
        // unless it is repaired first.
        std::vector<std::string_view> except = {"OXT"};
        if (i == 1) except = {"OXT", "CB", "O"};
        c.add("ALA", template_heavy_atoms(ala, kAlaStep * float(i), except));
    }
    return c;
}

}  // namespace

TEST(BuildProteinCompleted, HeavyRepairsInnerResidueAndEndsWithOxt) {
    auto c = alanines_missing_inner_cb_and_o();
    {
        LogCapture log;
        auto raw = build(c, Completion::Raw);
        EXPECT_EQ(raw.residues.size(), 2u);  // the inner one has no O
        EXPECT_EQ(log.records.size(), 1u);
    }
    LogCapture log;
    auto e = build(c, Completion::Heavy);
    // No warning may appear, because completion places the missing O before the backbone test
    // looks for it.
    EXPECT_TRUE(log.records.empty());
    ASSERT_EQ(e.residues.size(), 3u);
    const std::vector<std::string> five = {"N   ", "CA  ", "C   ", "O   ", "CB  "};
    EXPECT_EQ(residue_names(e, 0), five);
    EXPECT_EQ(residue_names(e, 1), five);
    EXPECT_EQ(residue_names(e, 2), (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "OXT "}));

    const auto& ala = chemistry::amino_acid_template(chemistry::AminoAcid::ALA);
    // Each of the first two residues has five heavy atoms, so the inner one starts at 5 and its O
    // and CB are 8 and 9. Placed atoms are marked as not observed, with occupancy 1 and B factor
    // 0.
    for (std::uint32_t k : {8u, 9u}) {  // the placed O and CB of the inner residue
        EXPECT_FALSE(e.atoms.observed[k]);
        EXPECT_EQ(e.atoms.occupancies[k], 1.0f);
        EXPECT_EQ(e.atoms.b_factors[k], 0.0f);
        // Template entries 3 and 4 are O and CB. The input atoms are an exact shifted copy of the
        // template, so the fitted places must agree with the ideal ones to within 0.001 A.
        Vec3 want = template_ideal(ala.atoms[k == 8 ? 3 : 4], kAlaStep);
        EXPECT_LT(distance(e.atoms.positions[k], want), 1e-3f) << k;
    }
    // Index 7 is the inner residue's C, which came from the input and must keep its observed mark
    // after the repair.
    EXPECT_TRUE(e.atoms.observed[7]);
    EXPECT_TRUE(e.breaks.empty());
    const std::vector<BondRow> want = {
        {0, 1, 0},  {1, 2, 0},   {2, 3, 1},   {1, 4, 0},   {5, 6, 0}, {6, 7, 0}, {7, 8, 1},
        {6, 9, 0},  {10, 11, 0}, {11, 12, 0}, {12, 13, 1}, {11, 14, 0},
        {2, 5, 0},  {7, 10, 0},  // peptides; the terminal OXT (15) has none
    };
    EXPECT_EQ(bond_rows(e.bonds, 7), want);
}

TEST(BuildProteinCompleted, AllAtomPlacesHydrogensLastInTemplateOrder) {
    auto e = build(alanines_missing_inner_cb_and_o(), Completion::AllAtom);
    ASSERT_EQ(e.residues.size(), 3u);
    EXPECT_EQ(residue_names(e, 0), (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "H   ", "H2  ",
                                                             "HA  ", "HB1 ", "HB2 ", "HB3 "}));
    // The amide H goes on every residue; H2 only on the first, HXT only on the last.
    EXPECT_EQ(residue_names(e, 1), (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "H   ", "HA  ",
                                                             "HB1 ", "HB2 ", "HB3 "}));
    EXPECT_EQ(residue_names(e, 2), (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "OXT ", "H   ",
                                                             "HA  ", "HB1 ", "HB2 ", "HB3 ", "HXT "}));
    // Hydrogens get no bonds: the backbone, CA-CB and the peptides only.
    EXPECT_EQ(e.bonds.size(), 14u);
}

TEST(BuildProteinCompleted, ProjectionsBetweenLevels) {
    auto c = alanines_missing_inner_cb_and_o();
    auto heavy = build(c, Completion::Heavy);
    auto all = build(c, Completion::AllAtom);
    // Both levels fit the same matched atoms, so dropping hydrogens again
    // gives the Heavy build exactly.
    EXPECT_EQ(all.complete(Completion::Heavy), heavy);
    auto up = heavy.complete(Completion::AllAtom);
    ASSERT_EQ(up.residues.size(), 3u);
    // Only the names are compared on the way up, not the positions, which makes this a weaker
    // check than the equality on the way down.
    for (std::size_t r = 0; r < 3; ++r) EXPECT_EQ(residue_names(up, r), residue_names(all, r)) << r;
    // A Heavy entity has no uncovered atoms left to drop and Raw adds none, so the rebuild must
    // return an equal entity, with bonds and breaks derived to the same values.
    EXPECT_EQ(heavy.complete(Completion::Raw), heavy);
}
