/*
 * Checks the residue templates and the completion that uses them to add missing atoms. The main
 * method is to take template atoms, move them by a known rotation and shift, leave some out, and
 * require completion to put them back where the same motion places their ideal positions.
 * Completion fits the template onto the matched atoms, appends what the terminus and level call
 * for, and rebuilds the residue ranges around the result. Other tests pin the template tables, the
 * debug records for residues that cannot be fitted, and the faults raised for bad codes or ranges.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "chemistry/completion.hpp"
#include "entity/molecule/complete.hpp"
#include "ops/transform/alignment.hpp"
#include "util/fault.hpp"
#include "util/log.hpp"
#include "log_capture.hpp"

using namespace tavik;
using namespace tavik::chemistry;
using tavik::entity::molecule::append_missing_atoms;
using tavik::entity::molecule::complete_na_residues;
using tavik::entity::molecule::complete_protein_residues;
using tavik::ops::transform::Alignment;
using tavik::ops::transform::Rotation;

namespace {

// The name is a four-byte field filled up with NULs. A name of four letters such as HOP3 has no
// terminator, so the length is given explicitly; find then returns npos and the whole field is
// kept.
std::string tname(const TemplateAtom& t) {
    std::string s(t.name, 4);
    return s.substr(0, s.find('\0'));
}

Vec3 ideal(const TemplateAtom& t) { return {t.ideal[0], t.ideal[1], t.ideal[2]}; }

const TemplateAtom& find(const ResidueTemplate& tmpl, std::string_view name) {
    for (const auto& t : tmpl.atoms)
        if (tname(t) == name) return t;
    // A misspelled name in a test table stops that test at once instead of yielding a wrong atom.
    throw std::runtime_error("no template atom " + std::string(name));
}

// Builds the matrix for a turn by angle, in radians, about the given axis, followed by the shift
// t. The axis may have any length except zero, because it is divided by its norm.
Alignment rotation_about(double ax, double ay, double az, double angle, Vec3 t) {
    const double n = std::sqrt(ax * ax + ay * ay + az * az);
    ax /= n, ay /= n, az /= n;
    // Worked in double and narrowed to float only when stored, so rounding stays far below the
    // 1e-3 tolerance of the position checks.
    const double c = std::cos(angle), s = std::sin(angle), k = 1 - c;
    Alignment a;
    a.rotation.m = {{{float(k * ax * ax + c), float(k * ax * ay - s * az), float(k * ax * az + s * ay)},
                     {float(k * ax * ay + s * az), float(k * ay * ay + c), float(k * ay * az - s * ax)},
                     {float(k * ax * az - s * ay), float(k * ay * az + s * ax), float(k * az * az + c)}}};
    a.translation = t;
    return a;
}

// A pose well away from the identity, so completion that copied ideal coordinates without fitting
// them would fail the distance checks.
const Alignment kPose = rotation_about(0.3, -0.8, 0.5, 1.2, {12.5f, -3.0f, 7.25f});

Atom atom(std::string_view name, Vec3 pos, Element el = Element::C) {
    Atom a;
    a.position = pos;
    // Occupancy 0.5 and B-factor 20 differ from the 1 and 0 that placed atoms get, so the two
    // kinds can be told apart.
    a.occupancy = 0.5f;
    a.b_factor = 20.0f;
    a.element = el;
    a.name = AtomName::pad(name);
    return a;
}

// The named template atoms at `pose`, as observed atoms of a residue.
std::vector<Atom> from_template(const ResidueTemplate& tmpl, const std::vector<std::string>& names,
                                const Alignment& pose = kPose) {
    std::vector<Atom> out;
    for (const auto& n : names) {
        const auto& t = find(tmpl, n);
        // The atoms come out in the order of the names given, not in template order.
        out.push_back(atom(n, pose.apply(ideal(t)), Element(t.element)));
    }
    return out;
}

// Every heavy atom of the template except those in `except`.
std::vector<std::string> heavy_except(const ResidueTemplate& tmpl, const std::vector<std::string>& except) {
    std::vector<std::string> out;
    for (const auto& t : tmpl.atoms) {
        const std::string n = tname(t);
        // Terminal and leaving atoms such as OXT and OP3 count as heavy too, so callers must list
        // them in except if the residue should not have them.
        if (t.element != Element::H && std::find(except.begin(), except.end(), n) == except.end()) out.push_back(n);
    }
    return out;
}

Residue residue(std::string_view name, std::uint32_t start, std::uint32_t end, std::int32_t seq = 1) {
    Residue r;
    r.name = ResName::pad(name);
    r.label_seq = seq;
    r.atom_range = {start, end};
    return r;
}

// The names keep their padding, so expected values are four characters wide, such as "CA  ".
std::vector<std::string> names_of(std::span<const Atom> atoms) {
    std::vector<std::string> out;
    for (const auto& a : atoms) out.emplace_back(a.name.view());
    return out;
}

}  // namespace

TEST(CompletionTemplates, AlanineRowsAreTheDictionaryIdeal) {
    struct Row { const char* name; float x, y, z; bool leaving, n_term, c_term; };
    const Row rows[] = {
        {"N", -0.966f, 0.493f, 1.500f, false, true, false},   {"CA", 0.257f, 0.418f, 0.692f, false, false, false},
        {"C", -0.094f, 0.017f, -0.716f, false, false, true},  {"O", -1.056f, -0.682f, -0.923f, false, false, true},
        {"CB", 1.204f, -0.620f, 1.296f, false, false, false}, {"OXT", 0.661f, 0.439f, -1.742f, true, false, true},
        {"H", -1.383f, -0.425f, 1.482f, false, true, false},  {"H2", -0.676f, 0.661f, 2.452f, true, true, false},
        {"HA", 0.746f, 1.392f, 0.682f, false, false, false},  {"HB1", 1.459f, -0.330f, 2.316f, false, false, false},
        {"HB2", 0.715f, -1.594f, 1.307f, false, false, false}, {"HB3", 2.113f, -0.676f, 0.697f, false, false, false},
        {"HXT", 0.435f, 0.182f, -2.647f, true, false, true},
    };
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    EXPECT_EQ(std::string_view(ala.code, 3), "ALA");
    ASSERT_EQ(ala.atoms.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& t = ala.atoms[i];
        const Row& r = rows[i];
        EXPECT_EQ(tname(t), r.name);
        // Compares the raw four bytes, so the padding must be NULs and not blanks; tname alone
        // would not notice stray bytes after the first NUL.
        EXPECT_EQ(std::string(t.name, 4), (std::string(r.name) + std::string(4, '\0')).substr(0, 4)) << r.name;
        // Exact equality is intended: both sides come from the same short decimals, so any
        // difference is a wrong table entry.
        EXPECT_EQ(t.ideal[0], r.x) << r.name;
        EXPECT_EQ(t.ideal[1], r.y) << r.name;
        EXPECT_EQ(t.ideal[2], r.z) << r.name;
        EXPECT_EQ(t.leaving, r.leaving) << r.name;
        EXPECT_EQ(t.n_terminal, r.n_term) << r.name;
        EXPECT_EQ(t.c_terminal, r.c_term) << r.name;
    }
    EXPECT_TRUE(ala.atoms[0].backbone);   // N
    EXPECT_FALSE(ala.atoms[4].backbone);  // CB
}

TEST(CompletionTemplates, FirstDeoxyadenosineRows) {
    struct Row { const char* name; float x, y, z; bool leaving; };
    const Row rows[] = {
        {"OP3", 1.845f, -1.282f, -5.339f, true}, {"P", 0.934f, -0.156f, -4.636f, false},
        {"OP1", 1.781f, 0.996f, -4.255f, false}, {"OP2", -0.204f, 0.331f, -5.665f, false},
        {"O5'", 0.241f, -0.771f, -3.320f, false},
    };
    const auto& da = dna_template(Nucleotide::A);
    // The length is passed because the two-letter code is followed by a NUL that belongs to the
    // field.
    EXPECT_EQ(std::string(da.code, 3), std::string("DA\0", 3));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const auto& t = da.atoms[i];
        EXPECT_EQ(tname(t), rows[i].name);
        EXPECT_EQ(t.ideal[0], rows[i].x);
        EXPECT_EQ(t.ideal[1], rows[i].y);
        EXPECT_EQ(t.ideal[2], rows[i].z);
        EXPECT_EQ(t.leaving, rows[i].leaving);
        // The terminal and backbone flags describe amino acids; in these nucleotide rows they must
        // stay unset.
        EXPECT_FALSE(t.n_terminal || t.c_terminal || t.backbone);
    }
    EXPECT_TRUE(find(da, "HO3'").leaving);
}

TEST(CompletionTemplates, CountsOrderAndElements) {
    // Listed in the order of the amino acid codes, since the loop uses its index as the code.
    const std::size_t aa_counts[] = {13, 27, 17, 16, 14, 20, 19, 10, 21, 22, 22, 25, 20, 23, 17, 14, 17, 27, 24, 19};
    std::size_t total = 0;
    std::vector<const ResidueTemplate*> all;
    for (std::size_t i = 0; i < AminoAcid::count; ++i) {
        const AminoAcid aa{AminoAcid::Code(i)};
        const auto& t = amino_acid_template(aa);
        EXPECT_EQ(std::string_view(t.code, 3), aa.three_letter());
        EXPECT_EQ(t.atoms.size(), aa_counts[i]) << aa.three_letter();
        all.push_back(&t);
    }
    // Both lists follow the order A, C, G and then the base particular to that acid, T for DNA and
    // U for RNA.
    const std::size_t dna_counts[] = {36, 34, 37, 36}, rna_counts[] = {37, 35, 38, 34};
    const Nucleotide dna[] = {Nucleotide::A, Nucleotide::C, Nucleotide::G, Nucleotide::T};
    const Nucleotide rna[] = {Nucleotide::A, Nucleotide::C, Nucleotide::G, Nucleotide::U};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(dna_template(dna[i]).atoms.size(), dna_counts[i]);
        EXPECT_EQ(rna_template(rna[i]).atoms.size(), rna_counts[i]);
        all.push_back(&dna_template(dna[i]));
        all.push_back(&rna_template(rna[i]));
    }
    for (const auto* t : all) {
        total += t->atoms.size();
        for (const auto& a : t->atoms) {
            // The element stored in the template must agree with the one derived from the name, so
            // observed and placed atoms are classified alike.
            EXPECT_EQ(Element::from_atom_name(tname(a)), Element(a.element)) << tname(a);
            // Every leaving atom of an amino acid is terminal; of a nucleotide, never.
            if (a.leaving && t->code[1] != '\0' && t->code[2] != '\0') {
                // An amino acid code fills all three bytes, while one such as DA leaves the last
                // byte NUL, and this is how the condition tells them apart.
                EXPECT_TRUE(a.n_terminal || a.c_terminal) << tname(a);
            }
        }
    }
    // The amino acids contribute 387 atoms, DNA 143 and RNA 144.
    EXPECT_EQ(total, 674u);
    EXPECT_EQ(tname(find(amino_acid_template(AminoAcid::PRO), "H")), "H");
    // Proline does have an H in its template, but marked as leaving, so that completion adds it
    // only at the start of a chain.
    EXPECT_TRUE(find(amino_acid_template(AminoAcid::PRO), "H").leaving);
    // Uracil has no DNA template and thymine no RNA template; asking for one is a fault and does
    // not return a substitute.
    EXPECT_THROW(dna_template(Nucleotide::U), InternalFault);
    EXPECT_THROW(rna_template(Nucleotide::T), InternalFault);
}

TEST(CompletionTemplates, CodesPastTheTablesAreInternalFaults) {
    // The twenty amino acids have codes 0 to 19, so 20 is the first value outside the table and
    // catches a bounds check that is off by one.
    EXPECT_THROW(amino_acid_template(AminoAcid(AminoAcid::Code(20))), InternalFault);
    EXPECT_THROW(AminoAcid(AminoAcid::Code(255)).three_letter(), InternalFault);
    EXPECT_THROW(dna_template(Nucleotide(Nucleotide::Code(5))), InternalFault);
    EXPECT_THROW(rna_template(Nucleotide(Nucleotide::Code(200))), InternalFault);
}

TEST(Completion, RawCopiesAtomsAndResiduesUnchanged) {
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    std::vector<Atom> atoms = from_template(ala, {"N", "CA"});
    const auto more = from_template(ala, {"N", "CA", "C"});
    atoms.insert(atoms.end(), more.begin(), more.end());
    // The ranges join without a gap, so no atom is dropped. Both residues lack atoms, which Raw
    // must leave missing.
    std::vector<Residue> residues{residue("ALA", 0, 2, 1), residue("ALA", 2, 5, 2)};
    // A variant and an insertion code are set to show that the whole residue is carried over, not
    // just its name and range.
    residues[1].variants.push_back(CTerminus{});
    residues[1].ins_code = 'A';
    const auto [out_atoms, out_residues] = complete_protein_residues(atoms, residues, Completion::Raw);
    EXPECT_EQ(out_atoms, atoms);
    EXPECT_EQ(out_residues, residues);
}

TEST(Completion, InnerAlanineGetsItsCbAtTheSuperposedPosition) {
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    // A residue on each side makes the alanine neither first nor last, so it gets CB but no OXT.
    std::vector<Atom> atoms{atom("SE", {0, 0, 0}, Element::Se)};
    const auto backbone = from_template(ala, {"N", "CA", "C", "O"});
    atoms.insert(atoms.end(), backbone.begin(), backbone.end());
    atoms.push_back(atom("SE", {30, 0, 0}, Element::Se));
    std::vector<Residue> residues{residue("MSE", 0, 1, 1), residue("ALA", 1, 5, 2), residue("MSE", 5, 6, 3)};
    // Completion changes the range but must carry the variants along.
    residues[1].variants.emplace_back(std::in_place_type<Disulfide>);

    const auto [out, res] = complete_protein_residues(atoms, residues, Completion::Heavy);
    // Six input atoms and the placed CB.
    ASSERT_EQ(out.size(), 7u);
    ASSERT_EQ(res.size(), 3u);
    // The inserted atom lengthens the middle range by one and moves the last residue from {5, 6}
    // to {6, 7}.
    EXPECT_EQ(res[0].atom_range, (AtomRange{0, 1}));
    EXPECT_EQ(res[1].atom_range, (AtomRange{1, 6}));
    EXPECT_EQ(res[2].atom_range, (AtomRange{6, 7}));
    EXPECT_EQ(res[1].variants, residues[1].variants);
    EXPECT_EQ(res[1].label_seq, 2);
    // Observed atoms stay in front, unchanged and in their order; placed ones follow at the end of
    // the residue.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out[1 + i], atoms[1 + i]);
    const Atom& cb = out[5];
    EXPECT_EQ(cb.name.view(), "CB  ");
    EXPECT_EQ(cb.element, Element(Element::C));
    // Placed atoms get full occupancy and zero B-factor, not values taken from their neighbours,
    // and are marked as not observed.
    EXPECT_EQ(cb.occupancy, 1.0f);
    EXPECT_EQ(cb.b_factor, 0.0f);
    EXPECT_EQ(cb.formal_charge, 0);
    EXPECT_FALSE(cb.observed);
    EXPECT_LT(distance(cb.position, kPose.apply(ideal(find(ala, "CB")))), 1e-3f);
    EXPECT_EQ(out[6], atoms[5]);  // MSE has no template
}

// One residue through append_missing_atoms: which atoms are placed, in which
// order, for the residue's position in the chain and the level.
TEST(Completion, PlacedAtomsFollowTerminusAndLevel) {
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    const auto& pro = amino_acid_template(AminoAcid::PRO);
    const auto& da = dna_template(Nucleotide::A);
    const auto& ra = rna_template(Nucleotide::A);
    const std::vector<std::string> ala_heavy{"N", "CA", "C", "O", "CB"};
    struct Case {
        const char* what;
        const ResidueTemplate* tmpl;
        std::vector<std::string> present;
        bool first, last;
        Completion level;
        std::vector<std::string> placed;
    };
    // Placed atoms are listed in template order, heavy atoms before hydrogens. OXT and HXT need
    // the last residue, H2 the first, and proline gets its H only at the start. A nucleotide that
    // opens a chain without a phosphate keeps that gap, whereas an inner one gets P, OP1 and OP2;
    // OP3 is not placed in any of these cases.
    const Case cases[] = {
        {"inner heavy", &ala, {"N", "CA", "C", "O"}, false, false, Completion::Heavy, {"CB"}},
        {"inner all", &ala, {"N", "CA", "C", "O"}, false, false, Completion::AllAtom,
         {"CB", "H", "HA", "HB1", "HB2", "HB3"}},
        {"inner missing O", &ala, {"N", "CA", "C", "CB"}, false, false, Completion::Heavy, {"O"}},
        {"inner missing N", &ala, {"CA", "C", "O", "CB"}, false, false, Completion::Heavy, {"N"}},
        {"complete", &ala, ala_heavy, false, false, Completion::Heavy, {}},
        {"first heavy", &ala, ala_heavy, true, false, Completion::Heavy, {}},
        {"first all", &ala, ala_heavy, true, false, Completion::AllAtom, {"H", "H2", "HA", "HB1", "HB2", "HB3"}},
        {"last heavy", &ala, ala_heavy, false, true, Completion::Heavy, {"OXT"}},
        {"last all", &ala, ala_heavy, false, true, Completion::AllAtom,
         {"OXT", "H", "HA", "HB1", "HB2", "HB3", "HXT"}},
        {"only residue", &ala, ala_heavy, true, true, Completion::AllAtom,
         {"OXT", "H", "H2", "HA", "HB1", "HB2", "HB3", "HXT"}},
        {"pro inner", &pro, heavy_except(pro, {"OXT"}), false, false, Completion::AllAtom,
         {"HA", "HB2", "HB3", "HG2", "HG3", "HD2", "HD3"}},
        {"pro first", &pro, heavy_except(pro, {"OXT"}), true, false, Completion::AllAtom,
         {"H", "HA", "HB2", "HB3", "HG2", "HG3", "HD2", "HD3"}},
        {"na first without P", &da, heavy_except(da, {"OP3", "P", "OP1", "OP2", "N6"}), true, false,
         Completion::Heavy, {"N6"}},
        {"na inner without P", &da, heavy_except(da, {"OP3", "P", "OP1", "OP2"}), false, false, Completion::Heavy,
         {"P", "OP1", "OP2"}},
        {"na last never OP3", &da, heavy_except(da, {"OP3"}), true, true, Completion::Heavy, {}},
        {"na hydrogens", &da, heavy_except(da, {"OP3"}), false, true, Completion::AllAtom,
         {"HOP3", "HOP2", "H5'", "H5''", "H4'", "H3'", "H2'", "H2''", "H1'", "H8", "H61", "H62", "H2"}},
        {"rna ribose", &ra, heavy_except(ra, {"OP3", "O2'"}), false, false, Completion::Heavy, {"O2'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto atoms = from_template(*c.tmpl, c.present);
        // Surrounding atoms that belong to other residues are ignored.
        std::vector<Atom> input{atom("P", {100, 0, 0}, Element::P)};
        input.insert(input.end(), atoms.begin(), atoms.end());
        // In the "inner heavy" case this stray CB would count as present, and nothing would be
        // placed, if the end of the range were ignored.
        input.push_back(atom("CB", {0, 100, 0}));
        // One atom is already in the output, to show that the call appends and does not clear;
        // hence the index 1 + i below.
        std::vector<Atom> out{atom("X", {})};
        append_missing_atoms(input, 1, 1 + atoms.size(), *c.tmpl, c.first, c.last, c.level, out);
        ASSERT_EQ(out.size(), 1 + c.placed.size());
        for (std::size_t i = 0; i < c.placed.size(); ++i) {
            const Atom& a = out[1 + i];
            // Names are written padded with blanks to four characters even though the template
            // pads with NULs.
            EXPECT_EQ(std::string(a.name.view()), (c.placed[i] + "    ").substr(0, 4));
            const auto& t = find(*c.tmpl, c.placed[i]);
            EXPECT_EQ(a.element, Element(t.element));
            EXPECT_FALSE(a.observed);
            // The place is compared with the template atom moved by the same pose, which tests the
            // fit and not just the list of names.
            EXPECT_LT(distance(a.position, kPose.apply(ideal(t))), 1e-3f) << c.placed[i];
        }
    }
}

TEST(Completion, NamesMatchAfterTrimmingSpacesAndNuls) {
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    auto atoms = from_template(ala, {"N", "CA", "C", "O", "CB"});
    // Each name is a different mix of leading and trailing blanks or NULs, and all five must
    // match, leaving nothing to place.
    atoms[0].name = AtomName::raw(" N  ");
    atoms[1].name = AtomName::raw(" CA ");
    atoms[2].name = AtomName::raw("C\0\0\0");
    atoms[3].name = AtomName::raw("\0O \0");
    atoms[4].name = AtomName::raw("CB  ");
    std::vector<Atom> out;
    append_missing_atoms(atoms, 0, atoms.size(), ala, false, false, Completion::Heavy, out);
    EXPECT_TRUE(out.empty());
    // "C A" no longer matches CA, so CA is missing; the other four atoms still suffice for a fit
    // and it is placed anew.
    atoms[1].name = AtomName::raw("C A ");  // inner blanks stay
    append_missing_atoms(atoms, 0, atoms.size(), ala, false, false, Completion::Heavy, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].name.view(), "CA  ");
}

TEST(Completion, TheFirstMatchingAtomIsFitted) {
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    auto atoms = from_template(ala, {"N", "CA", "C", "O"});
    // If this distant atom took part in the fit, CB would land far from its expected place.
    atoms.push_back(atom("CA", {50, 50, 50}));  // a later duplicate is ignored
    std::vector<Atom> out;
    append_missing_atoms(atoms, 0, atoms.size(), ala, false, false, Completion::Heavy, out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_LT(distance(out[0].position, kPose.apply(ideal(find(ala, "CB")))), 1e-3f);
}

TEST(Completion, UnfittableResiduesGiveARecordAndNothingAppended) {
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    const std::string target = "tavik::entity::molecule::complete";
    struct Case {
        const char* what;
        std::vector<Atom> atoms;
        Completion level;
        std::string message;
    };
    // The missing count covers only atoms the level and position call for. With N and CA present
    // at Heavy, C, O and CB are missing, which makes 3. With nothing matched at AllAtom, five
    // heavy atoms and five hydrogens make 10; the terminal ones are not counted because the
    // residue is an inner one.
    const Case cases[] = {
        {"two matched", from_template(ala, {"N", "CA"}), Completion::Heavy,
         "atom completion: residue ALA has 2 matched atoms (need 3); leaving 3 missing atom(s) unfilled"},
        {"none matched", {atom("ZZ", {1, 2, 3})}, Completion::AllAtom,
         "atom completion: residue ALA has 0 matched atoms (need 3); leaving 10 missing atom(s) unfilled"},
        {"on a line", {atom("N", {0, 0, 0}), atom("CA", {1, 1, 1}), atom("C", {2.5f, 2.5f, 2.5f})},
         Completion::Heavy,
         "atom completion: residue ALA has 3 collinear matched atoms (no unique rigid fit); leaving 2 missing "
         "atom(s) unfilled"},
        {"nearly a line",
         {atom("N", {0, 0, 0}), atom("CA", {1, 0.0005f, 0}), atom("C", {3, 0, 0}), atom("O", {2, 0, 0.001f})},
         Completion::Heavy,
         "atom completion: residue ALA has 4 collinear matched atoms (no unique rigid fit); leaving 1 missing "
         "atom(s) unfilled"},
        {"one point", {atom("N", {1, 1, 1}), atom("CA", {1, 1, 1}), atom("C", {1, 1, 1})}, Completion::Heavy,
         "atom completion: residue ALA has 3 collinear matched atoms (no unique rigid fit); leaving 2 missing "
         "atom(s) unfilled"},
    };
    for (const Case& c : cases) {
        // Atoms on one line, or at one point, leave the rotation about that line undetermined, so
        // enough matches alone do not permit a fit and the residue is left as it is.
        SCOPED_TRACE(c.what);
        LogCapture capture;
        std::vector<Atom> out;
        append_missing_atoms(c.atoms, 0, c.atoms.size(), ala, false, false, c.level, out);
        EXPECT_TRUE(out.empty());
        ASSERT_EQ(capture.records.size(), 1u);
        EXPECT_EQ(capture.records[0].level, log::Level::Debug);
        EXPECT_EQ(capture.records[0].target, target);
        EXPECT_EQ(capture.records[0].message, c.message);
    }
    {
        // Off the line by more than the tolerance: fitted, no record.
        LogCapture capture;
        // CA lies 0.01 off the line here, against 0.0005 in the nearly straight case above, so the
        // two tests bracket the tolerance.
        const std::vector<Atom> bent{atom("N", {0, 0, 0}), atom("CA", {1, 0.01f, 0}), atom("C", {3, 0, 0})};
        std::vector<Atom> out;
        append_missing_atoms(bent, 0, bent.size(), ala, false, false, Completion::Heavy, out);
        // The two atoms are O and CB, the heavy atoms an inner alanine still lacks.
        EXPECT_EQ(out.size(), 2u);
        EXPECT_TRUE(capture.records.empty());
    }
    {
        // Nothing to place: neither a fit nor a record.
        LogCapture capture;
        const auto heavy = from_template(ala, {"N", "CA", "C", "O", "CB"});
        std::vector<Atom> out;
        append_missing_atoms(heavy, 0, heavy.size(), ala, false, false, Completion::Heavy, out);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(capture.records.empty());
    }
}

TEST(Completion, FullAlanineFromNCAndOUnderManyPoses) {
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 300; ++trial) {
        // Angles reach half a turn either way and shifts go up to 40 along each axis, so the fit
        // is tried far from the starting position as well as near it.
        const Alignment pose = rotation_about(u(rng), u(rng), u(rng), 3.14159 * u(rng),
                                              {float(40 * u(rng)), float(40 * u(rng)), float(40 * u(rng))});
        // Three atoms is the smallest number that can be fitted, and CA, at the centre of the
        // residue, has to be rebuilt too.
        const auto atoms = from_template(ala, {"N", "C", "O"}, pose);
        // A lone residue is both first and last, which is why OXT is expected although the level
        // is only Heavy.
        const std::vector<Residue> residues{residue("ALA", 0, 3)};
        const auto [out, res] = complete_protein_residues(atoms, residues, Completion::Heavy);
        ASSERT_EQ(names_of(out), (std::vector<std::string>{"N   ", "C   ", "O   ", "CA  ", "CB  ", "OXT "}));
        ASSERT_EQ(res[0].atom_range, (AtomRange{0, 6}));
        for (const char* n : {"CA", "CB", "OXT"}) {
            // The second letter tells the names apart: A for CA at index 3, B for CB at index 4,
            // and X for OXT at index 5, right after the three observed atoms.
            const std::size_t i = n[1] == 'A' ? 3 : (n[1] == 'B' ? 4 : 5);
            EXPECT_LT(distance(out[i].position, pose.apply(ideal(find(ala, n)))), 1e-3f) << trial << " " << n;
        }
    }
}

TEST(Completion, TemplateChoiceFollowsTheEntityType) {
    // Each residue lacks one heavy atom; the entity type decides the template.
    const auto& da = dna_template(Nucleotide::A);
    const auto& ra = rna_template(Nucleotide::A);
    const auto& du = rna_template(Nucleotide::U);
    const auto& dt = dna_template(Nucleotide::T);
    // Appends one residue that lacks the named atoms, with a range that starts where the previous
    // residue ended, so the ranges stay contiguous.
    auto block = [](std::vector<Atom>& atoms, std::vector<Residue>& res, const ResidueTemplate& t,
                    std::string_view name, const std::vector<std::string>& except) {
        const auto part = from_template(t, heavy_except(t, except));
        // Taken before the insertion, since afterwards the size is the end of the range.
        const auto start = std::uint32_t(atoms.size());
        atoms.insert(atoms.end(), part.begin(), part.end());
        res.push_back(residue(name, start, std::uint32_t(atoms.size()), std::int32_t(res.size() + 1)));
    };
    {
        std::vector<Atom> atoms;
        std::vector<Residue> res;
        block(atoms, res, da, "A", {"OP3", "N6"});   // A in DNA means DA
        block(atoms, res, du, "U", {"OP3", "O4"});   // U has no DNA template
        block(atoms, res, dt, "DT", {"OP3", "C7"});
        const auto [out, out_res] = complete_na_residues(atoms, res, Completion::Heavy, MoleculeType::DNA);
        // Two atoms are added, N6 and C7. The U residue has no template in a DNA entity and passes
        // through with its gap.
        EXPECT_EQ(out.size(), atoms.size() + 2);
        EXPECT_EQ(out_res[0].atom_range.size(), res[0].atom_range.size() + 1);
        // The placed atom comes last in its residue, and the range end is exclusive, hence end -
        // 1.
        EXPECT_EQ(out[out_res[0].atom_range.end - 1].name.view(), "N6  ");
        EXPECT_EQ(out_res[1].atom_range.size(), res[1].atom_range.size());
        EXPECT_EQ(out[out_res[2].atom_range.end - 1].name.view(), "C7  ");
    }
    {
        std::vector<Atom> atoms;
        std::vector<Residue> res;
        block(atoms, res, ra, "A", {"OP3", "O2'"});
        block(atoms, res, dt, "T", {"OP3", "C7"});  // T has no RNA template
        const auto [out, out_res] = complete_na_residues(atoms, res, Completion::Heavy, MoleculeType::RNA);
        // O2' is the one atom added. It exists in the RNA template alone, so its presence shows
        // that A was not taken for the DNA form.
        EXPECT_EQ(out.size(), atoms.size() + 1);
        EXPECT_EQ(out[out_res[0].atom_range.end - 1].name.view(), "O2' ");
        EXPECT_EQ(out_res[1].atom_range.size(), res[1].atom_range.size());
    }
    // A protein type is a fault even with nothing to complete, so the type must be checked before
    // the residues are looked at.
    EXPECT_THROW(complete_na_residues({}, {}, Completion::Heavy, MoleculeType::Protein), InternalFault);
}

TEST(Completion, UncoveredAtomsAreDroppedAndRangesChecked) {
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    auto atoms = from_template(ala, {"N", "CA", "C", "O", "CB", "N", "CA", "C", "O", "CB"});
    // Atoms 5..7 belong to a dropped residue and no range covers them.
    const std::vector<Residue> residues{residue("ALA", 0, 5, 1), residue("ALA", 8, 10, 2)};
    for (Completion level : {Completion::Raw, Completion::Heavy}) {
        const auto [out, res] = complete_protein_residues(atoms, residues, level);
        // The output is packed: after five atoms of the first residue the second starts at 5, not
        // at its old index 8.
        EXPECT_EQ(res[1].atom_range.start, 5u);
        EXPECT_EQ(out[5], atoms[8]);
        EXPECT_EQ(out.size(), 7u);  // at Heavy residue 2 has only two fit atoms
    }
    const std::vector<Residue> bad{residue("ALA", 8, 11)};
    // The input has ten atoms, so an end of 11 runs past it. Raw has to check this as well,
    // because it copies by range.
    EXPECT_THROW(complete_protein_residues(atoms, bad, Completion::Raw), InternalFault);
    const std::vector<Residue> reversed{residue("ALA", 5, 4)};
    // With unsigned indexes an end before the start would otherwise give a huge length.
    EXPECT_THROW(complete_protein_residues(atoms, reversed, Completion::Heavy), InternalFault);
    std::vector<Atom> out;
    // The single residue function does its own check, since it can be called without the chain
    // level one.
    EXPECT_THROW(append_missing_atoms(atoms, 9, 11, ala, false, false, Completion::Heavy, out), InternalFault);
}

TEST(Completion, ChainEndsGetTheirTerminalAtoms) {
    const auto& ala = amino_acid_template(AminoAcid::ALA);
    const std::vector<std::string> heavy{"N", "CA", "C", "O", "CB"};
    auto atoms = from_template(ala, heavy);
    // A second pose, so each residue has to be fitted on its own and cannot reuse the motion of
    // the first.
    const auto second = from_template(ala, heavy, rotation_about(1, 0, 0, 0.5, {4, 0, 0}));
    atoms.insert(atoms.end(), second.begin(), second.end());
    const std::vector<Residue> residues{residue("ALA", 0, 5, 1), residue("ALA", 5, 10, 2)};
    const auto [out, res] = complete_protein_residues(atoms, residues, Completion::AllAtom);
    const std::span<const Atom> all(out);
    // The names are cut out with the returned ranges, so a wrong range fails here even if the
    // atoms themselves are right.
    const auto first = names_of(all.subspan(res[0].atom_range.start, res[0].atom_range.size()));
    const auto last = names_of(all.subspan(res[1].atom_range.start, res[1].atom_range.size()));
    // The first residue gets H2 but no OXT, and the last one the reverse together with HXT.
    // Terminal atoms belong to the ends of the chain and not to each residue.
    EXPECT_EQ(first, (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "H   ", "H2  ", "HA  ",
                                               "HB1 ", "HB2 ", "HB3 "}));
    EXPECT_EQ(last, (std::vector<std::string>{"N   ", "CA  ", "C   ", "O   ", "CB  ", "OXT ", "H   ", "HA  ",
                                              "HB1 ", "HB2 ", "HB3 ", "HXT "}));
}
