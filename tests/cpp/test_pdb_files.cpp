/*
 * Reads real PDB fixtures, checks their entity and atom counts, and sends the entities through the
 * writer and back. Entities are not compared directly after a round trip: written() first reduces
 * them to what the format can carry, and the two reductions are compared. round_trip_text wraps
 * the entities in shared handles, validates them and only then writes. One fixture with insertion
 * codes has its own test, because its residues merge on the way.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "adapters/pdb/parse.hpp"
#include "adapters/pdb/refuse.hpp"
#include "adapters/pdb/write.hpp"
#include "test_data.hpp"

using namespace tavik;
namespace pdb = tavik::adapters::pdb;

using tavik::test::read_fixture;

namespace {

// A parse error is reported with its text but does not abort, and the caller gets an empty vector.
std::vector<MoleculeEntity> read(std::string_view text, Completion level = Completion::Raw) {
    auto r = pdb::parse::parse_pdb_to_entities(text, level);
    EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    return r ? std::move(*r) : std::vector<MoleculeEntity>{};
}

// Takes the entities by value and moves each one into its handle. Callers that still need theirs,
// like round_trip_text, pass a copy.
std::vector<pdb::write::EntityHandle> share(std::vector<MoleculeEntity> es) {
    std::vector<pdb::write::EntityHandle> out;
    for (auto& e : es) out.push_back(std::make_shared<const MoleculeEntity>(std::move(e)));
    return out;
}

// What a PDB document can carry: polymers with their residues' names,
// numbers and atoms, then every other atom in document order.
struct Written {
    struct Polymer {
        EntityKind kind;
        std::string chain;
        // Holds only name and number, so residues differing in nothing but their insertion code
        // compare equal here.
        std::vector<std::pair<ResName, std::int32_t>> residues;
        std::vector<Atom> atoms;
        bool operator==(const Polymer&) const = default;
    };
    std::vector<Polymer> polymers;
    std::vector<Atom> others;
    std::vector<ResName> other_names;  // one per atom
};

// Entities with residues become polymers, and the rest are flattened atom by atom, so how those
// atoms were grouped into entities is not compared. An entity without residues must be a small
// molecule or a bulk one, since as_bulk is dereferenced when as_small gives null.
Written written(const std::vector<MoleculeEntity>& es) {
    Written w;
    for (const auto& e : es) {
        if (const auto* residues = e.residues()) {
            Written::Polymer p{e.kind(), e.chain_id(), {}, {}};
            for (const Residue& r : *residues) {
                p.residues.emplace_back(r.name, r.label_seq);
                // Goes through the residue ranges, so polymer atoms that no residue covers are not
                // part of the comparison.
                for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end; ++i) p.atoms.push_back(e.atoms().atom(i));
            }
            w.polymers.push_back(std::move(p));
        } else {
            ResName name = e.as_small() ? e.as_small()->residue_name : e.as_bulk()->residue_name;
            for (const Atom& a : e.atoms().to_atoms()) {
                w.others.push_back(a);
                w.other_names.push_back(name);
            }
        }
    }
    return w;
}

std::string round_trip_text(const std::vector<MoleculeEntity>& es) {
    auto handles = share(es);
    auto ok = pdb::refuse::validate_writable(handles);
    // A refusal fails the test but the document is still written, so the later comparisons run as
    // well.
    EXPECT_TRUE(ok.has_value()) << (ok ? "" : ok.error().display());
    return pdb::write::write_pdb_document(handles);
}

}  // namespace

TEST(PdbFiles, ReadAtBothLevels) {
    struct Case { std::string_view file; std::size_t raw_atoms; std::size_t entities; };
    const Case cases[] = {{"1crn.pdb", 327, 1}, {"1ubq.pdb", 660, 2}, {"3o5r.pdb", 1326, 3}, {"1dix.pdb", 1748, 2}};
    for (const auto& c : cases) {
        std::string text = read_fixture(std::string(c.file));
        for (Completion level : {Completion::Raw, Completion::Heavy}) {
            auto es = read(text, level);
            ASSERT_EQ(es.size(), c.entities) << c.file;
            std::size_t atoms = 0;
            for (const auto& e : es) atoms += e.atoms().size();
            // The total is checked only at Raw, because Heavy may add or drop atoms. The number of
            // entities has to match at both levels.
            if (level == Completion::Raw) {
                EXPECT_EQ(atoms, c.raw_atoms) << c.file;
            }
            EXPECT_EQ(es[0].kind(), EntityKind::Protein) << c.file;
            EXPECT_EQ(es[0].chain_id(), "A") << c.file;
        }
    }
    auto ubq = read(read_fixture("1ubq.pdb"));
    ASSERT_NE(ubq[1].as_bulk(), nullptr);
    EXPECT_EQ(ubq[1].as_bulk()->molecule_count, 58u);
    EXPECT_EQ(ubq[1].chain_id(), "A");
    EXPECT_EQ(ubq[0].residues()->size(), 76u);
}

TEST(PdbFiles, CrLfFileReadsLikeItsLfCopy) {
    std::string crlf = read_fixture("1crn.pdb");
    // Without this check, a fixture stored with plain line feeds would be compared with itself and
    // the test would prove nothing.
    ASSERT_NE(crlf.find("\r\n"), std::string::npos);
    std::string lf;
    // Only a carriage return directly before a line feed is removed; a lone one would stay.
    for (std::size_t i = 0; i < crlf.size(); ++i)
        if (!(crlf[i] == '\r' && i + 1 < crlf.size() && crlf[i + 1] == '\n')) lf.push_back(crlf[i]);
    EXPECT_EQ(read(crlf), read(lf));
}

TEST(PdbFiles, RoundTripKeepsTheAtoms) {
    for (std::string_view file : {"1crn.pdb", "1ubq.pdb", "3o5r.pdb"}) {
        auto first = read(read_fixture(std::string(file)));
        std::string text = round_trip_text(first);
        auto second = read(text);
        Written a = written(first), b = written(second);
        EXPECT_EQ(a.polymers, b.polymers) << file;
        EXPECT_EQ(a.others, b.others) << file;
        EXPECT_EQ(a.other_names, b.other_names) << file;
        // Guards against two empty readings that would compare equal.
        EXPECT_FALSE(a.polymers.empty());
        // Written once more, the document is unchanged.
        EXPECT_EQ(round_trip_text(second), text) << file;
    }
}

TEST(PdbFiles, RoundTripLosesOnlyInsertionCodes) {
    // 1dix numbers residues 1X-4X and then 2-4: without insertion codes the
    // writer's 2X and 2 meet in one residue, whose first atoms win.
    auto first = read(read_fixture("1dix.pdb"));
    auto second = read(round_trip_text(first));
    Written a = written(first), b = written(second);
    EXPECT_EQ(a.others, b.others);
    ASSERT_EQ(a.polymers.size(), 1u);
    ASSERT_EQ(b.polymers.size(), 1u);
    const auto& ra = a.polymers[0].residues;
    const auto& rb = b.polymers[0].residues;
    std::size_t inserted = 0;
    // The four codes belong to 1X to 4X. Their residues and 2 to 4 make up the first seven of the
    // chain.
    for (const Residue& r : *first[0].residues()) inserted += r.ins_code.has_value();
    EXPECT_EQ(inserted, 4u);
    ASSERT_EQ(rb.size(), ra.size() - 3);  // 2X/2, 3X/3 and 4X/4 merge
    // The first seven residues become four, 1X having no partner to merge with. From there on the
    // chains must agree, index 7 of the original against index 4 of the reread one.
    EXPECT_EQ(std::vector(ra.begin() + 7, ra.end()), std::vector(rb.begin() + 4, rb.end()));
}
