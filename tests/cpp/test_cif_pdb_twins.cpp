/*
 * Checks that the mmCIF and PDB readers give the same atoms and polymer sequences for structures
 * held in both formats. Each file of a pair is read with Completion::Raw, and carried() reduces
 * the resulting entities to sorted lists that leave out chain ids, residue numbers and entity
 * order. The two reductions are then compared list by list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "adapters/cif/read.hpp"
#include "adapters/pdb/parse.hpp"
#include "entity/molecule/protein.hpp"
#include "test_data.hpp"
#include "util/fixed.hpp"

using namespace tavik;

using tavik::test::read_file;

namespace {

using AtomKey = std::tuple<int, std::string, std::string, int, std::string, std::string, std::string>;

// Strips spaces at both ends, so padded residue names compare equal; a name of nothing but spaces
// becomes empty.
std::string trimmed(std::string_view s) {
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    return std::string(s);
}

// What both formats carry, whatever the chain ids and numbering: the atoms
// by molecule type, residue and name with their positions, and each
// polymer's residue-name sequence.
struct Carried {
    std::vector<AtomKey> atoms;
    std::vector<std::vector<std::string>> sequences;
};

Carried carried(const std::vector<MoleculeEntity>& entities) {
    Carried c;
    for (const auto& e : entities) {
        const AtomColumns& a = e.atoms();
        auto add = [&](const std::string& res, std::size_t i) {
            // Coordinates are compared as text with three decimals, so float noise below that,
            // such as 1.4580001 against 1.458, does not separate the twins.
            c.atoms.emplace_back(int(e.molecule_type()), res,
                                 std::string(entity::molecule::trimmed_atom_name(a.names[i])), int(a.elements[i].code),
                                 format_fixed(a.positions[i].x, 3), format_fixed(a.positions[i].y, 3),
                                 format_fixed(a.positions[i].z, 3));
        };
        if (const auto* residues = e.residues()) {
            std::vector<std::string> seq;
            for (const Residue& r : *residues) {
                seq.push_back(trimmed(r.name.view()));
                for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end; ++i) add(seq.back(), i);
            }
            c.sequences.push_back(std::move(seq));
        } else {
            // Without residues the entity must be small or bulk, and its single residue name
            // stands for all its atoms.
            const ResName& code = e.as_small() ? e.as_small()->residue_name : e.as_bulk()->residue_name;
            for (std::size_t i = 0; i < a.size(); ++i) add(trimmed(code.view()), i);
        }
    }
    // Sorting removes the order of entities and atoms but keeps duplicates, so a doubled atom
    // still shows up as a difference.
    std::sort(c.atoms.begin(), c.atoms.end());
    std::sort(c.sequences.begin(), c.sequences.end());
    return c;
}

}  // namespace

TEST(CifPdbTwins, BothFormatsCarryTheSameAtoms) {
    TAVIK_SHARED_STRUCTURES_OR_SKIP(dir);
    std::size_t compared = 0;
    for (const char* id : {"1ubq", "1bna", "4gxy", "1igy", "2axd", "5ugo", "7gsa", "4i39", "1ffk"}) {
        const auto cif_path = dir / (std::string(id) + ".cif");
        const auto pdb_path = dir / (std::string(id) + ".pdb");
        if (!std::filesystem::exists(cif_path) || !std::filesystem::exists(pdb_path)) continue;
        auto cif = adapters::cif::read::read_mmcif(read_file(cif_path), Completion::Raw);
        auto pdb = adapters::pdb::parse::parse_pdb_to_entities(read_file(pdb_path), Completion::Raw);
        ASSERT_TRUE(cif.has_value()) << id;
        ASSERT_TRUE(pdb.has_value()) << id;
        const Carried a = carried(*cif), b = carried(*pdb);
        EXPECT_EQ(a.atoms.size(), b.atoms.size()) << id;
        // Compared inside EXPECT_TRUE, so a mismatch prints the id and not both full atom lists.
        EXPECT_TRUE(a.atoms == b.atoms) << id;
        EXPECT_EQ(a.sequences, b.sequences) << id;
        ++compared;
    }
    // Without this a data directory lacking any complete pair would pass with nothing compared.
    if (compared == 0) GTEST_SKIP() << "no mmCIF/PDB twins in the shared data";
}
