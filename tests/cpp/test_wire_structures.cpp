// Snapshot round trips of real structures read with the PDB reader. Residues
// that share a number (insertion codes, as in 1dix) merge on the wire, so
// those files are only stable from the second round trip on.
#include <gtest/gtest.h>

#include <string>

#include "adapters/pdb/parse.hpp"
#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"
#include "test_data.hpp"

using namespace tavik;
using namespace tavik::ops::wire;

using tavik::test::read_fixture;

namespace {

// Whether any polymer has two adjacent residues with one number.
bool has_shared_number(const MoleculeEntity& e) {
    if (const auto* rs = e.residues())
        for (std::size_t i = 1; i < rs->size(); ++i)
            if ((*rs)[i].label_seq == (*rs)[i - 1].label_seq) return true;
    return false;
}

bool shares_numbers(const std::vector<MoleculeEntity>& es) {
    for (const auto& e : es)
        if (has_shared_number(e)) return true;
    return false;
}

struct Case {
    const char* file;
    Completion level;
    bool merges;  // residues share a number, so the first re-encoding differs
};

}  // namespace

TEST(SnapshotStructures, RoundTripsReEncodeToTheSameBytes) {
    const Case cases[] = {
        {"1crn.pdb", Completion::Raw, false},   {"1crn.pdb", Completion::Heavy, false},
        {"1ubq.pdb", Completion::Raw, false},   {"1ubq.pdb", Completion::AllAtom, false},
        {"1dix.pdb", Completion::Raw, true},    {"1dix.pdb", Completion::Heavy, true},
        {"3o5r.pdb", Completion::Heavy, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto read = adapters::pdb::parse::parse_pdb_to_entities(read_fixture(c.file), c.level);
        ASSERT_TRUE(read) << read.error().display();
        ASSERT_EQ(shares_numbers(*read), c.merges);
        const Bytes first = serialize::serialize_entities(*read);

        auto once = deserialize::deserialize_assembly(first);
        ASSERT_TRUE(once) << once.error().display();
        ASSERT_EQ(once->size(), read->size());
        for (std::size_t k = 0; k < read->size(); ++k) {
            EXPECT_EQ(once->entities()[k]->kind(), (*read)[k].kind());
            EXPECT_EQ(once->entities()[k]->id(), (*read)[k].id());
            EXPECT_EQ(once->entities()[k]->chain_id(), (*read)[k].chain_id());
        }
        const Bytes second = serialize::serialize_assembly(*once);
        EXPECT_EQ(first.size(), second.size());
        if (!c.merges) {
            EXPECT_EQ(second, first);
            continue;
        }
        EXPECT_NE(second, first);
        auto twice = deserialize::deserialize_assembly(second);
        ASSERT_TRUE(twice) << twice.error().display();
        for (const auto& h : once->entities()) EXPECT_FALSE(has_shared_number(*h));
        EXPECT_EQ(serialize::serialize_assembly(*twice), second);
    }
}
