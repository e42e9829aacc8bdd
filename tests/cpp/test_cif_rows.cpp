/*
 * Checks how one row of the mmCIF atom table becomes builder input, how entity type hints are
 * resolved and registered, and how decimals are parsed. The row tests describe only the cells that
 * differ from a valid default row; cells_for turns them into the form one of the two readers would
 * deliver, and push feeds them to a fresh builder and copies out the result. The two readers treat
 * null and empty cells differently, so several tests pin both behaviours. The hint tests call the
 * resolver directly or go through a polymer map and a record list into the builder.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "adapters/cif/atom_site.hpp"
#include "adapters/cif/hint.hpp"
#include "util/log.hpp"

using namespace tavik;
using namespace tavik::adapters::cif;
using entity::molecule::builder::AtomChoice;
using entity::molecule::builder::EntityBuilder;
using entity::molecule::builder::ExpectedEntityType;
using entity::molecule::builder::ResidueAccum;
using C = AtomSiteCols;

namespace {

// A cell written as in a file for one of the readers: for the document
// reader a leading '\x01' marks a bare null ("." or "?"), anything else is text.
using Over = std::map<C::Col, std::string>;

// The cells view the texts of `all`, which the caller keeps alive.
std::array<Cell, C::kCount> cells_for(const Over& over, Reader reader, Over& all) {
    // These six columns make a row that is accepted by itself, so a test that sees a row dropped
    // can blame its own override.
    all = {{C::LabelAtomId, "CA"}, {C::LabelCompId, "ALA"}, {C::LabelAsymId, "A"},
           {C::CartnX, "1"},       {C::CartnY, "2"},         {C::CartnZ, "3"}};
    for (const auto& [k, v] : over) all[k] = v;
    std::array<Cell, C::kCount> cells{};
    for (const auto& [k, v] : all) {
        // Skipping the assignment leaves the cell default constructed, as for a column the file
        // does not have.
        if (v == "<absent>") continue;
        if (reader == Reader::Fast) {
            // The fast reader's null keeps its text: "?" becomes a Null cell that still reads "?",
            // which is why a residue name can come out as "?" later on.
            const bool null = v == "." || v == "?";
            cells[k] = Cell{null ? Cell::Kind::Null : Cell::Kind::Text, v};
        } else if (!v.empty() && v[0] == '\x01') {
            // The document reader's null carries no text, so names taken from it end up blank.
            cells[k] = Cell{Cell::Kind::Null, {}};
        } else {
            cells[k] = Cell{Cell::Kind::Text, v};
        }
    }
    return cells;
}

// Owned copies of what one row left in the builder, because the builder and the cell texts are
// gone once push returns. When pushed is false the other fields hold defaults and mean nothing.
struct Pushed {
    bool pushed = false;
    std::string chain;
    std::optional<std::string> entity_key;
    ResidueAccum residue;
    AtomChoice atom;
};

Pushed push(const Over& over, Reader reader = Reader::Fast) {
    EntityBuilder b(Completion::Raw);
    // Declared here so that the texts outlive the cells viewing them until the results have been
    // copied out.
    Over storage;
    auto r = push_row(b, cells_for(over, reader, storage), reader);
    EXPECT_TRUE(r.has_value());
    Pushed out;
    // An error has already been reported by the expectation above; returning early also avoids
    // indexing a builder that has no chain.
    if (!r || *r == RowOutcome::Dropped) return out;
    out.pushed = true;
    const auto& chain = b.chains()[0];
    out.chain = chain.chain_id;
    // The key is turned into an owned string while its source is still alive.
    if (chain.entity_key) out.entity_key = std::string(*chain.entity_key);
    const ResidueAccum& res = chain.residues[0];
    // Fields are copied one by one and the atom list is left out; the row's single atom goes to
    // out.atom instead.
    out.residue.auth_seq = res.auth_seq;
    out.residue.auth_comp = res.auth_comp;
    out.residue.seq = res.seq;
    out.residue.ins_code = res.ins_code;
    out.residue.name = res.name;
    out.atom = res.atoms[0];
    return out;
}

}  // namespace

TEST(CifRows, ColumnsFoundCaseInsensitivelyFirstMatchWins) {
    std::vector<std::string_view> tags = {"_ATOM_SITE.LABEL_ATOM_ID", "_Atom_Site.label_comp_id", "_atom_site.label_asym_id",
                                          "_atom_site.cartn_x",       "_Atom_Site.Cartn_Y",      "_atom_site.Cartn_z",
                                          "_atom_site.Cartn_x",       "_atom_site.other"};
    auto cols = C::from_tags(tags);
    ASSERT_TRUE(cols.has_value());
    // Indexes 3 and 6 both name Cartn_x once case is ignored, and the lower index is kept.
    EXPECT_EQ(cols->pos[C::CartnX], 3u);
    EXPECT_EQ(cols->n_tags, 8u);
    EXPECT_FALSE(cols->has(C::ModelNum));
    // Index 5 is the sole Cartn_z column, so removing it takes away a required one.
    tags.erase(tags.begin() + 5);
    EXPECT_FALSE(C::from_tags(tags).has_value());

    dom::Loop loop;
    for (auto t : {"_atom_site.label_atom_id", "_atom_site.label_comp_id", "_atom_site.label_asym_id",
                   "_atom_site.Cartn_x", "_atom_site.Cartn_z"})
        loop.tags.emplace_back(t);
    // The loop has x and z but no y, and the error must name the missing column in its standard
    // spelling.
    auto missing = C::from_block(loop);
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().display(), "Invalid format: _atom_site missing required column _atom_site.Cartn_y");
}

TEST(CifRows, RowFilterDropsRowsWithoutCoordinatesOrChain) {
    // "(6)" is an uncertainty with no number in front of it, so it counts as no coordinate,
    // whereas "1.5(2)" further down is read as 1.5 and keeps its row.
    const Over dropped[] = {
        {{C::CartnX, "(6)"}}, {{C::CartnX, "?"}}, {{C::CartnY, "."}}, {{C::CartnZ, "abc"}},
        {{C::CartnZ, "<absent>"}}, {{C::LabelAsymId, "."}}, {{C::LabelAsymId, "?"}}, {{C::LabelAsymId, ""}},
        {{C::LabelAsymId, "<absent>"}},
    };
    for (const auto& o : dropped) EXPECT_FALSE(push(o).pushed);
    EXPECT_TRUE(push({{C::CartnX, "1.5(2)"}}).pushed);
    // A quoted "." is text to the document reader.
    auto doc = push({{C::LabelAsymId, "."}}, Reader::Document);
    ASSERT_TRUE(doc.pushed);
    EXPECT_EQ(doc.chain, ".");
    EXPECT_FALSE(push({{C::LabelAsymId, "\x01"}}, Reader::Document).pushed);
}

TEST(CifRows, FieldRulesAndDefaults) {
    // Unknown occupancy falls back to 1 and unknown B-factor to 0, so a row is not lost for
    // lacking them.
    auto p = push({{C::CartnX, "1.5(2)"}, {C::Occupancy, "?"}, {C::BIsoOrEquiv, "?"}, {C::FormalCharge, "+1"}});
    ASSERT_TRUE(p.pushed);
    EXPECT_EQ(p.atom.position, Vec3(1.5f, 2.0f, 3.0f));
    EXPECT_EQ(p.atom.occupancy, 1.0f);
    EXPECT_EQ(p.atom.b_factor, 0.0f);
    EXPECT_EQ(p.atom.formal_charge, 1);
    EXPECT_EQ(p.atom.element.code, Element::C);  // CA from its name
    EXPECT_FALSE(p.entity_key.has_value());

    struct Charge {
        std::string in;
        std::int8_t out;
    };
    // A sign is accepted only in front: "1+" gives 0. The value must also fit in a signed byte, so
    // 200 gives 0 while -128, the lowest value, is kept.
    for (const Charge& c : {Charge{"1", 1}, Charge{"-2", -2}, Charge{"+1", 1}, Charge{"1+", 0}, Charge{"200", 0},
                            Charge{"-128", -128}, Charge{"?", 0}})
        EXPECT_EQ(push({{C::FormalCharge, c.in}}).atom.formal_charge, c.out) << c.in;

    // The residue number prefers label_seq_id, falls back to auth_seq_id when the label is null,
    // and is 0 when neither is given.
    EXPECT_EQ(push({{C::LabelSeqId, "."}, {C::AuthSeqId, "42"}}).residue.seq, 42);
    EXPECT_EQ(push({}).residue.seq, 0);
    auto both = push({{C::LabelSeqId, "7"}, {C::AuthSeqId, "42"}});
    EXPECT_EQ(both.residue.seq, 7);
    EXPECT_EQ(both.residue.auth_seq, 42);

    // The first byte alone decides: " B" starts with a blank and yields no altloc. ".A" is not a
    // null cell, so its dot is taken as the letter, while a plain "." is null.
    EXPECT_FALSE(push({{C::LabelAltId, " B"}}).atom.altloc.has_value());
    EXPECT_EQ(push({{C::LabelAltId, "B"}}).atom.altloc, std::uint8_t('B'));
    EXPECT_EQ(push({{C::LabelAltId, ".A"}}).atom.altloc, std::uint8_t('.'));
    EXPECT_FALSE(push({{C::LabelAltId, "."}}).atom.altloc.has_value());
    // One byte is kept, so "AB" becomes A.
    EXPECT_EQ(push({{C::InsCode, "AB"}}).residue.ins_code, std::uint8_t('A'));
    EXPECT_FALSE(push({{C::InsCode, "?"}}).residue.ins_code.has_value());

    EXPECT_EQ(push({{C::TypeSymbol, "Fe"}}).atom.element.code, Element::Fe);
    EXPECT_EQ(push({{C::TypeSymbol, " se "}}).atom.element.code, Element::Se);
    // "X" is accepted as a symbol for an unknown element, but "XX" is not a symbol at all, so the
    // element is derived from the atom name CA and becomes carbon.
    EXPECT_EQ(push({{C::TypeSymbol, "X"}}).atom.element.code, Element::Unknown);
    EXPECT_EQ(push({{C::TypeSymbol, "XX"}}).atom.element.code, Element::C);
    EXPECT_EQ(push({{C::TypeSymbol, "?"}}).atom.element.code, Element::C);
    // As a type symbol CA means calcium; the same letters as an atom name mean carbon, so the
    // symbol has to take precedence.
    EXPECT_EQ(push({{C::TypeSymbol, "CA"}}).atom.element.code, Element::Ca);

    // Atom names are cut to four characters and residue names to three.
    auto names = push({{C::LabelAtomId, "ABCDE"}, {C::LabelCompId, "HOH1"}, {C::AuthAtomId, "O1P"}, {C::AuthCompId, "DA"}});
    EXPECT_EQ(names.atom.name, AtomName::pad("ABCD"));
    EXPECT_EQ(names.residue.name, ResName::pad("HOH"));
    EXPECT_EQ(names.atom.auth_atom, AtomName::pad("OP1"));  // builder rewrite of O1P
    EXPECT_EQ(names.residue.auth_comp, ResName::pad("DA"));
}

TEST(CifRows, NullAndEmptyCellsDifferBetweenReaders) {
    // For required names the fast reader uses the null's own text, but for the optional entity key
    // and author names both null and empty count as not given.
    auto fast = push({{C::LabelCompId, "?"}, {C::LabelAtomId, "."}, {C::LabelEntityId, ""}, {C::AuthCompId, ""},
                      {C::AuthAtomId, "."}});
    ASSERT_TRUE(fast.pushed);
    EXPECT_EQ(fast.residue.name, ResName::pad("?"));
    EXPECT_EQ(fast.atom.name, AtomName::pad("."));
    EXPECT_FALSE(fast.entity_key.has_value());
    EXPECT_FALSE(fast.residue.auth_comp.has_value());
    EXPECT_FALSE(fast.atom.auth_atom.has_value());

    // To the document reader an empty text is a real value, so the optional fields are present and
    // empty instead of missing. The comparison with an empty key would fail if it were absent.
    auto doc = push({{C::LabelCompId, "\x01"}, {C::LabelAtomId, "\x01"}, {C::LabelEntityId, ""}, {C::AuthCompId, ""},
                     {C::AuthAtomId, ""}},
                    Reader::Document);
    ASSERT_TRUE(doc.pushed);
    EXPECT_EQ(doc.residue.name, ResName::pad(""));
    EXPECT_EQ(doc.atom.name, AtomName::pad(""));
    EXPECT_EQ(doc.entity_key, std::string());
    EXPECT_EQ(doc.residue.auth_comp, ResName::pad(""));
    EXPECT_EQ(doc.atom.auth_atom, AtomName::pad(""));
}

TEST(CifRows, NonFiniteCoordinateIsTheReadersError) {
    struct Case {
        Over over;
        std::string text;
    };
    // "1e39" is valid text but exceeds the float range of about 3.4e38, so it turns into infinity.
    // Unlike an unreadable coordinate, which drops the row, a non-finite one is an error naming
    // the axis and the atom.
    const Case cases[] = {
        {{{C::CartnX, "nan"}}, "Invalid format: invalid coordinate: x = NaN (atom CA)"},
        {{{C::CartnX, "1e39"}}, "Invalid format: invalid coordinate: x = inf (atom CA)"},
        {{{C::CartnZ, "-inf"}, {C::LabelAtomId, "O5'"}}, "Invalid format: invalid coordinate: z = -inf (atom O5')"},
    };
    for (const auto& c : cases) {
        EntityBuilder b(Completion::Raw);
        Over storage;
        auto r = push_row(b, cells_for(c.over, Reader::Fast, storage), Reader::Fast);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().display(), c.text);
        // The coordinates must be checked before anything reaches the builder, so a refused row
        // leaves no half-made chain.
        EXPECT_TRUE(b.chains().empty());
    }
}

TEST(CifHints, ResolveTable) {
    using E = ExpectedEntityType;
    struct Case {
        std::string_view type;
        std::optional<std::string_view> poly;
        E out;
    };
    // Surrounding white space is trimmed, including the UTF-8 no-break space in the last case, but
    // letter case must match: "Polymer" and "polypeptide(l)" are unknown. The polymer type matters
    // only when the entity type is "polymer", so water stays water whatever stands beside it.
    const Case cases[] = {
        {"polymer", "polypeptide(L)", E::Protein}, {"polymer", "polypeptide(D)", E::Protein},
        {"polymer", "polyribonucleotide", E::RNA}, {"polymer", "polydeoxyribonucleotide", E::DNA},
        {"polymer", "polydeoxyribonucleotide/polyribonucleotide hybrid", E::DNA},
        {" polymer\t", " polypeptide(L) ", E::Protein}, {"water", "polypeptide(L)", E::Water},
        {"non-polymer", std::nullopt, E::NonPolymer}, {"branched", std::nullopt, E::NonPolymer},
        {"macrolide", std::nullopt, E::NonPolymer}, {"Polymer", "polypeptide(L)", E::Unknown},
        {"WATER", std::nullopt, E::Unknown}, {"polymer", "polypeptide(l)", E::Unknown},
        {"polymer", std::nullopt, E::Unknown}, {"water\xc2\xa0", std::nullopt, E::Water},
    };
    for (const auto& c : cases) EXPECT_EQ(hint::resolve_hint(c.type, c.poly), c.out) << c.type;
}

TEST(CifHints, DebugRecordsNameTheWords) {
    std::vector<log::Record> records;
    auto prev = log::set_capture([&](const log::Record& r) { records.push_back(r); });
    // Trimming removes the outer blanks and the tab; the quote and the backslash that remain must
    // be escaped in the message.
    hint::resolve_hint(" odd\"\\\t ", std::nullopt);
    hint::resolve_hint("polymer", std::nullopt);
    hint::resolve_hint("polymer", " cyclic ");
    // The capture holds a reference to the local vector, so it is taken off before an assertion
    // can leave the function.
    log::set_capture(prev);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].target, "tavik::adapters::cif::hint");
    EXPECT_EQ(records[0].level, log::Level::Debug);
    EXPECT_EQ(records[0].message, "cif: unrecognised _entity.type \"odd\\\"\\\\\"; falling back to Unknown");
    EXPECT_EQ(records[1].message, "cif: unrecognised _entity_poly.type None; falling back to Unknown");
    EXPECT_EQ(records[2].message, "cif: unrecognised _entity_poly.type Some(\"cyclic\"); falling back to Unknown");
}

TEST(CifHints, RegistrationOrder) {
    using E = ExpectedEntityType;
    EntityBuilder b(Completion::Raw);
    std::vector<hint::EntityRecord> records = {{"1", "polymer"}, {"2", "polymer"}, {"2", "water"}, {"3", "?"}};
    hint::PolymerMap polymers;
    polymers.put("1", "polypeptide(L)");
    polymers.put("3", "polyribonucleotide");
    // Id 4 has no entity record, so its hint comes from the polymer entry alone.
    polymers.put("4", "polydeoxyribonucleotide");
    polymers.put("1", "polyribonucleotide");  // replaces the earlier entry
    hint::register_hints(b, records, polymers);
    EXPECT_EQ(b.hint("1"), E::RNA);
    EXPECT_EQ(b.hint("2"), E::Unknown);  // first record wins; no polymer type for 2
    EXPECT_EQ(b.hint("3"), E::Unknown);  // the record decides, the polymer entry is not consulted
    EXPECT_EQ(b.hint("4"), E::DNA);
}

TEST(CifHints, PolymerTypeItemGoesToTheLatestId) {
    hint::PolymerMap m;
    // With no entry yet there is no id to attach the type to, and the call must not create one.
    m.set_last_type("ignored");
    EXPECT_TRUE(m.empty());
    m.put("1", "");
    m.put("2", "");
    m.set_last_type("polypeptide(L)");
    EXPECT_EQ(*m.find("1"), "");
    EXPECT_EQ(*m.find("2"), "polypeptide(L)");
    // Putting an existing id replaces its value in place, so there are still two entries with "1"
    // first, but it also makes that id the target of the next set_last_type.
    m.put("1", "x");
    m.set_last_type("y");
    EXPECT_EQ(*m.find("1"), "y");
    ASSERT_EQ(m.entries().size(), 2u);
    EXPECT_EQ(m.entries()[0].first, "1");
}

TEST(CifNumbers, PlainDecimalsMatchTheGeneralConversion) {
    std::mt19937_64 rng(11);
    for (int i = 0; i < 200000; ++i) {
        // At most 15 digits, a size at which a double holds the integer exactly. The seed is
        // fixed, so a failing text can be reproduced.
        const std::uint64_t m = rng() % 1000000000000000ULL;
        std::string digits = std::to_string(m);
        // The point may fall before the first digit or after the last, which gives forms such as
        // ".123" and "123.".
        const std::size_t point = rng() % (digits.size() + 1);
        std::string text = digits.substr(0, point) + "." + digits.substr(point);
        // Forces the general path: an exponent of zero does not change the value.
        const auto general = parse_cif_float(text + "e0");
        // The results must be identical, not merely close, or the same number would depend on how
        // it was spelled.
        ASSERT_EQ(parse_cif_float(text), general) << text;
    }
}
