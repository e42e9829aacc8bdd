/*
 * Sends entities through the mmCIF writer and back through the reader, then checks that what the
 * writer is meant to keep came back. Entities come either from fixture files or from a hand-built
 * protein and ligand whose names need quoting. Both routes pass through read_back, which
 * serialises a copy and parses the text again. For the fixtures, written_rows then reduces the two
 * sides to sorted, rounded tuples, so the comparison ignores atom order and any precision the text
 * format drops.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "adapters/cif/read.hpp"
#include "adapters/cif/write.hpp"
#include "entity/molecule/protein.hpp"
#include "util/fixed.hpp"
#include "test_data.hpp"

using namespace tavik;

using tavik::test::read_fixture;

namespace {

using Row = std::tuple<int, std::string, std::string, int, std::string, std::string, std::string, std::string,
                       std::string, int>;

// What the writer keeps of each atom it writes: names trimmed, coordinates
// to 3 decimals, occupancy and B-factor to 2.
std::vector<Row> written_rows(const std::vector<MoleculeEntity>& entities) {
    std::vector<Row> rows;
    // The tuple leaves out the chain id, because the writer may give a non-polymer a fresh label;
    // polymer chain ids are compared separately in the fixture test.
    auto add = [&](const MoleculeEntity& e, std::string_view res, std::size_t i) {
        const AtomColumns& a = e.atoms();
        rows.emplace_back(int(e.molecule_type()), std::string(res),
                          std::string(entity::molecule::trimmed_atom_name(a.names[i])), int(a.elements[i].code),
                          format_fixed(a.positions[i].x, 3), format_fixed(a.positions[i].y, 3),
                          format_fixed(a.positions[i].z, 3), format_fixed(a.occupancies[i], 2),
                          format_fixed(a.b_factors[i], 2), int(a.formal_charges[i]));
    };
    // Residue names are padded with trailing blanks, so these are cut before names are compared.
    auto trim = [](std::string_view s) {
        while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
        return s;
    };
    for (const auto& e : entities) {
        if (const auto* residues = e.residues()) {
            // Walking residue ranges rather than the atom columns skips atoms that no residue
            // covers, which the writer does not write either.
            for (const Residue& r : *residues)
                for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end; ++i) add(e, trim(r.name.view()), i);
        } else {
            // An entity without residues must be small or bulk here, since the bulk pointer is
            // dereferenced unchecked once as_small() returns null.
            const ResName& code = e.as_small() ? e.as_small()->residue_name : e.as_bulk()->residue_name;
            for (std::size_t i = 0; i < e.atoms().size(); ++i) add(e, trim(code.view()), i);
        }
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<MoleculeEntity> read_back(const std::vector<MoleculeEntity>& entities) {
    // The assembly takes its entities by move, and the caller still needs the originals for the
    // comparison.
    std::vector<MoleculeEntity> copy = entities;
    auto text = adapters::cif::write::assembly_to_mmcif(Assembly(std::move(copy)));
    EXPECT_TRUE(text.has_value()) << text.error().display();
    // Raw is used whatever level the original was read at, so that completion cannot add atoms the
    // writer left out and hide the loss.
    auto back = adapters::cif::read::read_mmcif(text.value_or(""), Completion::Raw);
    EXPECT_TRUE(back.has_value()) << back.error().display();
    // A failed read returns no entities, so the caller's size assertion stops the test before it
    // indexes into them.
    return back ? std::move(*back) : std::vector<MoleculeEntity>{};
}

}  // namespace

TEST(CifRoundTrip, FixturesReadBackTheAtomsTheWriterWrote) {
    for (const char* file : {"1ubq.cif", "1bna.cif", "4i39.cif"}) {
        // At Heavy the original can also hold atoms placed by completion, and these must survive
        // writing like the ones from the file.
        for (Completion level : {Completion::Raw, Completion::Heavy}) {
            auto original = adapters::cif::read::read_mmcif(read_fixture(file), level);
            ASSERT_TRUE(original.has_value()) << file;
            auto back = read_back(*original);
            ASSERT_EQ(back.size(), original->size()) << file;
            for (std::size_t i = 0; i < back.size(); ++i) {
                EXPECT_EQ(back[i].molecule_type(), (*original)[i].molecule_type()) << file << " entity " << i;
                if ((*original)[i].is_polymer()) {
                    EXPECT_EQ(back[i].chain_id(), (*original)[i].chain_id());
                    ASSERT_EQ(back[i].residues()->size(), (*original)[i].residues()->size()) << file;
                }
            }
            EXPECT_EQ(written_rows(back), written_rows(*original)) << file;
        }
    }
}

TEST(CifRoundTrip, AwkwardNamesSurviveQuoting) {
    ProteinEntity p;
    Atom n, ca, c, o;
    n.name = AtomName::pad("N");
    n.element = Element::N;
    ca.name = AtomName::pad("CA");
    ca.element = Element::C;
    ca.position = {1.458f, 0, 0};
    c.name = AtomName::pad("C");
    c.element = Element::C;
    c.position = {2.009f, 1.42f, 0};
    o.name = AtomName::pad("O");
    o.element = Element::O;
    o.position = {1.251f, 2.39f, 0};
    p.atoms = AtomColumns::from_atoms({n, ca, c, o});
    Residue r;
    r.name = ResName::pad("GLY");
    r.label_seq = 5;
    r.atom_range = {0, 4};
    p.residues = {r};
    // A hash, a blank and a quote in one id: written bare, it would not come back as a single
    // value.
    p.chain_id = "C#1 'x";
    SmallMoleculeEntity lig;
    Atom l1;
    l1.name = AtomName::pad("_C'");
    l1.element = Element::C;
    Atom l2 = l1;
    // The copy keeps the carbon element of l1, so only the name and position differ.
    l2.name = AtomName::pad("data");
    l2.position = {1.5f, 0, 0};
    lig.atoms = AtomColumns::from_atoms({l1, l2});
    lig.residue_name = ResName::pad("'X");
    lig.chain_id = "Q";
    std::vector<MoleculeEntity> es;
    es.emplace_back(std::move(p));
    es.emplace_back(std::move(lig));
    auto back = read_back(es);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back[0].chain_id(), "C#1 'x");
    ASSERT_NE(back[1].as_small(), nullptr);
    EXPECT_EQ(back[1].as_small()->residue_name, ResName::pad("'X"));
    EXPECT_EQ(back[1].atoms().names[0], AtomName::pad("_C'"));
    EXPECT_EQ(back[1].atoms().names[1], AtomName::pad("data"));
}
