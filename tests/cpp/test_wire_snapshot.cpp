/*
 * Pins the byte format of assemblies in both directions, then checks the AtomTable that turns rows
 * into entities and back, and the column views built on it. Small builders make entities and
 * hand-written bytes, so the encoder is compared with fixed bytes and not just with its own
 * decoder. A version 2 message holds a header, all entity headers, all atom rows and then one
 * variants block per entity, with numbers in big-endian order. Error texts are compared whole, so
 * a change of wording breaks these tests. Tests that install a log capture put the previous one
 * back before their first ASSERT.
 */
#include <gtest/gtest.h>

#include "bytes_helpers.hpp"

#include <string>

#include "adapters/atomworks/columns.hpp"
#include "adapters/table.hpp"
#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"
#include "ops/wire/variants.hpp"
#include "util/log.hpp"

using namespace tavik;
using namespace tavik::ops::wire;
using tavik::adapters::AtomTable;

namespace {

using tavik::test::hex;

using tavik::test::cat;

// Gives the bare characters with no length and no terminator, so a caller has to add any length
// field itself.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Folds success and failure into one string, which lets a table of cases compare both with the
// same EXPECT_EQ.
std::string decode_error(const Bytes& b) {
    auto r = deserialize::deserialize_assembly(b);
    return r ? std::string("ok") : r.error().display();
}

// The defaults, B factor 0 and occupancy 1, are the values that a version 1 row decodes to. Names
// are padded to four characters, so "N" becomes "N   ", as the expected rows spell it.
Atom atom(std::string_view name, Element e, Vec3 p, float b = 0.0f, float occ = 1.0f) {
    Atom a;
    a.name = AtomName::pad(name);
    a.element = e;
    a.position = p;
    a.b_factor = b;
    a.occupancy = occ;
    return a;
}

// A 4-atom GLY protein with one variant, a zinc ion and one water.
std::vector<MoleculeEntity> tiny_entities() {
    ProteinEntity p;
    p.atoms = AtomColumns::from_atoms({atom("N", Element::N, {1, 2, 3}, 10.0f, 1.0f),
                                       atom("CA", Element::C, {2, 2, 3}), atom("C", Element::C, {3, 2, 3}),
                                       atom("O", Element::O, {3, 3, 3})});
    Residue r;
    r.name = ResName::pad("GLY");
    // The number 7 differs from the residue's index 0 and from the entity ids, so a variants
    // record that used the wrong one of them would show up in the bytes.
    r.label_seq = 7;
    // Ranges are half-open: {0, 4} covers atoms 0 to 3.
    r.atom_range = {0, 4};
    r.variants = {chemistry::NTerminus{}};
    p.residues = {r};
    p.chain_id = "A";
    p.id = 0;
    SmallMoleculeEntity zn;
    zn.atoms = AtomColumns::from_atoms({atom("ZN", Element::Zn, {0, 0, 0})});
    zn.display_name = "ZN";
    zn.id = 1;
    zn.molecule_type = MoleculeType::Ion;
    zn.residue_name = ResName::pad("ZN");
    zn.chain_id = "A";
    BulkEntity w;
    w.atoms = AtomColumns::from_atoms({atom("O", Element::O, {5, 5, 5})});
    w.chain_id = "A";
    w.molecule_count = 1;
    w.id = 2;
    w.residue_name = ResName::pad("HOH");
    std::vector<MoleculeEntity> out;
    out.emplace_back(std::move(p));
    out.emplace_back(std::move(zn));
    out.emplace_back(std::move(w));
    return out;
}

// Builds one version 2 atom row of 33 bytes: 12 for the position, 3 for the residue name, 4 for
// its number, 4 for the atom name, 2 for the element and 4 each for B factor and occupancy. Names
// are passed as text and the other fields as hex.
Bytes row(std::string_view xyz, std::string_view res, std::string_view num, std::string_view name,
          std::string_view elem, std::string_view b, std::string_view occ) {
    return cat({hex(xyz), text(res), hex(num), text(name), hex(elem), hex(b), hex(occ)});
}

}  // namespace

TEST(Snapshot, TinyAssemblyEncodesToExactBytes) {
    auto ents = tiny_entities();
    Bytes got = serialize::serialize_entities(ents);
    const std::string one = "3f800000", two = "40000000", three = "40400000", zero = "00000000";
    // Type bytes 0, 4 and 5 stand for the protein, the ion and the water. One-letter elements are
    // filled up with a NUL, so N is 4e00 while Zn is 5a6e. The ion and the water have no residue
    // number of their own and are written with 1. The last line is the variants: one record for
    // residue 7 with one tag, 01, then a zero count for each of the other two entities.
    Bytes want = cat({
        text("ASSEMBLY"), hex("02 00000003"),
        hex("00 00000004 00000000 0001"), text("A"),
        hex("04 00000001 00000001 0001"), text("A"),
        hex("05 00000001 00000002 0001"), text("A"),
        row(one + two + three, "GLY", "00000007", "N   ", "4e00", "41200000", one),
        row(two + two + three, "GLY", "00000007", "CA  ", "4300", zero, one),
        row(three + two + three, "GLY", "00000007", "C   ", "4300", zero, one),
        row(three + three + three, "GLY", "00000007", "O   ", "4f00", zero, one),
        row(zero + zero + zero, "ZN ", "00000001", "ZN  ", "5a6e", zero, one),
        row("40a00000 40a00000 40a00000", "HOH", "00000001", "O   ", "4f00", zero, one),
        hex("00000001 00000007 00000001 01"), hex("00000000"), hex("00000000"),
    });
    EXPECT_EQ(got, want);
    // Encoding from an Assembly must give the same bytes as encoding from the bare entity list.
    Assembly a(tiny_entities());
    EXPECT_EQ(serialize::serialize_assembly(a), want);
}

TEST(Snapshot, DecodeRoundTripKeepsRowsAndVariants) {
    Bytes b = serialize::serialize_entities(tiny_entities());
    auto a = deserialize::deserialize_assembly(b);
    ASSERT_TRUE(a) << a.error().display();
    ASSERT_EQ(a->size(), 3u);
    const auto& p = *a->entities()[0];
    ASSERT_NE(p.as_protein(), nullptr);
    EXPECT_EQ(p.residues()->at(0).variants.size(), 1u);
    EXPECT_EQ(a->entities()[1]->as_small()->molecule_type, MoleculeType::Ion);
    EXPECT_EQ(a->entities()[2]->as_bulk()->molecule_count, 1u);
    EXPECT_EQ(a->generation(), 0u);
    // Encoding the decoded assembly again compares every written field at once, including those
    // not checked one by one above.
    EXPECT_EQ(serialize::serialize_assembly(*a), b);
}

TEST(Snapshot, EachEntityTakesItsOwnVariantsBlock) {
    // The GLY protein twice after the ion: the blocks pair with the
    // entities in order, text tags included.
    std::vector<MoleculeEntity> ents = tiny_entities();
    // Puts the ion first, so the first variants block is an empty one. The final order is ion,
    // protein, protein copy, water.
    std::swap(ents[0], ents[1]);
    // The copy keeps residue number 7, so the number can't tell the two proteins apart. Just the
    // order of the blocks decides which tags go to which entity, and a decoder that matched by
    // number across entities would mix them up.
    MoleculeEntity second = ents[1];
    std::get<ProteinEntity>(second.payload).id = 5;
    std::get<ProteinEntity>(second.payload).residues[0].variants = {
        chemistry::OtherVariant{"x y"}, chemistry::Protonation{chemistry::CustomProtonation{"HIP"}}};
    ents.insert(ents.begin() + 2, second);
    const Bytes b = serialize::serialize_entities(ents);
    auto a = deserialize::deserialize_assembly(b);
    ASSERT_TRUE(a) << a.error().display();
    ASSERT_EQ(a->size(), 4u);
    EXPECT_EQ(a->entities()[1]->residues()->at(0).variants, ents[1].residues()->at(0).variants);
    EXPECT_EQ(a->entities()[2]->residues()->at(0).variants, ents[2].residues()->at(0).variants);
    EXPECT_EQ(serialize::serialize_assembly(*a), b);
    // The last entity's block cut short fails the whole message.
    EXPECT_EQ(decode_error(Bytes(b.begin(), b.end() - 1)), "Invalid format: Truncated variants section (expected u32)");
}

TEST(Snapshot, EmptyMessagesAndVersionOneRows) {
    EXPECT_EQ(decode_error(cat({text("ASSEMBLY"), hex("02 00000000")})), "ok");
    EXPECT_EQ(decode_error(cat({text("ASSEMBLY"), hex("01 00000000")})), "ok");
    // A version 1 row is 25 bytes and ends after the element, with no B factor or occupancy. The
    // decoder fills in 0 and 1 for them; reading it as a 33-byte row would run past the atom data.
    Bytes v1 = cat({text("ASSEMBLY"), hex("01 00000001"), hex("03 00000001 00000009 0000"),
                    hex("3f800000 3f800000 3f800000"), text("LIG"), hex("00000001"), text("C1  "), hex("4300"), hex("00000000")});
    auto a = deserialize::deserialize_assembly(v1);
    ASSERT_TRUE(a) << a.error().display();
    const auto& cols = a->entities()[0]->atoms();
    EXPECT_EQ(cols.occupancies[0], 1.0f);
    EXPECT_EQ(cols.b_factors[0], 0.0f);
    EXPECT_EQ(a->entities()[0]->id(), 9u);
}

TEST(Snapshot, DecoderChecksInOrder) {
    const Bytes head = text("ASSEMBLY");
    struct Case { Bytes in; std::string want; };
    // Each input gets past the earlier checks and fails at the one named in its message. The first
    // has 12 bytes, one short of the 13-byte header. Three entities in 17 bytes fail the count
    // check, while the two-entity inputs carry 18 bytes and pass it. Type byte 9 is reported
    // before the missing chain length, and 32 bytes are one short of a single atom row.
    const Case cases[] = {
        {hex("41535345 4d424c59 0200 0000"), "Invalid format: Data too short for assembly header"},
        {cat({text("ASSEMBLZ"), hex("02 00000000")}), "Invalid format: Invalid magic number for assembly binary format"},
        {cat({head, hex("03 00000000")}), "Invalid format: Unsupported assembly wire version: 3"},
        {cat({head, hex("02 00000003"), Bytes(17, 0)}), "Invalid format: Entity count exceeds available data"},
        {cat({head, hex("02 00000001"), hex("09 00000000 00000000")}), "Invalid format: Unknown molecule type byte: 9"},
        {cat({head, hex("02 00000002"), hex("00 00000000 00000000 0004 41424344"), hex("00 0000")}),
         "Invalid format: Truncated entity header (expected atom count)"},
        {cat({head, hex("02 00000002"), hex("00 00000000 00000000 0002 4142"), hex("00 00000000")}),
         "Invalid format: Truncated entity header (expected entity id)"},
        {cat({head, hex("02 00000001"), hex("00 00000000 00000000")}), "Invalid format: Truncated entity header (expected chain length)"},
        {cat({head, hex("02 00000001"), hex("00 00000000 00000000 0002 41")}), "Invalid format: Truncated entity header (chain string)"},
        {cat({head, hex("02 00000001"), hex("00 00000000 00000000 0001 ff")}), "Invalid format: Chain id is not valid UTF-8"},
        {cat({head, hex("02 00000001"), hex("00 00000001 00000000 0000"), Bytes(32, 0)}), "Invalid format: Data too short for atom data"},
        {cat({head, hex("02 00000001"), hex("00 00000000 00000000 0000")}), "Invalid format: Truncated variants section (expected u32)"},
    };
    // The wording is compared too, so when two checks could both fail, swapping their order in the
    // decoder breaks a row here.
    for (const auto& c : cases) EXPECT_EQ(decode_error(c.in), c.want);
    // Two headers where the second runs out at its type byte.
    EXPECT_EQ(decode_error(cat({head, hex("02 00000002"), hex("00 00000000 00000000 0007 41424344454647")})),
              "Invalid format: Truncated entity header (expected molecule type)");
}

TEST(Snapshot, ForgedCountsFailAtOnce) {
    const Bytes head = text("ASSEMBLY");
    // A forged atom count of 0xFFFFFFFF fails before any reservation.
    EXPECT_EQ(decode_error(cat({head, hex("02 00000001"), hex("00 ffffffff 00000000 0000"), Bytes(40, 0)})),
              "Invalid format: Data too short for atom data");
    // A forged record count ends in the truncation of the field that runs out.
    EXPECT_EQ(decode_error(cat({head, hex("02 00000001"), hex("00 00000000 00000000 0000"), hex("ffffffff 0000")})),
              "Invalid format: Truncated variants section (expected i32)");
    // One record for residue 1 claims 0xFFFFFFFF tags and holds none, so the read of the first tag
    // byte fails. The claimed count must not be used to reserve memory before that.
    EXPECT_EQ(decode_error(cat({head, hex("02 00000001"), hex("00 00000000 00000000 0000"),
                                hex("00000001 00000001 ffffffff")})),
              "Invalid format: Truncated variants section (expected u8)");
}

TEST(Snapshot, TrailingBytesAreIgnoredAndEmptyHeadersBuildEmptyEntities) {
    // A water with id 4 and a protein with id 5, both without atoms or chain text, followed by
    // their two zero variant counts. The four bytes after that belong to no field.
    Bytes b = cat({text("ASSEMBLY"), hex("02 00000002"), hex("05 00000000 00000004 0000"),
                   hex("00 00000000 00000005 0000"), hex("00000000 00000000"), hex("deadbeef")});
    auto a = deserialize::deserialize_assembly(b);
    ASSERT_TRUE(a) << a.error().display();
    ASSERT_EQ(a->size(), 2u);
    EXPECT_EQ(a->entities()[0]->as_bulk()->molecule_count, 0u);
    // The residue name of a bulk entity comes from its rows, so without a row it stays three
    // blanks.
    EXPECT_EQ(a->entities()[0]->as_bulk()->residue_name, ResName::pad("   "));
    EXPECT_TRUE(a->entities()[1]->as_protein()->residues.empty());
}

TEST(Snapshot, ElementBytes) {
    struct Case { std::string_view bytes; Element::Code want; };
    const Case cases[] = {{"Se", Element::Se}, {"se", Element::Se}, {"SE", Element::Se},
                          {std::string_view("C\0", 2), Element::C}, {"  ", Element::Unknown},
                          {"\xff\xfe", Element::Unknown}};
    for (const auto& c : cases) {
        // The zeroed row leaves the other fields as zero bytes, so the element is the one input
        // that changes between cases.
        std::uint8_t row[33] = {};
        // The element starts at byte 23, after 12 bytes of position, 3 of residue name, 4 of
        // number and 4 of atom name. Exactly two bytes are copied, which is why "C\0" is given
        // with an explicit length.
        std::memcpy(row + 23, c.bytes.data(), 2);
        auto [a, res, num] = deserialize::read_atom_row(row, false);
        EXPECT_EQ(a.element.code, c.want);
        // A row has no field for these two, so the decoder has to set them: observed is true and
        // the charge is 0. Invalid element bytes likewise give Unknown and not an error.
        EXPECT_TRUE(a.observed);
        EXPECT_EQ(a.formal_charge, 0);
    }
}

TEST(Snapshot, BulkRowsAreNumberedOneByOneAndComeBackOneMoleculePerAtom) {
    BulkEntity w;
    // Atoms 0, 3 and 6 are oxygens and the rest hydrogens, which makes three waters of three
    // atoms.
    for (int k = 0; k < 9; ++k) w.atoms.push_back(atom(k % 3 ? "H" : "O", k % 3 ? Element::H : Element::O, {float(k), 0, 0}));
    w.chain_id = "W";
    w.molecule_count = 3;
    w.id = 5;
    w.residue_name = ResName::pad("HOH");
    std::vector<MoleculeEntity> ents;
    ents.emplace_back(w);
    Bytes b = serialize::serialize_entities(ents);
    // Offset of the first atom row: 8 bytes of magic, 1 of version, 4 of entity count, 11 of
    // entity header and 1 of chain text, 25 in all. Nine rows of 33 bytes and an empty variants
    // block of 4 bytes bring the message to 326.
    const std::size_t rows = 8 + 1 + 4 + 11 + 1;
    ASSERT_EQ(b.size(), rows + 9 * 33 + 4);
    for (int k = 0; k < 9; ++k) {
        // The residue number sits at byte 15 of a row, behind the position and the residue name.
        const std::uint8_t* num = b.data() + rows + 33 * k + 15;
        EXPECT_EQ((num[0] << 24) | (num[1] << 16) | (num[2] << 8) | num[3], k + 1);
    }
    auto a = deserialize::deserialize_assembly(b);
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_EQ(a->entities()[0]->atoms().size(), 9u);
    // The molecule count is not on the wire. The decoder counts distinct residue numbers, and with
    // rows numbered 1 to 9 the three waters come back as nine.
    EXPECT_EQ(a->entities()[0]->as_bulk()->molecule_count, 9u);
}

TEST(Snapshot, ResidueWithoutBackboneIsDroppedAndItsRecordOnlyWarns) {
    ProteinEntity p;
    p.atoms = AtomColumns::from_atoms({atom("N", Element::N, {0, 0, 0}), atom("CA", Element::C, {1.4f, 0, 0}),
                                       atom("C", Element::C, {2, 1, 0}), atom("O", Element::O, {2, 2, 0}),
                                       atom("N", Element::N, {3, 1, 0}), atom("CA", Element::C, {4, 1, 0})});
    Residue r1, r2;
    r1.name = r2.name = ResName::pad("GLY");
    r1.label_seq = 1;
    r1.atom_range = {0, 4};
    r2.label_seq = 2;
    // The second residue has just N and CA, with no C or O. Decoding drops the residue but keeps
    // its two atoms in the entity, so its variants record no longer finds a target.
    r2.atom_range = {4, 6};
    r2.variants = {chemistry::CTerminus{}};
    p.residues = {r1, r2};
    p.chain_id = "A";
    std::vector<MoleculeEntity> ents;
    ents.emplace_back(p);
    std::vector<std::string> logs;
    // The filter on the target keeps messages from other parts out of the comparison. The lambda
    // holds a reference to logs, so it must be removed while logs still exists.
    auto prev = log::set_capture([&](const log::Record& r) {
        if (r.target == "tavik::ops::wire::deserialize") logs.push_back(r.message);
    });
    auto a = deserialize::deserialize_assembly(serialize::serialize_entities(ents));
    // Restored before the first ASSERT, because a failing ASSERT returns from the test and would
    // leave a capture that writes to a destroyed vector.
    log::set_capture(prev);
    ASSERT_TRUE(a) << a.error().display();
    ASSERT_EQ(a->entities()[0]->residues()->size(), 1u);
    EXPECT_TRUE(a->entities()[0]->residues()->at(0).variants.empty());
    EXPECT_EQ(a->entities()[0]->atoms().size(), 6u);
    EXPECT_EQ(logs, (std::vector<std::string>{"Variants section references unknown label_seq_id 2; skipping"}));
}

TEST(Snapshot, LongChainIdIsCutAtACharacterBoundary) {
    auto ents = tiny_entities();
    // The id has 65536 bytes, one more than the 16-bit length can hold. A cut at 65535 would leave
    // the lone byte 0xC3, which the decoder refuses as invalid UTF-8, so the encoder has to step
    // back to 65534.
    std::get<BulkEntity>(ents[2].payload).chain_id = std::string(65534, 'a') + "\xc3\xa9";
    Bytes b = serialize::serialize_entities(ents);
    auto a = deserialize::deserialize_assembly(b);
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_EQ(a->entities()[2]->chain_id(), std::string(65534, 'a'));
}

TEST(Variants, TagEncodings) {
    using namespace tavik::chemistry;
    struct Case { VariantTag tag; std::string bytes; };
    // The first byte selects the kind of tag, and protonation adds a second byte for its state.
    // Free text follows fe, or ff under protonation, as a 16-bit length and the bytes: "abc"
    // becomes 0003 616263. An empty text still writes its length.
    const Case cases[] = {
        {NTerminus{}, "01"}, {CTerminus{}, "02"}, {Disulfide{}, "03"},
        {Protonation{HisEpsilon{}}, "0402"}, {Protonation{HisDelta{}}, "0401"}, {Protonation{HisDoubly{}}, "0403"},
        {OtherVariant{"abc"}, "fe0003616263"}, {Protonation{CustomProtonation{"abc"}}, "04ff0003616263"},
        {OtherVariant{""}, "fe0000"},
    };
    for (const auto& c : cases) {
        Bytes out;
        variants::write_variant(c.tag, out);
        EXPECT_EQ(out, hex(c.bytes));
        Cursor in(out.data(), out.size());
        auto back = variants::read_variant(in);
        ASSERT_TRUE(back);
        EXPECT_EQ(*back, c.tag);
        // Tags carry no total size, so the reader must stop exactly at the end of one. A byte too
        // many or too few would shift every later tag in a block.
        EXPECT_EQ(in.remaining(), 0u);
    }
}

TEST(Variants, ReadErrors) {
    struct Case { std::string bytes; std::string want; };
    // Tag values are printed in hex without leading zeros, so 05 shows as 0x5. In c328 the second
    // byte can't continue the character, which makes one bad byte at index 0. In 61e2 the text
    // ends inside a character that starts at index 1. Both indices count from the start of the
    // text, not of the message.
    const Case cases[] = {
        {"05", "Invalid format: Unknown variant tag: 0x5"},
        {"0404", "Invalid format: Unknown protonation sub-tag: 0x4"},
        {"04", "Invalid format: Truncated variants section (expected u8)"},
        {"", "Invalid format: Truncated variants section (expected u8)"},
        {"fe00", "Invalid format: Truncated variants section (expected u16)"},
        {"fe000261", "Invalid format: Truncated variant string payload"},
        {"fe0002c328", "Invalid format: Variant string is not valid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"},
        {"fe000261e2", "Invalid format: Variant string is not valid UTF-8: incomplete utf-8 byte sequence from index 1"},
        {"10", "Invalid format: Unknown variant tag: 0x10"},
    };
    for (const auto& c : cases) {
        Bytes b = hex(c.bytes);
        Cursor in(b.data(), b.size());
        auto r = variants::read_variant(in);
        ASSERT_FALSE(r) << c.bytes;
        EXPECT_EQ(r.error().display(), c.want) << c.bytes;
    }
}

TEST(Variants, LongTextsAreCutAtACharacterBoundary) {
    std::string s(65534, 'a');
    s += "\xc3\xa9";  // a two-byte character straddling the cap
    Bytes out;
    // Writing shortens the text instead of failing, and the length in front has to be that of the
    // shortened text, or the reader would ask for more bytes than follow.
    variants::write_variant(chemistry::OtherVariant{s}, out);
    Cursor in(out.data(), out.size());
    auto back = variants::read_variant(in);
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(std::get<chemistry::OtherVariant>(*back).text, std::string(65534, 'a'));
}

TEST(Variants, SectionTruncationAndUnknownResidues) {
    struct Case { std::string bytes; std::string want; };
    // The first input ends before the tag count of the record for residue 7, the second inside the
    // residue number and the third inside the record count.
    const Case cases[] = {
        {"00000001 00000007", "Invalid format: Truncated variants section (expected u32)"},
        {"00000001 0000", "Invalid format: Truncated variants section (expected i32)"},
        {"000000", "Invalid format: Truncated variants section (expected u32)"},
    };
    for (const auto& c : cases) {
        Bytes b = hex(c.bytes);
        Cursor in(b.data(), b.size());
        auto r = variants::deserialize_variants_section(in, 1);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().display(), c.want);
    }
    std::vector<std::string> logs;
    // No filter on the target here, so the size check below also shows that nothing else was
    // logged.
    auto prev = log::set_capture([&](const log::Record& r) { logs.push_back(r.target + "|" + r.message); });
    MoleculeEntity e = tiny_entities()[0];
    // The entity's one residue has number 7, so the record for 99 finds no target. It is skipped
    // with a warning, and the tag already on residue 7 stays.
    variants::apply_variants(e, {{99, {chemistry::Disulfide{}}}});
    log::set_capture(prev);
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], "tavik::ops::wire::deserialize|Variants section references unknown label_seq_id 99; skipping");
    EXPECT_EQ(e.residues()->at(0).variants.size(), 1u);
}

TEST(AtomTable, RunsGroupingAndCounts) {
    // The capacity is no limit: nine rows are pushed below.
    AtomTable t = AtomTable::with_capacity(8);
    auto push = [&](std::int32_t id, std::uint8_t mt, std::int32_t res, std::string_view name) {
        t.push_row(atom("O", Element::O, {0, 0, float(t.size())}), EntityId(id), "A", mt, res, ResName::pad(name));
    };
    // Three distinct residue numbers, 5, 6 and 9, make three molecules of six atoms.
    for (int r : {5, 5, 5, 6, 6, 9}) push(4, 5, r, "HOH");
    // Two rows with the same entity id form one small molecule although their residue numbers and
    // names differ. The name is taken from the first row.
    push(7, 3, 1, "LIG");
    push(7, 3, 2, "XXX");
    // Id 4 comes back after another entity. Rows are grouped by adjacent runs, so this makes a
    // third entity and is not merged into the first.
    push(4, 5, 1, "HOH");
    auto ents = AtomTable::into_entities(std::move(t));
    ASSERT_EQ(ents.size(), 3u);
    EXPECT_EQ(ents[0].as_bulk()->molecule_count, 3u);
    EXPECT_EQ(ents[0].atoms().size(), 6u);
    EXPECT_EQ(ents[1].as_small()->residue_name, ResName::pad("LIG"));
    EXPECT_EQ(ents[1].atoms().size(), 2u);
    EXPECT_EQ(ents[2].id(), 4u);
    EXPECT_TRUE(AtomTable::into_entities(AtomTable{}).empty());
}

TEST(AtomTable, ResiduesSplitOnNumberOnlyAndOddTypesArePolymers) {
    AtomTable t;
    const char* names[] = {"ALA", "ALA", "GLY", "SER"};
    int nums[] = {10, 10, 11, 11};
    // Type byte 42 belongs to no known type. Such rows are still built as a polymer and reported
    // as Protein.
    for (int i = 0; i < 4; ++i)
        t.push_row(atom("CA", Element::C, {0, 0, 0}), 1, "B", 42, nums[i], ResName::pad(names[i]));
    // GLY and SER share number 11, so they form a single residue that keeps the first name and
    // covers rows 2 and 3. This call must come before into_entities, which takes the table's
    // contents.
    auto [atoms, residues] = t.atoms_and_residues(0, 4);
    ASSERT_EQ(residues.size(), 2u);
    EXPECT_EQ(residues[0].name, ResName::pad("ALA"));
    EXPECT_EQ(residues[1].name, ResName::pad("GLY"));
    EXPECT_EQ(residues[1].atom_range, (AtomRange{2, 4}));
    EXPECT_FALSE(residues[0].auth_seq);
    auto ents = AtomTable::into_entities(std::move(t));
    ASSERT_EQ(ents.size(), 1u);
    EXPECT_EQ(ents[0].kind(), EntityKind::Protein);
}

TEST(AtomTable, CanonicalOrderAndSourceIndices) {
    ProteinEntity p;
    std::vector<Atom> atoms;
    // The x coordinate equals the atom's index, so a row's coordinate shows which atom it came
    // from.
    for (int i = 0; i < 10; ++i) atoms.push_back(atom("X", Element::C, {float(i), 0, 0}));
    p.atoms = AtomColumns::from_atoms(atoms);
    Residue r1, r2;
    r1.atom_range = {0, 5};
    r1.label_seq = 1;
    r2.atom_range = {6, 10};  // atom 5 belongs to no residue
    r2.label_seq = 2;
    p.residues = {r1, r2};
    p.id = 3;
    Assembly a(std::vector<MoleculeEntity>{MoleculeEntity(p), tiny_entities()[2]});
    // Each pair is an entity id and an atom index within that entity. Rows follow the residue
    // ranges, so atom 5 is left out: row 4 is atom 4 and row 5 is atom 6. With 5 + 4 protein rows,
    // the water lands in row 9.
    auto idx = AtomTable::flat_source_indices(a.entities());
    ASSERT_EQ(idx.size(), 10u);
    EXPECT_EQ(idx[4], (std::pair<std::uint32_t, std::uint32_t>{3, 4}));
    EXPECT_EQ(idx[5], (std::pair<std::uint32_t, std::uint32_t>{3, 6}));
    EXPECT_EQ(idx[9], (std::pair<std::uint32_t, std::uint32_t>{2, 0}));
    auto t = AtomTable::from_entities(a.entities());
    EXPECT_EQ(t.size(), 10u);
    EXPECT_EQ(t.res_id[9], 1);
    EXPECT_EQ(t.coords[5].x, 6.0f);
}

TEST(AtomTable, FlatRowWalksFollowTheTableRows) {
    ProteinEntity p;
    std::vector<Atom> atoms;
    for (int i = 0; i < 6; ++i) atoms.push_back(atom(i % 2 ? "CA" : "N", Element::C, {float(i), 0, 0}));
    p.atoms = AtomColumns::from_atoms(atoms);
    Residue r1, r2;
    r1.name = ResName::pad("GLY");
    r1.atom_range = {0, 2};
    r1.label_seq = 4;
    r2.name = ResName::pad("ALA");
    r2.atom_range = {3, 6};  // atom 2 belongs to no residue
    r2.label_seq = 5;
    p.residues = {r1, r2};
    p.id = 3;
    const MoleculeEntity polymer(p);
    std::vector<std::uint32_t> walked;
    // The walk passes on indices into the entity's atoms, not row numbers, so the gap at atom 2
    // shows in the result.
    adapters::table::walk_polymer(polymer, [&](std::uint32_t i, const ResName&, std::int32_t) { walked.push_back(i); });
    EXPECT_EQ(walked, (std::vector<std::uint32_t>{0, 1, 3, 4, 5}));

    Assembly a(std::vector<MoleculeEntity>{polymer, tiny_entities()[1], tiny_entities()[2]});
    const AtomTable t = AtomTable::from_entities(a.entities());
    std::size_t row = 0;
    auto visit = [&](const AtomRef& atom, const ResName& name, std::int32_t number) {
        // Guards the table lookups below. A failing ASSERT in a lambda leaves just the lambda, so
        // the walk goes on but row stays put and no index runs past the table.
        ASSERT_LT(row, t.size());
        EXPECT_EQ(atom.position.x, t.coords[row].x) << row;
        EXPECT_EQ(atom.name, t.atom_name[row]) << row;
        EXPECT_EQ(name, t.res_name[row]) << row;
        EXPECT_EQ(number, t.res_id[row]) << row;
        ++row;
    };
    adapters::table::for_each_flat_row(a.entities(), visit);
    EXPECT_EQ(row, t.size());
    // Five polymer rows, one for the zinc and one for the water. The fixed number catches the case
    // where the walk and the table both miss the same row.
    EXPECT_EQ(row, 7u);
}

TEST(AtomTable, RowsOfOneEntityShareTheirChainText) {
    // A long chain id costs its bytes once per entity, not once per row.
    BulkEntity w;
    w.atoms = AtomColumns::from_atoms({atom("O", Element::O, {0, 0, 0}), atom("O", Element::O, {3, 0, 0}),
                                       atom("O", Element::O, {6, 0, 0})});
    w.chain_id = std::string(1000, 'c');
    w.id = 4;
    w.molecule_count = 3;
    w.residue_name = ResName::pad("HOH");
    std::vector<MoleculeEntity> ents;
    ents.emplace_back(w);
    ents.emplace_back(tiny_entities()[2]);
    auto t = AtomTable::from_entities(std::span<const MoleculeEntity>(ents));
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t.chain_id[2], w.chain_id);
    // Compares addresses, not contents: equal text in separate strings would pass the check above
    // but fail here.
    EXPECT_EQ(&t.chain_id[0], &t.chain_id[2]);
    EXPECT_EQ(t.chain_id[3], "A");
}

TEST(AtomTable, BulkCountsDistinctChainAndNumberPairs) {
    AtomTable t;
    // The distinct pairs are A1, B1, A2 and the empty chain with 2, so five rows give four
    // molecules. A change of chain does not split the entity, which takes its chain id from the
    // first row.
    const std::pair<const char*, int> rows[] = {{"A", 1}, {"B", 1}, {"A", 1}, {"A", 2}, {"", 2}};
    for (auto [chain, res] : rows) t.push_row(atom("O", Element::O, {0, 0, 0}), 3, chain, 5, res, ResName::pad("HOH"));
    auto ents = AtomTable::into_entities(std::move(t));
    ASSERT_EQ(ents.size(), 1u);
    EXPECT_EQ(ents[0].as_bulk()->molecule_count, 4u);
    EXPECT_EQ(ents[0].chain_id(), "A");
}

TEST(AtomWorks, ViewsAndWords) {
    namespace aw = tavik::adapters::atomworks;
    AtomTable t;
    t.push_row(atom("C", Element::Unknown, {1, 2, 3}), 0, "", 8, 1, ResName::pad("SOL"));
    t.push_row(atom("C", Element::C, {4, 5, 6}), 1, "B", 6, 1, ResName::pad("POP"));
    t.push_row(atom("C", Element::C, {4, 5, 6}), 2, "B", 200, 1, ResName::pad("X"));
    // Row ranges are half-open and each atom gives three floats in a row, so rows 0 and 1 give six
    // values.
    EXPECT_EQ(aw::columns::coords_flat(t, 0, 2), (std::vector<float>{1, 2, 3, 4, 5, 6}));
    EXPECT_EQ(aw::columns::elements(t, 0, 1), (std::vector<std::string>{"X"}));
    // An empty chain id is shown as "A" in the view. The table keeps the empty text, as the next
    // check confirms.
    EXPECT_EQ(aw::columns::chain_ids(t, 0, 2), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(t.chain_id[0], "");
    // The words come from the type byte and not from the residue name. Byte 8 gives water, and
    // byte 200 falls back to ligand instead of failing.
    EXPECT_EQ(aw::columns::mol_types(t, 0, 3), (std::vector<std::string>{"water", "ligand", "ligand"}));
    EXPECT_EQ(aw::columns::chain_types(t, 0, 3), (std::vector<std::int32_t>{9, 8, 8}));
    struct Case { std::string_view w; MoleculeType t; };
    // Case is ignored but blanks are not trimmed, so "water " is no match. Words without a mapping
    // give Ligand, and that includes "lipid" and "solvent", although both name molecule types.
    const Case cases[] = {{"PROTEIN", MoleculeType::Protein}, {"Polypeptide_D", MoleculeType::Protein},
                          {"DNA", MoleculeType::DNA}, {"rna", MoleculeType::RNA}, {"Ion", MoleculeType::Ion},
                          {"water", MoleculeType::Water}, {"water ", MoleculeType::Ligand},
                          {"lipid", MoleculeType::Ligand}, {"solvent", MoleculeType::Ligand}, {"", MoleculeType::Ligand}};
    for (const auto& c : cases) EXPECT_EQ(aw::mol_type_str_to_molecule_type(c.w), c.t) << c.w;
}
