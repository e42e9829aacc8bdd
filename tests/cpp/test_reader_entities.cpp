// Files as the archive and simulation programs write them, read into
// entities: residue numbers that come back later in a chain, force-field
// names of the C-terminal oxygens, and nucleotide ligands in protein chains.
// Mostly PDB text; one mmCIF case shows the readers share the rules.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/cif/read.hpp"
#include "adapters/pdb/parse.hpp"

using namespace tavik;
namespace parse = tavik::adapters::pdb::parse;

namespace {

// One fixed-column record. A residue name of four letters (TIP3) fills
// columns 18-21, as CHARMM writes it; the chain id stays in column 22.
std::string record(std::string_view name, std::string_view res, char chain, int seq, Vec3 p,
                   std::string_view element, std::string_view kind = "ATOM") {
    const std::string padded = name.size() < 4 ? " " + std::string(name) : std::string(name);
    char line[96];
    std::snprintf(line, sizeof line, "%-6.6s%5d %-4.4s %-4.4s%c%4d    %8.3f%8.3f%8.3f  1.00  0.00          %2.2s\n",
                  std::string(kind).c_str(), 1, padded.c_str(), std::string(res).c_str(), chain, seq, p.x, p.y, p.z,
                  std::string(element).c_str());
    return line;
}

// Backbone of residue `seq` on a straight line: C to the next N is 1.4 A, so no break.
std::string amino_acid(std::string_view res, int seq, char chain = ' ') {
    const float x = 3.8f * float(seq);
    return record("N", res, chain, seq, {x, 0, 0}, "N") + record("CA", res, chain, seq, {x + 1.2f, 0, 0}, "C") +
           record("C", res, chain, seq, {x + 2.4f, 0, 0}, "C") + record("O", res, chain, seq, {x + 2.4f, 1.2f, 0}, "O");
}

std::string water(std::string_view res, int seq, float x, std::vector<std::string_view> names = {"O", "H1", "H2"}) {
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i)
        out += record(names[i], res, ' ', seq, {x, 10.0f + float(i), 0}, i == 0 ? "O" : "H");
    return out;
}

std::vector<MoleculeEntity> read(const std::string& text, Completion level = Completion::Raw) {
    auto r = parse::parse_pdb_to_entities(text, level);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? std::move(*r) : std::vector<MoleculeEntity>{};
}

std::vector<std::string> names_of(const AtomColumns& atoms, AtomRange range) {
    std::vector<std::string> out;
    for (std::uint32_t i = range.start; i < range.end; ++i) out.emplace_back(atoms.names[i].view());
    return out;
}

}  // namespace

// ---- residue numbers that come back later in a chain ----------------------

TEST(PdbRepeatedNumbers, WaterNumberOfAProteinResidueIsAWaterOfItsOwn) {
    const std::string text = amino_acid("LEU", 1) + amino_acid("GLY", 2) + amino_acid("SER", 3) + water("HOH", 2, 50);
    for (Completion level : {Completion::Raw, Completion::Heavy}) {
        const auto es = read(text, level);
        ASSERT_EQ(es.size(), 2u);
        const ProteinEntity* protein = es[0].as_protein();
        ASSERT_NE(protein, nullptr);
        ASSERT_EQ(protein->residues.size(), 3u);
        EXPECT_EQ(names_of(protein->atoms, protein->residues[1].atom_range),
                  (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   "}));
        const BulkEntity* bulk = es[1].as_bulk();
        ASSERT_NE(bulk, nullptr);
        EXPECT_EQ(bulk->molecule_type, MoleculeType::Water);
        EXPECT_EQ(bulk->molecule_count, 1u);
        EXPECT_EQ(bulk->atoms.size(), 3u);
    }
    EXPECT_EQ(read(text)[0].atoms().size(), 12u);
}

TEST(PdbRepeatedNumbers, WrappedNumbersOfWaterAndIonsOpenNewMolecules) {
    // Each case: 1, 2, 3 and then 1, 2, 3 again in one blank chain.
    struct Case {
        std::string_view res;
        std::vector<std::string_view> names;
    };
    const Case cases[] = {
        {"HOH", {"O", "H1", "H2"}}, {"SOL", {"OW", "HW1", "HW2"}}, {"TIP3", {"OH2", "H1", "H2"}}};
    for (const Case& c : cases) {
        std::string text;
        for (int i = 0; i < 6; ++i) text += water(c.res, 1 + i % 3, float(i), c.names);
        const auto es = read(text);
        ASSERT_EQ(es.size(), 1u) << c.res;
        const BulkEntity* bulk = es[0].as_bulk();
        ASSERT_NE(bulk, nullptr) << c.res;
        EXPECT_EQ(bulk->molecule_count, 6u) << c.res;
        ASSERT_EQ(bulk->atoms.size(), 18u) << c.res;
        // Sorted by number; two molecules of one number keep their file order.
        std::vector<float> first_atom_x;
        for (std::size_t i = 0; i < 18; i += 3) first_atom_x.push_back(bulk->atoms.positions[i].x);
        EXPECT_EQ(first_atom_x, (std::vector<float>{0, 3, 1, 4, 2, 5})) << c.res;
    }

    const std::string ions = record("NA", "NA", ' ', 1, {0, 0, 0}, "NA", "HETATM") +
                             record("NA", "NA", ' ', 2, {5, 0, 0}, "NA", "HETATM") +
                             record("NA", "NA", ' ', 1, {10, 0, 0}, "NA", "HETATM");
    const auto es = read(ions);
    ASSERT_EQ(es.size(), 3u);
    std::vector<float> xs;
    for (const auto& e : es) {
        ASSERT_NE(e.as_small(), nullptr);
        EXPECT_EQ(e.molecule_type(), MoleculeType::Ion);
        ASSERT_EQ(e.atoms().size(), 1u);
        xs.push_back(e.atoms().positions[0].x);
    }
    EXPECT_EQ(xs, (std::vector<float>{0, 10, 5}));
}

TEST(PdbRepeatedNumbers, ProteinResiduesStillJoinTheirFirstResidue) {
    // Residue 10 read as ALA and then as GLY: one residue named ALA.
    const std::string renamed = record("N", "ALA", 'A', 10, {0, 0, 0}, "N") +
                                record("CA", "ALA", 'A', 10, {1.2f, 0, 0}, "C") +
                                record("C", "GLY", 'A', 10, {2.4f, 0, 0}, "C") +
                                record("O", "GLY", 'A', 10, {2.4f, 1.2f, 0}, "O");
    auto es = read(renamed);
    ASSERT_EQ(es.size(), 1u);
    ASSERT_EQ(es[0].residues()->size(), 1u);
    EXPECT_EQ((*es[0].residues())[0].name, ResName::pad("ALA"));
    EXPECT_EQ(es[0].atoms().size(), 4u);

    // A segment that repeats its numbers: the repeat's atoms are duplicates of the first.
    es = read(amino_acid("LEU", 1) + amino_acid("GLY", 2) + amino_acid("LEU", 1) + amino_acid("GLY", 2));
    ASSERT_EQ(es.size(), 1u);
    EXPECT_EQ(es[0].residues()->size(), 2u);
    EXPECT_EQ(es[0].atoms().size(), 8u);

    // Hydrogens of every residue listed after all heavy atoms join their residues.
    es = read(amino_acid("LEU", 1) + amino_acid("GLY", 2) + record("H", "LEU", ' ', 1, {3.8f, -1, 0}, "H") +
              record("HA", "LEU", ' ', 1, {5.0f, -1, 0}, "H") + record("H", "GLY", ' ', 2, {7.6f, -1, 0}, "H"));
    ASSERT_EQ(es.size(), 1u);
    const ProteinEntity& p = *es[0].as_protein();
    ASSERT_EQ(p.residues.size(), 2u);
    EXPECT_EQ(names_of(p.atoms, p.residues[0].atom_range),
              (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "H   ", "HA  "}));
    EXPECT_EQ(names_of(p.atoms, p.residues[1].atom_range),
              (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "H   "}));
}

TEST(PdbRepeatedNumbers, SimulationBoxInOneBlankChain) {
    // Protein, waters whose numbers meet the protein's, and ions numbered from 1 again.
    const std::string text = amino_acid("MET", 1) + amino_acid("LYS", 2) + water("TIP3", 1, 40, {"OH2", "H1", "H2"}) +
                             water("TIP3", 2, 41, {"OH2", "H1", "H2"}) +
                             record("CL", "CL", ' ', 1, {60, 0, 0}, "CL", "HETATM") +
                             record("CL", "CL", ' ', 2, {62, 0, 0}, "CL", "HETATM") +
                             record("NA", "NA", ' ', 1, {64, 0, 0}, "NA", "HETATM");
    const auto es = read(text);
    std::size_t atoms = 0;
    for (const auto& e : es) atoms += e.atoms().size();
    EXPECT_EQ(atoms, 17u);
    ASSERT_EQ(es.size(), 5u);
    EXPECT_EQ(es[0].residues()->size(), 2u);
    EXPECT_EQ(es[0].atoms().size(), 8u);
    // Sorted by number: CL 1, NA 1 (both numbered 1, in file order), CL 2.
    const char* ions[] = {"CL", "NA", "CL"};
    for (int i = 0; i < 3; ++i) {
        ASSERT_NE(es[1 + i].as_small(), nullptr) << i;
        EXPECT_EQ(es[1 + i].molecule_type(), MoleculeType::Ion) << i;
        EXPECT_EQ(es[1 + i].as_small()->residue_name, ResName::pad(ions[i])) << i;
    }
    EXPECT_EQ(es[4].as_bulk()->molecule_count, 2u);
    EXPECT_EQ(es[4].atoms().size(), 6u);
}

// ---- C-terminal oxygens named by force fields -----------------------------

namespace {

// GLY-ALA from crambin; the ALA ends in the two given oxygen names.
std::string gly_ala(std::string_view o1, std::string_view o2) {
    return record("N", "GLY", 'A', 37, {20.172f, 17.730f, 6.217f}, "N") +
           record("CA", "GLY", 'A', 37, {21.452f, 16.969f, 6.513f}, "C") +
           record("C", "GLY", 'A', 37, {21.143f, 15.478f, 6.427f}, "C") +
           record("O", "GLY", 'A', 37, {20.138f, 15.023f, 5.878f}, "O") +
           record("N", "ALA", 'A', 38, {22.055f, 14.701f, 7.032f}, "N") +
           record("CA", "ALA", 'A', 38, {22.019f, 13.242f, 7.020f}, "C") +
           record("C", "ALA", 'A', 38, {21.944f, 12.628f, 8.396f}, "C") +
           record(o1, "ALA", 'A', 38, {21.869f, 11.387f, 8.435f}, "O") +
           record(o2, "ALA", 'A', 38, {21.965f, 13.426f, 9.350f}, "O") +
           record("CB", "ALA", 'A', 38, {23.246f, 12.697f, 6.275f}, "C");
}

}  // namespace

TEST(PdbTerminalOxygens, ForceFieldNamesReadAsOAndOxt) {
    for (auto [o1, o2] : {std::pair{"OT1", "OT2"}, {"OC1", "OC2"}, {"O1", "O2"}}) {
        for (Completion level : {Completion::Raw, Completion::Heavy}) {
            const auto es = read(gly_ala(o1, o2), level);
            ASSERT_EQ(es.size(), 1u) << o1;
            const ProteinEntity& p = *es[0].as_protein();
            ASSERT_EQ(p.residues.size(), 2u) << o1;
            EXPECT_EQ(p.atoms.size(), 10u) << o1;
            EXPECT_EQ(names_of(p.atoms, p.residues[1].atom_range),
                      (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "OXT "}))
                << o1;
        }
    }
}

TEST(PdbTerminalOxygens, LigandOxygenNamesStay) {
    const std::string text = gly_ala("OT1", "OT2") + record("C1", "LIG", 'A', 101, {30, 0, 0}, "C", "HETATM") +
                             record("O1", "LIG", 'A', 101, {31.2f, 0, 0}, "O", "HETATM") +
                             record("O2", "LIG", 'A', 101, {30, 1.2f, 0}, "O", "HETATM");
    const auto es = read(text, Completion::Heavy);
    ASSERT_EQ(es.size(), 2u);
    const SmallMoleculeEntity* ligand = es[1].as_small();
    ASSERT_NE(ligand, nullptr);
    EXPECT_EQ(names_of(ligand->atoms, {0, 3}), (std::vector<std::string>{"C1  ", "O1  ", "O2  "}));
}

// ---- nucleotide ligands in protein chains ----------------------------------

namespace {

constexpr std::string_view kAdpAtoms[] = {"PB",  "O1B", "O2B", "O3B", "PA",  "O1A", "O2A", "O3A", "O5'",
                                          "C5'", "C4'", "O4'", "C3'", "O3'", "C2'", "O2'", "C1'", "N9",
                                          "C8",  "N7",  "C5",  "C6",  "N6",  "N1",  "C2",  "N3",  "C4"};

std::string adp(int seq, float x0) {
    std::string out;
    for (std::size_t i = 0; i < std::size(kAdpAtoms); ++i) {
        const std::string_view n = kAdpAtoms[i];
        out += record(n, "ADP", 'A', seq, {x0 + 1.4f * float(i % 5), 1.4f * float(i / 5), 20}, n.substr(0, 1),
                      "HETATM");
    }
    return out;
}

}  // namespace

TEST(PdbNucleotideLigands, AdpBesideAProteinIsASmallMolecule) {
    for (int copies : {1, 2}) {
        std::string text = amino_acid("GLY", 1, 'A') + amino_acid("ALA", 2, 'A');
        for (int i = 0; i < copies; ++i) text += adp(401 + i, 20.0f * float(i));
        const auto es = read(text);
        ASSERT_EQ(es.size(), std::size_t(1 + copies));
        EXPECT_EQ(es[0].kind(), EntityKind::Protein);
        EXPECT_EQ(es[0].residues()->size(), 2u);
        for (int i = 0; i < copies; ++i) {
            const SmallMoleculeEntity* s = es[std::size_t(1 + i)].as_small();
            ASSERT_NE(s, nullptr) << i;
            EXPECT_EQ(s->molecule_type, MoleculeType::Cofactor);
            EXPECT_EQ(s->residue_name, ResName::pad("ADP"));
            EXPECT_EQ(s->chain_id, "A");
            EXPECT_EQ(s->atoms.size(), std::size(kAdpAtoms));
        }
    }
}

TEST(PdbNucleotideLigands, NucleotidesStillJoinANucleicAcidBesideProtein) {
    // A chain holding protein and RNA: the triphosphate 5' residue joins the RNA.
    std::string text = amino_acid("GLY", 1, 'A');
    const char* rna_atoms[] = {"P", "O5'", "C5'", "C4'", "C3'", "O3'", "C2'", "O2'"};
    for (int r = 0; r < 2; ++r)
        for (int i = r == 0 ? 1 : 0; i < 8; ++i)
            text += record(rna_atoms[i], r == 0 ? "GTP" : "A", 'A', 10 + r,
                           {1.4f * float(i), 6.0f * float(r), 30}, std::string_view(rna_atoms[i]).substr(0, 1),
                           r == 0 ? "HETATM" : "ATOM");
    const auto es = read(text);
    ASSERT_EQ(es.size(), 2u);
    EXPECT_EQ(es[0].kind(), EntityKind::Protein);
    ASSERT_EQ(es[1].kind(), EntityKind::NucleicAcid);
    EXPECT_EQ(es[1].molecule_type(), MoleculeType::RNA);
    ASSERT_EQ(es[1].residues()->size(), 2u);
    EXPECT_EQ((*es[1].residues())[0].name, ResName::pad("GTP"));
}

TEST(CifWithoutEntityHints, SameRulesAsPdb) {
    // An atom_site loop alone (no _entity): chain A holds GLY, an ADP and waters whose numbers repeat.
    std::string text =
        "data_sim\nloop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
        "_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_seq_id\n_atom_site.auth_seq_id\n"
        "_atom_site.Cartn_x\n_atom_site.Cartn_y\n_atom_site.Cartn_z\n_atom_site.pdbx_PDB_model_num\n";
    int serial = 0;
    auto row = [&](std::string_view group, std::string_view el, std::string_view name, std::string_view res,
                   std::string_view label_seq, int seq, float x, float y) {
        text += std::string(group) + " " + std::to_string(++serial) + " " + std::string(el) + " " +
                std::string(name) + " " + std::string(res) + " A " + std::string(label_seq) + " " +
                std::to_string(seq) + " " + std::to_string(x) + " " + std::to_string(y) + " 0 1\n";
    };
    for (std::string_view n : {"N", "CA", "C", "O"}) row("ATOM", n.substr(0, 1), n, "GLY", "1", 1, float(serial), 0);
    for (std::string_view n : kAdpAtoms) {
        const std::string quoted = n.ends_with('\'') ? "\"" + std::string(n) + "\"" : std::string(n);
        row("HETATM", n.substr(0, 1), quoted, "ADP", ".", 2, float(serial), 5);
    }
    for (int w : {1, 2, 1, 2}) row("HETATM", "O", "O", "HOH", ".", w, float(serial), 10);
    auto es = adapters::cif::read::read_mmcif(text, Completion::Raw);
    ASSERT_TRUE(es.has_value()) << es.error().display();
    ASSERT_EQ(es->size(), 3u);
    EXPECT_EQ((*es)[0].kind(), EntityKind::Protein);
    ASSERT_NE((*es)[1].as_small(), nullptr);
    EXPECT_EQ((*es)[1].atoms().size(), std::size(kAdpAtoms));
    ASSERT_NE((*es)[2].as_bulk(), nullptr);
    EXPECT_EQ((*es)[2].as_bulk()->molecule_count, 4u);
}
