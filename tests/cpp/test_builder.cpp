// Entity builder: row intake (coordinate check, name rewrites, grouping,
// alternate locations, hints) and chains to entities (order, ids, buckets).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "entity/molecule/builder/builder.hpp"
#include "entity/molecule/builder/classify.hpp"
#include "util/log.hpp"
#include "log_capture.hpp"

using namespace tavik;
using namespace tavik::entity::molecule::builder;

namespace {

// Expected names go through pad, while make_row hands raw four bytes to the builder. The two agree
// for a short name such as "CA", which both turn into "CA" plus two spaces.
AtomName nm(std::string_view s) { return AtomName::pad(s); }
ResName rn(std::string_view s) { return ResName::pad(s); }

// One input row with defaults, so a test spells out only the columns it cares about. The
// constructor covers the leading columns up to the entity key; altloc, occupancy, insertion code,
// author name and element are assigned on the object afterwards.
struct Row {
    Row(std::string chain_ = "A", std::string res_ = "ALA", std::int32_t seq_ = 1, std::string name_ = "CA",
        float x_ = 0.0f, float y_ = 0.0f, float z_ = 0.0f, std::optional<std::string> key_ = std::nullopt)
        : chain(chain_), res(res_), seq(seq_), name(name_), x(x_), y(y_), z(z_), key(key_) {}
    std::string chain;
    std::string res;
    std::int32_t seq;
    std::string name;
    float x, y, z;
    std::optional<std::string> key;
    std::optional<std::uint8_t> altloc;
    float occ = 1.0f;
    std::optional<std::uint8_t> ins;
    std::optional<std::string> auth_atom;
    // Carbon regardless of the atom name. A "ZN" or "O" row is still carbon unless the test
    // overrides it, so an expected Ion or Solvent in these tests comes from names and not from the
    // element.
    Element element = Element::C;
};

// Translates a Row into the builder's input type. The label and author sequence numbers get the
// same value, which the sort test relies on when it compares the two.
AtomRow make_row(const Row& r) {
    AtomRow a;
    a.chain_id = r.chain;
    a.res_name = rn(r.res);
    a.seq = r.seq;
    a.auth_seq = r.seq;
    // raw reads four bytes from a pointer, so the appended spaces both pad short names and keep
    // the read inside the string, even for an empty name. Unlike a trimmed name, " N" keeps its
    // leading space and becomes " N" plus two spaces, which the classification tests need.
    a.name = AtomName::raw((r.name + std::string(4, ' ')).data());
    a.x = r.x;
    a.y = r.y;
    a.z = r.z;
    // Without a key the field stays unset, which is not the same as an empty key: the chain then
    // reports nullopt.
    if (r.key) a.entity_key = *r.key;
    a.altloc = r.altloc;
    a.occupancy = r.occ;
    a.ins_code = r.ins;
    if (r.auth_atom) a.auth_atom = nm(*r.auth_atom);
    a.element = r.element;
    return a;
}

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this helper. The
// calling test is marked failed but carries on with the row missing, so later mismatches may be a
// consequence of the first one.
void push(EntityBuilder& b, const Row& r) { ASSERT_TRUE(b.push_atom(make_row(r)).has_value()); }

// Backbone atoms spaced so no chain break appears between consecutive residues.
void push_amino_acid(EntityBuilder& b, std::string chain, std::string res, std::int32_t seq,
                     std::optional<std::uint8_t> ins = std::nullopt, std::optional<std::string> key = std::nullopt) {
    // Residue n starts at 3.8 * n and its atoms follow at steps of 1.2. For seq 1 that is N 3.8,
    // CA 5.0, C 6.2, O 7.4, and the next N sits at 7.6, only 1.4 from the previous C. Insertion
    // variants of one number share the same coordinates.
    const float x0 = 3.8f * float(seq);
    const char* names[] = {"N", "CA", "C", "O"};
    // Runs parallel to names, so both arrays must keep the same order and length as the loop
    // bound.
    const Element elements[] = {Element::N, Element::C, Element::C, Element::O};
    for (int i = 0; i < 4; ++i) {
        Row r{chain, res, seq, names[i], x0 + 1.2f * float(i), 0.0f, 0.0f, key};
        r.ins = ins;
        r.element = elements[i];
        push(b, r);
    }
}

void push_water(EntityBuilder& b, std::string chain, std::int32_t seq, std::string res = "HOH",
                std::optional<std::string> key = std::nullopt) {
    // One oxygen per water, so atom count and molecule count of a pure water bulk are equal. The x
    // value encodes the number: seq 101 lands at 1010, which lets a test tell which water came
    // first.
    Row r{chain, res, seq, "O", 10.0f * float(seq), 20.0f, 0.0f, key};
    r.element = Element::O;
    push(b, r);
}

// Sugar-phosphate backbone; the first residue of a chain may go without P.
void push_nucleotide(EntityBuilder& b, std::string chain, std::string res, std::int32_t seq,
                     std::vector<std::string> extra, bool with_p = true) {
    // Atom order is P if wanted, then the five backbone names, then the extras. The extras carry
    // C2' or O2', the atoms that decide between DNA and RNA, so leaving them out is a test case in
    // itself.
    std::vector<std::string> names;
    if (with_p) names.push_back("P");
    for (auto n : {"O5'", "C5'", "C4'", "C3'", "O3'"}) names.push_back(n);
    for (auto& n : extra) names.push_back(n);
    // Residues start 6.0 apart and atoms 0.5 apart, so the longest residue used here, eight atoms
    // spanning 3.5, never overlaps the next one. The element stays at the carbon default for these
    // rows.
    float x = 6.0f * float(seq);
    for (auto& n : names) {
        push(b, Row{chain, res, seq, n, x, 1.0f, 0.0f});
        x += 0.5f;
    }
}

// Flat view of an entity that makes whole results comparable in one EXPECT_EQ, including order and
// ids. The last field depends on the kind: residues for a polymer, molecules for a bulk, and 1 for
// a small molecule.
struct EntitySummary {
    EntityKind kind;
    EntityId id;
    MoleculeType type;
    std::string chain;
    std::size_t residues_or_molecules;
    friend bool operator==(const EntitySummary&, const EntitySummary&) = default;
};

// GoogleTest picks this up when a comparison fails and prints readable entities instead of raw
// bytes.
std::ostream& operator<<(std::ostream& os, const EntitySummary& s) {
    return os << entity_kind_name(s.kind) << " id " << s.id << " " << molecule_type_name(s.type) << " chain '"
              << s.chain << "' n " << s.residues_or_molecules;
}

// Keeps the order of the input, since the position of each entity is part of what the tests check.
std::vector<EntitySummary> summarize(const std::vector<MoleculeEntity>& es) {
    std::vector<EntitySummary> out;
    for (const auto& e : es) {
        // Stays 1 for entities with neither a residue list nor a bulk view, which is how a small
        // molecule shows up in the expected tables.
        std::size_t n = 1;
        if (e.residues()) n = e.residues()->size();
        if (e.as_bulk()) n = std::size_t(e.as_bulk()->molecule_count);
        out.push_back({e.kind(), e.id(), e.molecule_type(), e.chain_id(), n});
    }
    return out;
}

constexpr auto P = EntityKind::Protein;
constexpr auto NA = EntityKind::NucleicAcid;
constexpr auto SM = EntityKind::SmallMolecule;
constexpr auto BK = EntityKind::Bulk;

}  // namespace

// ---- intake -------------------------------------------------------------

TEST(BuilderIntake, BuildErrorTextPerAxis) {
    // The check must catch NaN and both infinities; each is planted on different axes below.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A NaN with the sign bit and extra payload bits set. It must print as plain "NaN", without a
    // minus sign, whatever its bit pattern.
    const float neg_nan = std::bit_cast<float>(0xFFC01234u);
    struct Case {
        std::string name;
        float x, y, z;
        std::string text;
    };
    // Axes are tested in the order x, y, z and the first bad one is reported: x = NaN with y = inf
    // names x, and y = inf with z = -inf names y. The atom name is printed trimmed of spaces and
    // NULs at its ends, keeps an inner space, and comes out empty when its bytes are not valid
    // UTF-8. The last literal is split because a hex escape would otherwise swallow the following
    // A.
    const Case cases[] = {
        {" CA ", nan, inf, 0.0f, "invalid coordinate: x = NaN (atom CA)"},
        {" CA ", 1.0f, 2.0f, -inf, "invalid coordinate: z = -inf (atom CA)"},
        {"N   ", 1.0f, inf, -inf, "invalid coordinate: y = inf (atom N)"},
        {"CB  ", 1.0f, neg_nan, 0.0f, "invalid coordinate: y = NaN (atom CB)"},
        {"O1P ", 0.0f, 0.0f, nan, "invalid coordinate: z = NaN (atom O1P)"},
        {"C5* ", inf, 0.0f, 0.0f, "invalid coordinate: x = inf (atom C5*)"},
        {std::string("\0CA\0", 4), nan, 0.0f, 0.0f, "invalid coordinate: x = NaN (atom CA)"},
        {"C A ", nan, 0.0f, 0.0f, "invalid coordinate: x = NaN (atom C A)"},
        {"\xff\xfe" "A ", nan, 0.0f, 0.0f, "invalid coordinate: x = NaN (atom )"},
    };
    for (const auto& c : cases) {
        EntityBuilder b(Completion::Raw);
        AtomRow row = make_row(Row{});
        // Set straight from the four bytes of the case, so NUL and non-UTF-8 bytes reach the
        // builder as written.
        row.name = AtomName::raw(c.name.data());
        row.x = c.x;
        row.y = c.y;
        row.z = c.z;
        auto r = b.push_atom(row);
        // Must come before r.error(), which may be read only when the push was refused.
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().display(), c.text);
        EXPECT_TRUE(b.chains().empty()) << "a refused row leaves the builder unchanged";
    }
}

TEST(BuilderIntake, BuildErrorValuesOutsideTheCheckPrintShortest) {
    // Builds the error by hand, because push_atom refuses only non-finite values and would not
    // yield these. The text must be the shortest form that identifies the float: 0.1 and not
    // 0.100000001.
    EXPECT_EQ((BuildError{'y', 0.1f, "CA"}.display()), "invalid coordinate: y = 0.1 (atom CA)");
    EXPECT_EQ((BuildError{'x', -2.5f, ""}.display()), "invalid coordinate: x = -2.5 (atom )");
}

TEST(BuilderIntake, RefusedRowKeepsEarlierState) {
    EntityBuilder b(Completion::Raw);
    push(b, Row{});
    // Everything about this row is new: chain, residue and number. If the builder opened the chain
    // before checking coordinates, a stray chain B would be left behind.
    AtomRow bad = make_row(Row{"B", "GLY", 2, "N"});
    bad.y = std::numeric_limits<float>::infinity();
    ASSERT_FALSE(b.push_atom(bad).has_value());
    ASSERT_EQ(b.chains().size(), 1u);
    EXPECT_EQ(b.chains()[0].chain_id, "A");
    EXPECT_EQ(b.chains()[0].residues.size(), 1u);
}

TEST(BuilderIntake, NameNormalisation) {
    struct Case {
        std::string in, out;
    };
    // Two independent rewrites. Every '*' becomes a prime, and the exact four bytes of O1P, O2P or
    // O3P plus a space become OP1, OP2 or OP3. The match is on the full name and is
    // case-sensitive, so " O1P", "O4P " and "o1p " stay as they are, and "O1P*" only has its star
    // replaced.
    const Case cases[] = {
        {"C5* ", "C5' "}, {"O1P ", "OP1 "}, {"O2P ", "OP2 "}, {"O3P ", "OP3 "}, {"O1P*", "O1P'"},
        {" O1P", " O1P"}, {"O4P ", "O4P "}, {"**  ", "''  "}, {"OP1 ", "OP1 "}, {"o1p ", "o1p "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalize_atom_name(AtomName::raw(c.in.data())), AtomName::raw(c.out.data())) << c.in;
}

TEST(BuilderIntake, NormalisationAppliesToNameAndAuthorName) {
    EntityBuilder b(Completion::Raw);
    Row r{"A", "DA", 1, "O2P"};
    // Both columns get the old spelling, to show that the author name is rewritten separately from
    // the label name.
    r.auth_atom = "O2P";
    push(b, r);
    push(b, Row{"A", "DA", 1, "C5*"});
    const auto& atoms = b.chains()[0].residues[0].atoms;
    ASSERT_EQ(atoms.size(), 2u);
    EXPECT_EQ(atoms[0].name, nm("OP2"));
    EXPECT_EQ(atoms[0].auth_atom, nm("OP2"));
    EXPECT_EQ(atoms[1].name, nm("C5'"));
    // A missing author name stays missing; it is not filled in from the label name at intake.
    EXPECT_FALSE(atoms[1].auth_atom.has_value());
}

TEST(BuilderIntake, TrimAtomName) {
    // Spaces and NULs are cut from both ends, and a name of nothing but spaces gives an empty
    // text. The last two cases differ in validity: C3 A9 is a complete two-byte UTF-8 character
    // and is kept, while C3 followed by A is broken and empties the whole result.
    EXPECT_EQ(trim_atom_name(AtomName::raw(" CA ")), "CA");
    EXPECT_EQ(trim_atom_name(AtomName::raw(std::string("\0\0N\0", 4).data())), "N");
    EXPECT_EQ(trim_atom_name(AtomName::raw("    ")), "");
    EXPECT_EQ(trim_atom_name(AtomName::raw("\xc3\xa9" "  ")), "\xc3\xa9");
    EXPECT_EQ(trim_atom_name(AtomName::raw("\xc3" "A  ")), "");
}

// kept/new rows for one atom name: (altloc, occupancy, x); the x of the survivor.
TEST(BuilderIntake, AlternateLocationChoice) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Pick {
        std::optional<std::uint8_t> altloc;
        float occ;
    };
    struct Case {
        const char* what;
        std::vector<Pick> rows;
        std::size_t winner;
    };
    // A kept row without altloc stays, and an incoming row without one replaces a kept row that
    // has one. Otherwise higher occupancy wins, and a tie or a NaN on either side falls back to
    // the smaller altloc byte. Bytes compare unsigned: 0xC1 is 193 and loses to 'A' (65), though
    // as a signed char it would be -63 and win.
    const Case cases[] = {
        {"no altlocs: first wins", {{{}, 1.0f}, {{}, 1.0f}}, 0},
        {"kept without altloc is never replaced", {{{}, 0.1f}, {'A', 0.9f}}, 0},
        {"equal occupancy keeps the first", {{'A', 0.5f}, {'B', 0.5f}}, 0},
        {"higher occupancy wins", {{'A', 0.4f}, {'B', 0.6f}}, 1},
        {"lower occupancy loses", {{'A', 0.6f}, {'B', 0.4f}}, 0},
        {"equal occupancy, smaller byte wins", {{'B', 0.5f}, {'A', 0.5f}}, 1},
        {"row without altloc replaces", {{'A', 0.9f}, {{}, 0.1f}}, 1},
        {"NaN kept, smaller byte wins", {{'B', nan}, {'A', 0.2f}}, 1},
        {"NaN kept, larger byte loses", {{'A', nan}, {'B', 0.9f}}, 0},
        {"NaN new, smaller byte wins", {{'B', 0.9f}, {'A', nan}}, 1},
        {"bytes compare unsigned", {{0xC1, 0.5f}, {'A', 0.5f}}, 1},
        {"bytes compare unsigned, other way", {{'A', 0.5f}, {0xC1, 0.5f}}, 0},
        {"three rows", {{'A', 0.3f}, {'B', 0.4f}, {'C', 0.3f}}, 1},
        {"replacement keeps its place in the list", {{'B', 0.2f}, {'A', 0.2f}, {'C', 0.2f}}, 1},
    };
    for (const auto& c : cases) {
        EntityBuilder b(Completion::Raw);
        // N before and C after enclose the contested CA, so finding CA at index 1 of three atoms
        // shows that a replacement takes over the slot and neither appends nor reorders.
        push(b, Row{"A", "ALA", 1, "N"});
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            // The x coordinate is the row's index in the case, so the survivor's position tells
            // directly which row won.
            Row r{"A", "ALA", 1, "CA", float(i)};
            r.altloc = c.rows[i].altloc;
            r.occ = c.rows[i].occ;
            push(b, r);
        }
        push(b, Row{"A", "ALA", 1, "C"});
        const auto& atoms = b.chains()[0].residues[0].atoms;
        ASSERT_EQ(atoms.size(), 3u) << c.what;
        EXPECT_EQ(atoms[1].name, nm("CA")) << c.what;
        EXPECT_EQ(atoms[1].position.x, float(c.winner)) << c.what;
        // The altloc must come from the same row as the position; a mix of fields from two rows
        // would fail here.
        EXPECT_EQ(atoms[1].altloc, c.rows[c.winner].altloc) << c.what;
    }
}

TEST(BuilderIntake, LargeResidueFollowsTheSameChoice) {
    // Past the linear-scan size the name lookup is hashed; results must not change.
    EntityBuilder b(Completion::Raw);
    // Gives X0 to X39: distinct, and at most three characters, so no two names collide after the
    // cut to four bytes.
    auto name_of = [](int i) { return "X" + std::to_string(i); };
    // First pass creates the forty atoms; the second pass repeats the same names and must find
    // each of them again instead of adding new ones.
    for (int i = 0; i < 40; ++i) {
        Row r{"A", "LIG", 1, name_of(i), float(i)};
        r.altloc = 'B';
        r.occ = 0.5f;
        push(b, r);
    }
    for (int i = 0; i < 40; ++i) {
        Row r{"A", "LIG", 1, name_of(i), 100.0f + float(i)};
        r.altloc = 'A';
        r.occ = i % 2 == 0 ? 0.5f : 0.4f;  // even: tie, smaller byte wins; odd: lower occupancy loses
        push(b, r);
    }
    const auto& atoms = b.chains()[0].residues[0].atoms;
    ASSERT_EQ(atoms.size(), 40u);
    for (int i = 0; i < 40; ++i) {
        EXPECT_EQ(atoms[std::size_t(i)].name, nm(name_of(i)));
        // Atom 2 is a tie, so 'A' wins and x is 102; atom 3 has 0.4 against 0.5, so the first row
        // stays and x is 3.
        EXPECT_EQ(atoms[std::size_t(i)].position.x, i % 2 == 0 ? 100.0f + float(i) : float(i)) << i;
    }
}

TEST(BuilderIntake, GroupingIntoChainsAndResidues) {
    EntityBuilder b(Completion::Raw);
    push(b, Row{"A", "ALA", 10, "N", 0, 0, 0, "1"});
    push(b, Row{"A", "GLY", 10, "CA", 0, 0, 0, "2"});  // same position, other name: joins ALA
    // Same chain and number as the rows before, so only the insertion code can separate it from
    // residue 10.
    Row ins{"A", "SER", 10, "N"};
    ins.ins = 'A';
    push(b, ins);                                 // insertion code: a residue of its own
    push(b, Row{"", "HOH", 1, "O"});              // the empty chain id is a chain
    push(b, Row{"A", "GLY", 10, "C"});            // back to residue 10 after another chain
    push(b, Row{" ", "HOH", 1, "O"});

    ASSERT_EQ(b.chains().size(), 3u);
    EXPECT_EQ(b.chains()[0].chain_id, "A");
    EXPECT_EQ(b.chains()[1].chain_id, "");
    EXPECT_EQ(b.chains()[2].chain_id, " ");
    const ChainState& a = *b.chain("A");
    // The second row carried key "2" and later rows none, yet the chain keeps the key of its first
    // row.
    EXPECT_EQ(a.entity_key, std::optional<std::string>("1"));
    ASSERT_EQ(a.residues.size(), 2u);
    EXPECT_EQ(a.residues[0].name, rn("ALA"));
    ASSERT_EQ(a.residues[0].atoms.size(), 3u);
    // This atom arrived after residue 10A and after another chain, so rows are matched to a
    // residue by position and not just appended to the latest one.
    EXPECT_EQ(a.residues[0].atoms[2].name, nm("C"));
    EXPECT_EQ(a.residues[1].name, rn("SER"));
    EXPECT_EQ(a.residues[1].ins_code, std::optional<std::uint8_t>('A'));
    EXPECT_EQ(b.chain("")->entity_key, std::nullopt);
    // An unknown chain gives a null pointer, while the empty id above is a real chain. Callers
    // must tell the two apart by the pointer, not by the text.
    EXPECT_EQ(b.chain("B"), nullptr);
}

TEST(BuilderIntake, PushCellsBorrowsTexts) {
    EntityBuilder b(Completion::Raw);
    // The cells only view these strings. They are overwritten with text of the same length after
    // the push, so a builder that kept the views instead of copying would now see "XX" and "9".
    std::string chain = "AB", key = "7";
    AtomCells c;
    c.chain_id = chain;
    c.entity_key = std::string_view(key);
    c.name = nm("CA");
    c.res_name = rn("ALA");
    ASSERT_TRUE(b.push_cells(c).has_value());
    chain = "XX";
    key = "9";
    ASSERT_NE(b.chain("AB"), nullptr);
    EXPECT_EQ(b.chain("AB")->entity_key, std::optional<std::string>("7"));
}

TEST(BuilderHints, FirstRegistrationWinsAndConflictsLeaveADebugRecord) {
    LogCapture capture;
    EntityBuilder b(Completion::Raw);
    b.register_entity("1", ExpectedEntityType::Protein);
    // Repeating the same type is not a conflict and must stay silent, hence the check for no
    // records right after.
    b.register_entity("1", ExpectedEntityType::Protein);
    EXPECT_TRUE(capture.records.empty());
    b.register_entity("1", ExpectedEntityType::Water);
    b.register_entity("2", ExpectedEntityType::NonPolymer);
    // Unknown is a type like the others here: registering it over NonPolymer is logged as a
    // conflict and does not clear the earlier hint.
    b.register_entity("2", ExpectedEntityType::Unknown);
    EXPECT_EQ(b.hint("1"), ExpectedEntityType::Protein);
    EXPECT_EQ(b.hint("2"), ExpectedEntityType::NonPolymer);
    EXPECT_EQ(b.hint("3"), std::nullopt);
    ASSERT_EQ(capture.records.size(), 2u);
    EXPECT_EQ(capture.records[0].level, log::Level::Debug);
    EXPECT_EQ(capture.records[0].target, "tavik::entity::molecule::builder");
    EXPECT_EQ(capture.records[0].message,
              "EntityBuilder: ignoring conflicting hint Water for entity 1 (first registration: Protein)");
    EXPECT_EQ(capture.records[1].message,
              "EntityBuilder: ignoring conflicting hint Unknown for entity 2 (first registration: NonPolymer)");
}

TEST(BuilderHints, PrintedNames) {
    // These spellings also appear in the conflict message, so changing one changes the log text
    // tested above.
    const std::pair<ExpectedEntityType, std::string_view> names[] = {
        {ExpectedEntityType::Protein, "Protein"}, {ExpectedEntityType::DNA, "DNA"},
        {ExpectedEntityType::RNA, "RNA"}, {ExpectedEntityType::NonPolymer, "NonPolymer"},
        {ExpectedEntityType::Water, "Water"}, {ExpectedEntityType::Unknown, "Unknown"}};
    for (auto [t, n] : names) EXPECT_EQ(expected_entity_type_name(t), n);
}

TEST(BuilderHints, ChainKeyComesFromItsFirstRow) {
    // Key 1 says water, key 2 says protein: the chain follows its first row's key,
    // and a hint registered after the rows still counts.
    EntityBuilder b(Completion::Raw);
    push_water(b, "W", 1, "HOH", "1");
    push_amino_acid(b, "W", "ALA", 2, {}, "2");
    b.register_entity("1", ExpectedEntityType::Water);
    b.register_entity("2", ExpectedEntityType::Protein);
    // finish is called on an rvalue and uses the builder up; take anything needed from chains() or
    // hint() before this.
    auto es = std::move(b).finish();
    // The count is 2 because a water hint puts the whole chain into the bulk, the ALA residue
    // included.
    EXPECT_EQ(summarize(es), (std::vector<EntitySummary>{{BK, 0, MoleculeType::Water, "W", 2}}));
}

TEST(BuilderHints, UnregisteredKeyIsUnknown) {
    EntityBuilder b(Completion::Raw);
    // A hint for another key must not leak into this chain. With key 5 unregistered, residues are
    // sorted one by one, so ALA and HOH end up in separate entities.
    b.register_entity("1", ExpectedEntityType::Water);
    push_amino_acid(b, "A", "ALA", 1, {}, "5");
    push_water(b, "A", 2, "HOH", "5");
    auto es = std::move(b).finish();
    EXPECT_EQ(summarize(es), (std::vector<EntitySummary>{{P, 0, MoleculeType::Protein, "A", 1},
                                                         {BK, 1, MoleculeType::Water, "A", 1}}));
}

// ---- chains to entities --------------------------------------------------

TEST(BuilderFinish, MixedUnhintedChains) {
    // Rows of different kinds and chains are interleaved on purpose: the protein must still
    // collect its three residues into one entity.
    EntityBuilder b(Completion::Raw);
    push_amino_acid(b, "A", "MET", 1);
    push_water(b, "A", 101);
    push_amino_acid(b, "A", "ALA", 2);
    push(b, Row{"A", "ZN", 201, "ZN", 5, 5, 5});
    push_water(b, "A", 102);
    push_amino_acid(b, "A", "GLY", 3);
    push(b, Row{"B", "LIG", 1, "C1", 1, 2, 3});
    push(b, Row{"B", "LIG", 1, "C2", 2, 2, 3});
    push_water(b, "B", 5);
    push(b, Row{"A", "GOL", 300, "C1"});

    auto es = std::move(b).finish();
    // Ids count up in output order. Polymers and small molecules come first, chain by chain, then
    // the water bulks of those chains, and solvent bulks last, which is why the GOL of chain A
    // follows the water of chain B.
    EXPECT_EQ(summarize(es), (std::vector<EntitySummary>{
                                 {P, 0, MoleculeType::Protein, "A", 3},
                                 {SM, 1, MoleculeType::Ion, "A", 1},
                                 {SM, 2, MoleculeType::Ligand, "B", 1},
                                 {BK, 3, MoleculeType::Water, "A", 2},
                                 {BK, 4, MoleculeType::Water, "B", 1},
                                 {BK, 5, MoleculeType::Solvent, "A", 1},
                             }));
    const auto* protein = es[0].as_protein();
    ASSERT_NE(protein, nullptr);
    EXPECT_EQ(protein->residues[0].name, rn("MET"));
    EXPECT_EQ(protein->residues[2].name, rn("GLY"));
    // Three residues of four atoms each; a water or ion that slipped into the protein would raise
    // the number.
    EXPECT_EQ(protein->atoms.size(), 12u);
    EXPECT_EQ(es[1].as_small()->residue_name, rn("ZN"));
    EXPECT_EQ(es[2].atoms().size(), 2u);
    EXPECT_EQ(es[3].as_bulk()->residue_name, rn("HOH"));
    EXPECT_EQ(es[3].atoms().size(), 2u);
    // 10 * 101 = 1010, so the first atom of the bulk is water 101 and the waters kept their order.
    EXPECT_EQ(es[3].atoms().positions[0], Vec3(1010.0f, 20.0f, 0.0f));
    EXPECT_EQ(es[5].as_bulk()->residue_name, rn("GOL"));
}

TEST(BuilderFinish, PdbStyleProteinLigandWater) {
    EntityBuilder b(Completion::Raw);
    push_amino_acid(b, "A", "ALA", 1);
    push_amino_acid(b, "A", "SER", 2);
    push_water(b, "A", 3);
    push_water(b, "A", 4, "WAT");
    push_water(b, "A", 5);
    push(b, Row{"B", "XYZ", 1, "C1"});
    auto es = std::move(b).finish();
    EXPECT_EQ(summarize(es), (std::vector<EntitySummary>{{P, 0, MoleculeType::Protein, "A", 2},
                                                         {SM, 1, MoleculeType::Ligand, "B", 1},
                                                         {BK, 2, MoleculeType::Water, "A", 3}}));
    // HOH and WAT share a single bulk of three, and it is labelled HOH.
    EXPECT_EQ(es[2].as_bulk()->residue_name, rn("HOH"));
}

TEST(BuilderFinish, ResidueSortOrder) {
    EntityBuilder b(Completion::Raw);
    // Pushed out of order. The sort goes by number, then by insertion code, with no code first and
    // the codes compared as unsigned bytes, so 0xC1 (193) comes after 'B' (66). Negative numbers
    // come before positive ones.
    push_amino_acid(b, "A", "ALA", 3);
    push_amino_acid(b, "A", "ALA", 1, 'B');
    push_amino_acid(b, "A", "ALA", 1);
    push_amino_acid(b, "A", "ALA", 1, 0xC1);
    push_amino_acid(b, "A", "ALA", 1, 'A');
    push_amino_acid(b, "A", "ALA", 2);
    push_amino_acid(b, "A", "ALA", -1);
    auto es = std::move(b).finish();
    ASSERT_EQ(es.size(), 1u);
    const auto& res = *es[0].residues();
    using Key = std::pair<std::int32_t, std::optional<std::uint8_t>>;
    std::vector<Key> keys;
    for (const auto& r : res) keys.push_back({r.label_seq, r.ins_code});
    EXPECT_EQ(keys, (std::vector<Key>{{-1, {}}, {1, {}}, {1, 'A'}, {1, 'B'}, {1, 0xC1}, {2, {}}, {3, {}}}));
    for (std::size_t i = 0; i < res.size(); ++i) {
        // Ranges are half-open and follow the sorted order, not the input order: residue 2 owns
        // atoms 8 to 11, stored as 8 and 12. Together they cover the atom list without gaps.
        EXPECT_EQ(res[i].atom_range, (AtomRange{std::uint32_t(4 * i), std::uint32_t(4 * i + 4)}));
        EXPECT_EQ(res[i].auth_seq, res[i].label_seq);
        EXPECT_TRUE(res[i].variants.empty());
    }
}

TEST(BuilderFinish, HintedChains) {
    EntityBuilder b(Completion::Raw);
    b.register_entity("1", ExpectedEntityType::Protein);
    b.register_entity("2", ExpectedEntityType::NonPolymer);
    b.register_entity("3", ExpectedEntityType::Water);
    b.register_entity("4", ExpectedEntityType::NonPolymer);
    push_amino_acid(b, "A", "ALA", 1, {}, "1");
    push_amino_acid(b, "A", "ALA", 2, {}, "1");
    // Non-polymer chain: GOL GOL HEM HOH.
    push(b, Row{"C", "GOL", 1, "C1", 0, 0, 0, "2"});
    push(b, Row{"C", "HEM", 2, "FE", 0, 0, 0, "2"});
    push(b, Row{"C", "GOL", 3, "C1", 0, 0, 0, "2"});
    push_water(b, "C", 4, "HOH", "2");
    // Water chain, with one residue of another code: all of it is the bulk.
    push_water(b, "W", 1, "HOH", "3");
    push_water(b, "W", 2, "HOH", "3");
    push(b, Row{"W", "GOL", 3, "C1", 0, 0, 0, "3"});
    // A protein code in a non-polymer chain is a ligand.
    push_amino_acid(b, "D", "ALA", 1, {}, "4");
    auto es = std::move(b).finish();
    // The hinted water chain W becomes a bulk in its chain's turn, at id 2, while the HOH and GOL
    // picked out of the non-polymer chain C wait until the end. The two GOL residues count
    // together although HEM sits between them.
    EXPECT_EQ(summarize(es), (std::vector<EntitySummary>{
                                 {P, 0, MoleculeType::Protein, "A", 2},
                                 {SM, 1, MoleculeType::Cofactor, "C", 1},
                                 {BK, 2, MoleculeType::Water, "W", 3},
                                 {SM, 3, MoleculeType::Ligand, "D", 1},
                                 {BK, 4, MoleculeType::Water, "C", 1},
                                 {BK, 5, MoleculeType::Solvent, "C", 2},
                             }));
    EXPECT_EQ(es[2].as_bulk()->residue_name, rn("HOH"));
    // Two water oxygens plus the single GOL atom, since the bulk took in the entire chain.
    EXPECT_EQ(es[2].atoms().size(), 3u);
    EXPECT_EQ(es[1].as_small()->residue_name, rn("HEM"));
    EXPECT_EQ(es[3].atoms().size(), 4u);
}

TEST(BuilderFinish, HintedPolymerKinds) {
    EntityBuilder b(Completion::Raw);
    b.register_entity("d", ExpectedEntityType::DNA);
    b.register_entity("r", ExpectedEntityType::RNA);
    // The hint decides even against the residue names and sugar atoms.
    push(b, Row{"X", "A", 1, "O2'", 0, 0, 0, "d"});
    push(b, Row{"Y", "DA", 1, "C2'", 0, 0, 0, "r"});
    auto es = std::move(b).finish();
    // The residue count is read back from the result, so this comparison is about kind, id, type
    // and chain.
    EXPECT_EQ(summarize(es), (std::vector<EntitySummary>{{NA, 0, MoleculeType::DNA, "X", es[0].residues()->size()},
                                                         {NA, 1, MoleculeType::RNA, "Y", es[1].residues()->size()}}));
}

TEST(BuilderFinish, NucleicAcidTypeFromSugarAtoms) {
    struct Res {
        std::string name;
        std::vector<std::string> sugar;
    };
    struct Case {
        const char* what;
        std::vector<Res> residues;
        MoleculeType type;
    };
    // Residues with O2' are weighed against those with only C2'. Two against one gives RNA, one
    // against one gives DNA. If no residue has either atom, a single DNA name such as DC makes the
    // chain DNA, otherwise it is RNA. The name " O2'" with a leading space is not recognised, so
    // that case falls through to the names.
    const Case cases[] = {
        {"C2' only, with an unrecognised nucleotide", {{"DA", {"C2'"}}, {"DT", {"C2'"}}, {"XYZ", {"C2'"}}},
         MoleculeType::DNA},
        {"O2' majority", {{"A", {"C2'", "O2'"}}, {"G", {"C2'", "O2'"}}, {"DA", {"C2'"}}}, MoleculeType::RNA},
        {"tie gives DNA", {{"A", {"C2'", "O2'"}}, {"DA", {"C2'"}}}, MoleculeType::DNA},
        {"starred names count after the rewrite", {{"A", {"C2*", "O2*"}}, {"U", {"C2*", "O2*"}}},
         MoleculeType::RNA},
        {"no sugar atoms, no DNA name", {{"A", {}}, {"C", {}}}, MoleculeType::RNA},
        {"no sugar atoms, a DNA name", {{"A", {}}, {"DC", {}}}, MoleculeType::DNA},
        {"a leading space does not count", {{"A", {" O2'"}}, {"DC", {}}}, MoleculeType::DNA},
    };
    for (const auto& c : cases) {
        EntityBuilder b(Completion::Raw);
        std::int32_t seq = 1;
        for (const auto& r : c.residues) {
            push_nucleotide(b, "N", r.name, seq, r.sugar, seq > 1);
            ++seq;
        }
        auto es = std::move(b).finish();
        // A single entity also shows that no residue, XYZ included, was split off as a ligand.
        ASSERT_EQ(es.size(), 1u) << c.what;
        EXPECT_EQ(es[0].kind(), NA) << c.what;
        EXPECT_EQ(es[0].molecule_type(), c.type) << c.what;
    }
}

TEST(BuilderFinish, UnrecognisedNucleotideJoinsTheChain) {
    EntityBuilder b(Completion::Raw);
    push_nucleotide(b, "A", "DA", 1, {"C2'"}, false);
    push_nucleotide(b, "A", "DT", 2, {"C2'"});
    // Not a known name; it is accepted for its five backbone atoms together with C2'.
    push_nucleotide(b, "A", "XYZ", 3, {"C2'"});
    push_nucleotide(b, "A", "QQQ", 4, {});  // no C2'/O2': stays a ligand
    auto es = std::move(b).finish();
    EXPECT_EQ(summarize(es), (std::vector<EntitySummary>{{NA, 0, MoleculeType::DNA, "A", 3},
                                                         {SM, 1, MoleculeType::Ligand, "A", 1}}));
}

TEST(BuilderFinish, UnknownChainBuckets) {
    // Unrecognised residues with N, CA, C join the protein only when the chain has a protein residue.
    EntityBuilder b(Completion::Raw);
    // Both residues have N, CA and C, but chain A has no recognised amino acid, so each becomes a
    // ligand of its own rather than a two-residue protein.
    push_amino_acid(b, "A", "SEP", 1);
    push_amino_acid(b, "A", "TPO", 2);
    push_amino_acid(b, "B", "ALA", 1);
    push_amino_acid(b, "B", "SEP", 2);
    for (const char* n : {" N", " CA", " C", "O"}) push(b, Row{"B", "TPO", 3, n});  // one leading space
    for (const char* n : {"N", "CA", "CB"}) push(b, Row{"B", "XXX", 4, n});       // no C: ligand
    push_nucleotide(b, "B", "DA", 5, {"C2'"}, false);
    auto es = std::move(b).finish();
    // Chain B gives three entities in the order protein, nucleic acid, small molecule. The protein
    // counts 3: ALA by name, SEP and TPO by their backbone atoms.
    EXPECT_EQ(summarize(es), (std::vector<EntitySummary>{
                                 {SM, 0, MoleculeType::Ligand, "A", 1},
                                 {SM, 1, MoleculeType::Ligand, "A", 1},
                                 {P, 2, MoleculeType::Protein, "B", 3},
                                 {NA, 3, MoleculeType::DNA, "B", es[3].residues()->size()},
                                 {SM, 4, MoleculeType::Ligand, "B", 1},
                             }));
    EXPECT_EQ(es[4].as_small()->residue_name, rn("XXX"));
}

TEST(BuilderFinish, AssignUnknownBucketTable) {
    using classify::UnknownBucket;
    // Fills the accumulator directly, bypassing push_atom, so no name is rewritten and padding is
    // exactly what the case says.
    auto residue = [](std::string name, std::vector<std::string> atoms) {
        ResidueAccum r;
        r.name = rn(name);
        for (auto& a : atoms) {
            AtomChoice c;
            // The spaces fill up short names only; a four-byte text that ends in NUL keeps the NUL
            // as its last byte.
            c.name = AtomName::raw((a + "    ").data());
            r.atoms.push_back(c);
        }
        return r;
    };
    struct Case {
        ResidueAccum r;
        bool protein_chain;
        bool nucleic_acid_chain;
        UnknownBucket bucket;
    };
    // The five backbone atoms plus both C2' and O2', enough to pass the nucleotide test by atoms
    // alone.
    const std::vector<std::string> sugar = {"O5'", "C5'", "C4'", "C3'", "O3'", "C2'", "O2'"};
    // Known polymer, water and solvent names decide without atoms, as U does even in a chain with
    // protein. Next come atoms: N, CA and C join a protein chain, so HEM with them is Protein
    // there but Cofactor elsewhere. One leading space is allowed on these names, two are not.
    // Sugar names allow no leading space but may end in NUL, and need C2' or O2' besides the
    // backbone.
    Case cases[] = {
        {residue("ALA", {}), false, false, {UnknownBucket::Protein}},
        {residue("DG", {}), false, true, {UnknownBucket::NucleicAcid}},
        {residue("U", {}), true, true, {UnknownBucket::NucleicAcid}},
        {residue("HOH", {}), true, false, {UnknownBucket::Water}},
        {residue("SO4", {}), true, false, {UnknownBucket::Solvent}},
        {residue(" ZN", {}), true, false, {UnknownBucket::SmallMolecule, MoleculeType::Ion}},
        {residue("HEM", {"N", "CA", "C"}), true, false, {UnknownBucket::Protein}},
        {residue("HEM", {"N", "CA", "C"}), false, false, {UnknownBucket::SmallMolecule, MoleculeType::Cofactor}},
        {residue("SEP", {" N", " CA", "C"}), true, false, {UnknownBucket::Protein}},
        {residue("SEP", {"  N", "CA", "C"}), true, false, {UnknownBucket::SmallMolecule, MoleculeType::Ligand}},
        {residue("PSU", {"O5'", "C5'", "C4'", "C3'", "O3'", "O2'"}), false, false, {UnknownBucket::NucleicAcid}},
        {residue("PSU", {"O5'", "C5'", "C4'", "C3'", "O3'"}), false, false, {UnknownBucket::SmallMolecule}},
        {residue("PSU", {" O5'", "C5'", "C4'", "C3'", "O3'", "C2'"}), false, false, {UnknownBucket::SmallMolecule}},
        {residue("PSU", {std::string("O5'\0", 4), "C5'", "C4'", "C3'", "O3'", std::string("C2'\0", 4)}), false, false,
         {UnknownBucket::NucleicAcid}},
        // Sugar atoms in a protein chain: a nucleotide ligand, unless the chain holds nucleotides too.
        {residue("ADP", sugar), true, false, {UnknownBucket::SmallMolecule, MoleculeType::Cofactor}},
        {residue("PSU", sugar), true, false, {UnknownBucket::SmallMolecule, MoleculeType::Ligand}},
        {residue("ADP", sugar), true, true, {UnknownBucket::NucleicAcid}},
        {residue("GTP", sugar), false, true, {UnknownBucket::NucleicAcid}},
        {residue("GTP", sugar), false, false, {UnknownBucket::NucleicAcid}},
    };
    // The cases have no description, so the printed index is what identifies a failing row.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(classify::assign_unknown_bucket(cases[i].r, cases[i].protein_chain, cases[i].nucleic_acid_chain),
                  cases[i].bucket)
            << i;
}

TEST(BuilderFinish, WaterBulksFollowChainOrder) {
    EntityBuilder b(Completion::Raw);
    push_water(b, "B", 1);
    push_water(b, "A", 1);
    push_water(b, "B", 2, "DOD");
    auto es = std::move(b).finish();
    // Bulks follow the first appearance of each chain, B before A, not the alphabet. The later DOD
    // of chain B joins its existing bulk instead of opening a third.
    EXPECT_EQ(summarize(es), (std::vector<EntitySummary>{{BK, 0, MoleculeType::Water, "B", 2},
                                                         {BK, 1, MoleculeType::Water, "A", 1}}));
    EXPECT_EQ(es[0].as_bulk()->residue_name, rn("HOH"));
}

TEST(BuilderFinish, AtomsCarryTheChosenRowAndAuthorName) {
    EntityBuilder b(Completion::Raw);
    // The values are exactly representable as floats, so the whole Atom can be compared with ==
    // below.
    AtomRow r = make_row(Row{"A", "LIG", 1, "C1", 1.5f, 2.5f, 3.5f});
    r.auth_atom = nm("CX1");
    r.b_factor = 12.5f;
    r.occupancy = 0.75f;
    r.formal_charge = -1;
    r.element = Element::N;
    ASSERT_TRUE(b.push_atom(r).has_value());
    push(b, Row{"A", "LIG", 1, "C2"});
    auto es = std::move(b).finish();
    ASSERT_EQ(es.size(), 1u);
    const Atom a = es[0].atoms().atom(0);
    // The name in the finished atom is the author's CX1, not the label C1. The second atom has no
    // author name and falls back to its label, C2.
    EXPECT_EQ(a, (Atom{Vec3(1.5f, 2.5f, 3.5f), 0.75f, 12.5f, Element::N, nm("CX1"), -1, true}));
    EXPECT_EQ(es[0].atoms().names[1], nm("C2"));
}

TEST(BuilderFinish, EmptyBuilderMakesNothing) {
    EntityBuilder b(Completion::Heavy);
    // A hint alone creates nothing; entities come from rows.
    b.register_entity("1", ExpectedEntityType::Protein);
    EXPECT_TRUE(std::move(b).finish().empty());
}

TEST(BuilderFinish, CompletionLevelReachesPolymerConstruction) {
    // Heavy leaves hydrogens out; Raw keeps what was read.
    for (Completion level : {Completion::Raw, Completion::Heavy}) {
        EntityBuilder b(level);
        push_amino_acid(b, "A", "GLY", 1);
        Row h{"A", "GLY", 1, "H", 3.0f, 1.0f, 0.0f};
        // Needed because Row defaults to carbon, which would leave this hydrogen marked as a heavy
        // atom despite its name.
        h.element = Element::H;
        push(b, h);
        auto es = std::move(b).finish();
        ASSERT_EQ(es.size(), 1u);
        const auto& names = es[0].atoms().names;
        const bool has_h = std::find(names.begin(), names.end(), nm("H")) != names.end();
        // One expectation serves both levels: H must be present for Raw and absent for Heavy.
        EXPECT_EQ(has_h, level == Completion::Raw);
    }
}
