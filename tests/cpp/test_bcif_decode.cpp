/*
 * Exercises the BinaryCIF reader at three depths: whole inputs through decode_to_entities, single
 * categories through read_block followed by decode_atom_site, and small functions such as
 * inflate_gzip and hint::resolve_hint. Synthetic inputs start as a value tree from site or
 * category, are altered with with_column or without_column, and become bytes through document and
 * pack. decode_error folds a result into one string, so tables of cases can pin the exact error
 * text and, through it, the order in which the reader performs its checks. Real structures are
 * compared with fixed atom counts and with what the mmCIF and PDB readers make of the same entry.
 * Tests that capture log records share the global capture hook and must put the previous one back
 * before their local record list goes away.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <tuple>
#include <stdexcept>

#include "adapters/bcif/decode.hpp"
#include "adapters/bcif/hint.hpp"
#include "adapters/cif/read.hpp"
#include "adapters/pdb/parse.hpp"
#include "bcif_pack.hpp"
#include "test_data.hpp"
#include "util/format.hpp"
#include "util/log.hpp"

using namespace tavik;
using namespace tavik::adapters::bcif;
using namespace tavik::adapters::bcif::decode;
using namespace bcif_test;
using codec::DecodeBudget;
using entity::molecule::builder::AtomCells;
using entity::molecule::builder::ExpectedEntityType;

using tavik::test::fixture_path;
using tavik::test::read_file;

namespace {

// Makes one complete gzip member in a single deflate call. The output buffer is sized with
// deflateBound after the stream is set up, because the bound depends on the stream's settings;
// with that much room Z_FINISH can reach Z_STREAM_END at once, and total_out then gives the size
// to trim to.
std::string gzip(std::string_view in) {
    z_stream zs{};
    // Adding 16 to the window bits makes zlib write a gzip header and trailer instead of its own
    // zlib wrapper. Without it the output would lack the gzip magic bytes that the reader looks
    // for.
    EXPECT_EQ(deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&zs, uLong(in.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    zs.avail_in = uInt(in.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Returns "<ok>" on success and the displayed error otherwise. The displayed form starts with
// "Invalid format: ", whereas error().message holds the bare text, so expectations must match the
// form they compare with.
std::string decode_error(std::string_view bytes) {
    auto r = decode_to_entities(bytes, Completion::Raw);
    return r ? std::string("<ok>") : r.error().display();
}

std::size_t atom_count(const std::vector<MoleculeEntity>& es) {
    std::size_t n = 0;
    for (const auto& e : es) n += e.atoms().size();
    return n;
}

// An _atom_site category of `n` rows with the six required columns plus `extra`.
MsgVal site(std::size_t n, std::vector<MsgVal> extra = {}, std::vector<std::string> chains = {}) {
    // Row i gets x = i, y = 1.5 and z = -2, which lets a test tell rows apart by x alone. Later
    // checks such as x = 3 for row 3 depend on these values.
    std::vector<double> xs, ys, zs;
    std::vector<std::string> names, comps;
    for (std::size_t i = 0; i < n; ++i) {
        xs.push_back(double(i));
        ys.push_back(1.5);
        zs.push_back(-2.0);
        names.push_back("CA");
        comps.push_back("ALA");
    }
    // An empty chain list means chain A for each row. A list that is passed in must have n
    // entries, or the label_asym_id column will disagree with the row count.
    if (chains.empty()) chains.assign(n, "A");
    std::vector<MsgVal> cols = {column("Cartn_x", float_col(xs)),        column("Cartn_y", float_col(ys)),
                                column("Cartn_z", float_col(zs)),        column("label_atom_id", string_col(names)),
                                column("label_comp_id", string_col(comps)), column("label_asym_id", string_col(chains))};
    for (auto& e : extra) cols.push_back(std::move(e));
    return category("_atom_site", std::int64_t(n), std::move(cols));
}

// Replaces (or adds) a column of a category built by `category`.
MsgVal with_column(MsgVal cat, MsgVal col) {
    // Relies on category putting its column array in the second map entry. If that order changes,
    // std::get throws for the wrong alternative instead of editing something else.
    auto& cols = std::get<MsgArray>(std::get<MsgMap>(cat.v)[1].value.v);
    const std::string name = *col.get("name")->as_str();
    for (auto& c : cols)
        if (*c.get("name")->as_str() == name) {
            // The replacement keeps the old column's position and leaves no duplicate name behind.
            // A test that needs two columns of one name has to append to the array itself.
            c = std::move(col);
            return cat;
        }
    cols.push_back(std::move(col));
    return cat;
}

// Takes the category by value and returns the changed copy, so calls can be nested. A name that is
// not present leaves the category as it was.
MsgVal without_column(MsgVal cat, std::string_view name) {
    auto& cols = std::get<MsgArray>(std::get<MsgMap>(cat.v)[1].value.v);
    std::erase_if(cols, [&](const MsgVal& c) { return *c.get("name")->as_str() == name; });
    return cat;
}

// The decoded _atom_site of a one-category document.
AtomSiteColumns site_columns(const MsgVal& cat) {
    const std::string doc = pack(document({cat}));
    codec::Reader r(doc);
    auto block = read_block(r);
    // Failures are thrown because the fatal gtest assertions can be used only in functions
    // returning void. An exception still fails the calling test and carries the reader's message.
    if (!block) throw std::runtime_error(block.error().message);
    auto cols = decode_atom_site(*block->find("_atom_site"), r.budget);
    if (!cols) throw std::runtime_error(cols.error().message);
    return std::move(*cols);
}

// Applies the two steps of row selection in their required order: the model is chosen once from
// all the columns, then each row is tested against that choice. The result lists the kept row
// indices in ascending order.
std::vector<std::size_t> selected(const AtomSiteColumns& c) {
    std::vector<std::size_t> out;
    const auto model = select_model(c);
    for (std::size_t i = 0; i < c.row_count; ++i)
        if (row_selected(c, model, i)) out.push_back(i);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- real files

TEST(BcifFiles, ArchiveFilesReadWithTheFirstModelsAtoms) {
    struct Case { std::string file; std::size_t atoms; };
    const Case cases[] = {
        {"1vii.bcif", 596}, {"1vii.bcif.gz", 596}, {"1bna.bcif.gz", 566},
        {"1l2y.bcif", 304}, {"1crr.bcif", 2672},   {"4gxy.bcif", 3685}, {"1igy.bcif", 12750},
    };
    for (const auto& c : cases) {
        // The fixture directory is tried first and the shared structures second. A file found in
        // neither place is reported and passed over, so the larger structures are optional.
        std::optional<std::filesystem::path> path;
        if (std::filesystem::exists(fixture_path(c.file))) path = fixture_path(c.file);
        else path = tavik::test::shared_structure(c.file);
        if (!path) {
            std::cout << "[ skipped  ] " << c.file << " (not found)\n";
            continue;
        }
        const std::string bytes = read_file(*path);
        auto es = decode_to_entities(bytes, Completion::Raw);
        ASSERT_TRUE(es) << c.file << ": " << es.error().display();
        EXPECT_EQ(atom_count(*es), c.atoms) << c.file;
        // Entity ids must equal their positions, counted from 0 without gaps.
        for (std::size_t i = 0; i < es->size(); ++i) EXPECT_EQ((*es)[i].id(), i) << c.file;
    }
}

// The model to read is the lowest number present, not the literal number 1. The set is sorted, so
// its first and last elements with a size of 20 prove that the file holds the models 21 to 40
// without gaps. The selected rows number 2672, the atom count expected of this file in the archive
// test.
TEST(BcifFiles, ModelsNumberedFrom21ReadModel21) {
    const std::string bytes = read_file(fixture_path("1crr.bcif"));
    codec::Reader r(bytes);
    auto block = read_block(r);
    ASSERT_TRUE(block);
    auto cols = decode_atom_site(*block->find("_atom_site"), r.budget);
    ASSERT_TRUE(cols);
    EXPECT_EQ(select_model(*cols), 21);
    std::set<std::int32_t> models(cols->pdbx_pdb_model_num->values.begin(), cols->pdbx_pdb_model_num->values.end());
    EXPECT_EQ(models.size(), 20u);
    EXPECT_EQ(*models.begin(), 21);
    EXPECT_EQ(*models.rbegin(), 40);
    const auto rows = selected(*cols);
    EXPECT_EQ(rows.size(), 2672u);
    for (std::size_t i : rows) ASSERT_EQ(cols->pdbx_pdb_model_num->values[i], 21);
}

TEST(BcifFiles, GzipCopyReadsLikeThePlainFile) {
    const std::string plain = read_file(fixture_path("1vii.bcif"));
    const std::string packed = read_file(fixture_path("1vii.bcif.gz"));
    auto inflated = inflate_gzip(packed);
    ASSERT_TRUE(inflated);
    // Comparing the inflated bytes first separates a gzip problem from a decoding problem: if this
    // holds and the entities below still differ, inflation is not the cause.
    EXPECT_EQ(*inflated, plain);
    auto a = decode_to_entities(plain, Completion::Raw);
    auto b = decode_to_entities(packed, Completion::Raw);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(*a, *b);
}

TEST(BcifFiles, IntegerIdColumnsAndTextChargesAreAccepted) {
    // This encoder stores label_entity_id and _entity.id as integers and
    // pdbx_formal_charge as text.
    const std::string bytes = inflate_gzip(read_file(fixture_path("1bna.bcif.gz"))).value();
    codec::Reader r(bytes);
    auto block = read_block(r);
    ASSERT_TRUE(block);
    const CategoryView* entity = block->find("_entity");
    ASSERT_NE(entity, nullptr);
    // The strict reader gets a budget of its own, so this attempt, which is meant to fail, does
    // not draw on r.budget, used by decode_atom_site next. It refuses an integer id column, while
    // the atom-site path turns the same kind of column into text, as in cell 0 reading "1".
    DecodeBudget b;
    auto strict = need_strings(*entity, "id", b);
    ASSERT_FALSE(strict);
    EXPECT_EQ(strict.error().message, "Column 'id': expected string array");
    auto cols = decode_atom_site(*block->find("_atom_site"), r.budget);
    ASSERT_TRUE(cols) << cols.error().message;
    ASSERT_TRUE(cols->label_entity_id);
    EXPECT_EQ(cols->label_entity_id->cell(0), "1");
    ASSERT_TRUE(cols->pdbx_formal_charge);

    auto es = decode_to_entities(bytes, Completion::Raw);
    ASSERT_TRUE(es);
    // The hints make both strands DNA and the waters one bulk per chain.
    std::size_t dna = 0, water = 0;
    for (const auto& e : *es) {
        if (e.molecule_type() == MoleculeType::DNA) ++dna;
        if (e.molecule_type() == MoleculeType::Water) ++water;
    }
    EXPECT_EQ(dna, 2u);
    EXPECT_GE(water, 1u);
}

TEST(BcifFiles, FixturesUseEveryEncodingKindButIntervalQuantization) {
    std::set<std::string> kinds;
    auto walk_encodings = [&](const MsgVal& encoded, auto&& self) -> void {
        const MsgVal* list = encoded.get("encoding");
        if (!list || !list->as_array()) return;
        // A step such as StringArray carries further encoding lists for its indices and offsets,
        // so the kinds used inside those are collected as well. The walk goes one level down,
        // which is where dataEncoding and offsetEncoding sit.
        for (const MsgVal& e : *list->as_array()) {
            if (const MsgVal* k = e.get("kind"); k && k->as_str()) kinds.insert(*k->as_str());
            for (const char* sub : {"dataEncoding", "offsetEncoding"})
                if (const MsgVal* s = e.get(sub); s && s->as_array())
                    for (const MsgVal& inner : *s->as_array())
                        if (const MsgVal* k = inner.get("kind"); k && k->as_str()) kinds.insert(*k->as_str());
        }
        (void)self;
    };
    for (const char* f : {"1vii.bcif", "1bna.bcif.gz", "1l2y.bcif", "1crr.bcif"}) {
        std::string bytes = read_file(fixture_path(f));
        if (is_gzip(bytes)) bytes = inflate_gzip(bytes).value();
        codec::Reader r(bytes);
        auto block = read_block(r);
        ASSERT_TRUE(block);
        for (const auto& cat : block->categories)
            for (const auto& [name, raw] : cat.columns) {
                walk_encodings(raw.data, walk_encodings);
                if (raw.mask) walk_encodings(*raw.mask, walk_encodings);
            }
    }
    // The comparison is for equality, so it fails when a fixture stops covering a kind and also
    // when a new kind turns up. Adding or replacing a fixture may therefore require a change to
    // this set.
    EXPECT_EQ(kinds, (std::set<std::string>{"ByteArray", "Delta", "FixedPoint", "IntegerPacking", "RunLength",
                                            "StringArray"}));
}

// ---------------------------------------------------------------- gzip

TEST(BcifGzip, DamagedStreams) {
    const std::string packed = read_file(fixture_path("1vii.bcif.gz"));
    std::string truncated = packed.substr(0, packed.size() / 2);
    EXPECT_EQ(decode_error(truncated), "Invalid format: Gzip decompression failed: unexpected end of stream");
    // A gzip member ends in a four-byte CRC followed by a four-byte length. Cutting three bytes
    // leaves the compressed data and the CRC whole, so this shows that an incomplete trailer is
    // refused even though all the content could be inflated.
    EXPECT_EQ(decode_error(packed.substr(0, packed.size() - 3)),
              "Invalid format: Gzip decompression failed: unexpected end of stream");
    // Two bytes are just enough to be recognised as gzip, so the error comes from inflation and
    // not from the msgpack reader.
    EXPECT_EQ(decode_error(packed.substr(0, 2)), "Invalid format: Gzip decompression failed: unexpected end of stream");
    std::string bad_crc = packed;
    // Eight bytes from the end is the first byte of the stored CRC. Flipping one bit there leaves
    // the compressed data intact and makes only the checksum disagree.
    bad_crc[bad_crc.size() - 8] = char(bad_crc[bad_crc.size() - 8] ^ 0x01);
    EXPECT_EQ(decode_error(bad_crc), "Invalid format: Gzip decompression failed: incorrect data check");
    std::string bad_len = packed;
    // Four bytes from the end is the first byte of the stored length. The CRC before it still
    // matches, so the length check is the one that fails.
    bad_len[bad_len.size() - 4] = char(bad_len[bad_len.size() - 4] ^ 0x01);
    EXPECT_EQ(decode_error(bad_len), "Invalid format: Gzip decompression failed: incorrect length check");
    std::string bad_method = packed;
    // The third header byte names the compression method, for which gzip defines 8 as deflate. The
    // magic bytes are untouched, so the input still goes down the gzip path.
    bad_method[2] = 9;
    EXPECT_EQ(decode_error(bad_method), "Invalid format: Gzip decompression failed: unknown compression method");
}

TEST(BcifGzip, OnlyTheFirstMemberIsRead) {
    const std::string plain = read_file(fixture_path("1vii.bcif"));
    const std::string packed = read_file(fixture_path("1vii.bcif.gz"));
    // Gzip allows several members in a row, and many tools join their contents. Here neither a
    // valid second member nor plain junk after the first adds output or causes an error.
    EXPECT_EQ(inflate_gzip(packed + gzip("more") + "trailing junk").value(), plain);
}

TEST(BcifGzip, InflatedSizeIsCapped) {
    // Within the ratio bound, so the fixed cap is what refuses it (the real
    // cap takes a member of more than 8 MB that inflates past 1 GiB).
    const std::string big = gzip(std::string(5000, 'a'));
    // The cap is inclusive: 5000 bytes pass with a cap of 5000 and fail with 4999.
    EXPECT_EQ(inflate_gzip(big, 5000).value().size(), 5000u);
    auto r = inflate_gzip(big, 4999);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Gzip decompression failed: inflated size exceeds 4999 bytes");
    EXPECT_EQ(gzip_inflated_cap, 1073741824u);
}

TEST(BcifGzip, InflationIsBoundByTheCompressedSize) {
    const std::string ratio =
        "Invalid format: Gzip decompression failed: inflated size exceeds 128 times the compressed size plus "
        "1048576 bytes";
    // A MiB of zeros deflates to about a KiB: within the slack.
    EXPECT_EQ(inflate_gzip(gzip(std::string(1 << 20, '\0'))).value().size(), std::size_t(1) << 20);
    // Two MiB of zeros deflate to about 2 KiB. The bound is then roughly 128 x 2048 + 1048576, or
    // 1.3 million bytes, which is less than the 2097152 bytes the member would inflate to.
    const std::string bomb = gzip(std::string(2 << 20, '\0'));
    EXPECT_EQ(decode_error(bomb), ratio);
    // Bytes after the member do not widen the member's own bound.
    EXPECT_EQ(decode_error(bomb + std::string(100000, 'x')), ratio);
    // Ordinary members are far inside it.
    const std::string packed = read_file(fixture_path("1vii.bcif.gz"));
    // Demands a tenfold margin under the ratio bound even without the fixed slack, so the file
    // must compress less than 12.8 to 1.
    EXPECT_GT(packed.size() * gzip_ratio_cap, 10 * inflate_gzip(packed).value().size());
}

TEST(BcifGzip, OnlyTheTwoMagicBytesMeanGzip) {
    const std::string missing = "Invalid format: msgpack: expected map, found FixPos(31)";
    // Anything that does not begin with both magic bytes goes to the msgpack reader unchanged.
    // There 0x1F is the small integer 31, hence the message about finding FixPos(31) where the
    // root map should be.
    EXPECT_EQ(decode_error(bytes({0x1F})), missing);
    EXPECT_EQ(decode_error(bytes({0x1F, 0x00})), missing);
    EXPECT_EQ(decode_error(""), "Invalid format: msgpack marker: failed to fill whole buffer");
    const std::string doc = pack(document({site(1)}));
    // The same document is accepted with a gzip wrapper, so wrapping needs no flag from the
    // caller.
    EXPECT_EQ(decode_error(gzip(doc)), "<ok>");
}

// ---------------------------------------------------------------- block walk

TEST(BcifBlock, WalkErrors) {
    // A block that decodes without error, used to show that the surrounding structure alone causes
    // each failure.
    const MsgVal block = M({{"header", S("X")}, {"categories", A({site(1)})}});
    struct Case { MsgVal doc; std::string msg; };
    // Messages are listed without the common prefix, which the loop adds. Three rules show up in
    // pairs: a bad rowCount matters for _atom_site and _entity but not for _exptl, which is
    // dropped; category names match by exact case; and a floating-point rowCount counts as missing
    // even when it is a whole number. In the last case the rowCount of 1, read while the name was
    // still _exptl, stays in force after the name is replaced, so the error is about a column.
    const Case cases[] = {
        {M({{"a", U(1)}, {"b", A({U(1), M({{"x", Nil()}})})}, {"dataBlocks", A({block})}}), "<ok>"},
        {M({{"a", U(1)}}), "Missing 'dataBlocks' in root"},
        {M({{"dataBlocks", S("x")}}), "msgpack: expected array, found Str32"},
        {M({{"dataBlocks", A({})}}), "No data blocks found"},
        {M({{"dataBlocks", A({block, block})}}),
         "BinaryCIF input has 2 data blocks; the coordinate adapter consumes single-block files only. Use a "
         "chemical-component dictionary adapter for components.bcif-style inputs."},
        {M({{"dataBlocks", A({M({{"header", S("X")}})})}}), "Missing 'categories' in data block"},
        {M({{"dataBlocks", A({U(3)})}}), "msgpack: expected map, found FixPos(3)"},
        {MsgVal{MsgMap{MsgPair{U(1), U(2)}}}, "msgpack: expected string, found FixPos(1)"},
        {document({M({{"name", S("_exptl")}, {"rowCount", S("x")}}), site(1)}), "<ok>"},
        {document({M({{"name", S("_atom_site")}, {"rowCount", S("x")}})}), "Category _atom_site: missing 'rowCount'"},
        {document({M({{"name", S("_atom_site")}})}), "Category _atom_site: missing 'rowCount'"},
        {document({M({{"name", S("_atom_site")}, {"rowCount", I(-1)}})}), "Category _atom_site: negative rowCount -1"},
        {document({M({{"name", S("_entity")}, {"rowCount", F(2)}}), site(1)}), "Category _entity: missing 'rowCount'"},
        {document({category("_ATOM_SITE", 1, {})}), "No '_atom_site' category found"},
        {document({category("_entity", 0, {})}), "No '_atom_site' category found"},
        {document({M({{"name", U(1)}})}), "msgpack: expected string, found FixPos(1)"},
        // A category without a name is dropped without any check.
        {document({M({{"rowCount", S("x")}, {"columns", U(1)}}), site(1)}), "<ok>"},
        // A later entry replaces an earlier one.
        {document({M({{"name", S("_exptl")}, {"rowCount", I(1)}, {"name", S("_atom_site")}})}),
         "Category _atom_site: missing column 'Cartn_x'"},
    };
    for (const auto& c : cases) EXPECT_EQ(decode_error(pack(c.doc)), c.msg == "<ok>" ? c.msg : "Invalid format: " + c.msg);
}

TEST(BcifBlock, RowCountsAreBoundByTheDocument) {
    // Counts of 128 and more are packed in 9 bytes, so a document's length
    // does not depend on the count it declares.
    auto with_rows = [](MsgVal cat, std::uint64_t rows) {
        // Relies on category putting rowCount in the third map entry. Only the declared count
        // changes; the columns keep their single row.
        std::get<MsgMap>(cat.v)[2].value = U(rows);
        return cat;
    };
    // The padding is noise, so it stays large behind gzip.
    auto padded = [](std::vector<MsgVal> cats, std::size_t pad) {
        std::string noise(pad, '\0');
        std::uint32_t x = 1;
        // The unsigned multiplication wraps modulo 2^32, which is well defined, and the top byte
        // of each state is used because the low bits of such a generator repeat quickly. The start
        // value is fixed, so each run produces the same bytes.
        for (char& c : noise) c = char((x = x * 1664525u + 1013904223u) >> 24);
        // The _pad category has no rowCount, yet causes no error because it is dropped like other
        // unused categories. Its one effect is to lengthen the document. It is present even with a
        // padding of 0, which keeps the measured lengths comparable.
        cats.insert(cats.begin(), M({{"name", S("_pad")}, {"data", Bs(noise)}}));
        return pack(document(std::move(cats)));
    };
    const std::string prefix = "Invalid format: ";
    {
        // The count of 200 only serves to measure the document. Since it already takes the 9-byte
        // form, putting the measured length in its place gives a document of exactly that length.
        const std::size_t len = padded({with_rows(site(1), 200)}, 0).size();
        // A count equal to the document length passes the bound and fails only when the one-row
        // column is compared with it. One more row is stopped at the bound itself, so the two
        // messages mark the limit exactly.
        EXPECT_EQ(decode_error(padded({with_rows(site(1), len)}, 0)),
                  prefix + fmt("Column 'Cartn_x': expected {} rows, got 1", len));
        EXPECT_EQ(decode_error(padded({with_rows(site(1), len + 1)}, 0)),
                  prefix + fmt("Category _atom_site: rowCount {} exceeds the document length of {} bytes", len + 1, len));
        // Checked before any column is decoded.
        const MsgVal bad_x = with_column(site(1), column("Cartn_x", string_col({"1"})));
        // The length is measured again because this category has text in Cartn_x and so a
        // different size. Decoding that column would report "expected float array"; the rowCount
        // message shows that the bound is tested first.
        const std::size_t bad_len = padded({with_rows(bad_x, 200)}, 0).size();
        EXPECT_EQ(decode_error(padded({with_rows(bad_x, bad_len + 1)}, 0)),
                  prefix + fmt("Category _atom_site: rowCount {} exceeds the document length of {} bytes", bad_len + 1,
                               bad_len));
    }
    {
        const auto entity = [&](std::uint64_t rows) {
            return padded({with_rows(category("_entity", 1, {}), rows), site(1)}, 0);
        };
        const std::size_t len = entity(200).size();
        // The _entity category has no columns here, so a large count that passes the bound has
        // nothing to disagree with and the document is accepted.
        EXPECT_EQ(decode_error(entity(len)), "<ok>");
        EXPECT_EQ(decode_error(entity(len + 1)),
                  prefix + fmt("Category _entity: rowCount {} exceeds the document length of {} bytes", len + 1, len));
        // Dropped categories are never checked.
        EXPECT_EQ(decode_error(padded({with_rows(category("_exptl", 1, {}), 1u << 30), site(1)}, 0)), "<ok>");
    }
    // A document of more than 2^22 bytes still declares at most 2^22 rows.
    EXPECT_EQ(decode_error(padded({with_rows(site(1), row_cap)}, row_cap)),
              prefix + "Column 'Cartn_x': expected 4194304 rows, got 1");
    EXPECT_EQ(decode_error(padded({with_rows(site(1), row_cap + 1)}, row_cap)),
              prefix + "Category _atom_site: rowCount 4194305 exceeds the bound of 4194304 rows");
    // Through gzip the inflated document is what counts.
    EXPECT_EQ(decode_error(gzip(padded({with_rows(site(1), row_cap)}, row_cap))),
              prefix + "Column 'Cartn_x': expected 4194304 rows, got 1");
}

TEST(BcifBlock, OnlyWhatComesBeforeTheCategoriesEndIsRead) {
    // Bytes after the last category are never looked at.
    std::string doc = pack(M({{"dataBlocks", A({M({{"categories", A({site(1)})}})})}}));
    // 0xC1 is the one marker byte that msgpack leaves unused, so reading either of these bytes
    // would be an error. The categories array is the only entry of its block and that block the
    // last value in the document, so they follow directly after it.
    doc += bytes({0xC1, 0xC1});
    EXPECT_EQ(decode_error(doc), "<ok>");
}

TEST(BcifBlock, ColumnsAndMasks) {
    const std::vector<double> four{1, 2, 3, 4};
    struct Case { MsgVal cat; std::string msg; };
    // When several required columns are absent the report names Cartn_x before Cartn_y, whatever
    // order they were removed in. A column entry without data counts as an absent column, while
    // data that is not an encoded map gets its own message. Optional columns such as label_seq_id
    // and occupancy may be left out, but when present they must have the right type and length.
    const Case cases[] = {
        {without_column(site(2), "Cartn_z"), "Category _atom_site: missing column 'Cartn_z'"},
        {without_column(without_column(site(2), "Cartn_y"), "Cartn_x"), "Category _atom_site: missing column 'Cartn_x'"},
        {with_column(site(2), M({{"name", S("Cartn_y")}, {"mask", Nil()}})), "Category _atom_site: missing column 'Cartn_y'"},
        {with_column(site(2), column("Cartn_x", string_col({"1", "2"}))), "Column 'Cartn_x': expected float array"},
        {with_column(site(4), column("Cartn_y", float_col({1, 2, 3}))), "Column 'Cartn_y': expected 4 rows, got 3"},
        {with_column(site(4), column("Cartn_y", float_col(four), int_col({0, 0, 0, 0, 0}))),
         "Column 'Cartn_y': mask length 5 disagrees with row count 4"},
        {with_column(site(4), column("Cartn_y", float_col(four), float_col(four))),
         "Column 'Cartn_y': mask must decode to int array"},
        {with_column(site(2), column("Cartn_y", encoded({}, {}))), "Column 'Cartn_y': expected float array"},
        {with_column(site(2), column("Cartn_y", U(1))), "Column missing 'data' bytes"},
        {with_column(site(2), column("label_seq_id", float_col({1, 2}))), "Column 'label_seq_id': expected int array"},
        {with_column(site(2), column("label_seq_id", int_col({1}))), "Column 'label_seq_id': expected 2 rows, got 1"},
        {with_column(site(2), column("label_atom_id", float_col({1, 2}))),
         "Column 'label_atom_id': expected string array"},
        {with_column(site(2), column("label_comp_id", string_col({"A"}))),
         "Column 'label_comp_id': expected 2 rows, got 1"},
        // Unused columns are never decoded; auth_asym_id is decoded though never used.
        {with_column(site(2), column("group_PDB", U(1))), "<ok>"},
        {with_column(site(2), column("auth_asym_id", float_col({1, 2}))), "Column 'auth_asym_id': expected string array"},
        // A column's data is checked before its mask.
        {with_column(site(2), column("occupancy", float_col({1}), float_col({1}))), "Column 'occupancy': expected 2 rows, got 1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_error(pack(document({c.cat}))), c.msg == "<ok>" ? c.msg : "Invalid format: " + c.msg);
}

TEST(BcifBlock, LaterColumnOfTheSameNameWinsAndIntegerFloatsConvert) {
    MsgVal cat = site(2);
    // Appends directly because with_column would replace the existing Cartn_x. The category now
    // has two columns of that name, and the later one, stored as integers, must supply the values
    // as doubles.
    auto& cols = std::get<MsgArray>(std::get<MsgMap>(cat.v)[1].value.v);
    cols.push_back(column("Cartn_x", int_col({7, -8})));
    const auto c = site_columns(cat);
    EXPECT_EQ(c.x.values, (std::vector<double>{7.0, -8.0}));
}

TEST(BcifBlock, StringsWithMask) {
    // Table (A, B), indices [1, 5, -1].
    MsgVal sa = M({{"kind", S("StringArray")}, {"dataEncoding", A({byte_array(3)})}, {"stringData", S("AB")},
                   {"offsetEncoding", A({byte_array(3)})}, {"offsets", B(le_vec<std::int32_t>({0, 1, 2}))}});
    // The offsets 0, 1, 2 cut "AB" into "A" and "B", so index 1 reads "B". Index 5 lies past the
    // table and index -1 before it; both give empty text, not an error. With the mask 0, 2, 0 the
    // middle row has no value at all, which callers can tell apart from empty text.
    MsgVal data = encoded(le_vec<std::int32_t>({1, 5, -1}), {sa});
    for (bool with_mask : {false, true}) {
        MsgVal cat = category("_entity", 3, {column("id", data, with_mask ? int_col({0, 2, 0}) : Nil())});
        const std::string doc = pack(document({cat}));
        codec::Reader r(doc);
        auto block = read_block(r);
        ASSERT_TRUE(block);
        auto col = strings_with_mask(block->categories[0], "id", r.budget);
        // There are two layers to check: the outer result says whether decoding worked, the inner
        // optional whether the column exists.
        ASSERT_TRUE(col && *col);
        EXPECT_EQ((*col)->cell(0), "B");
        EXPECT_EQ((*col)->cell(1), with_mask ? std::nullopt : std::optional<std::string_view>(""));
        EXPECT_EQ((*col)->cell(2), "");
        // A missing column is a success with an empty optional. Callers must test the inner value
        // before they use it.
        auto absent = strings_with_mask(block->categories[0], "type", r.budget);
        ASSERT_TRUE(absent);
        EXPECT_FALSE(*absent);
    }
}

TEST(BcifBlock, MaskBytesAreTheLow8Bits) {
    // The mask value 256 has a low byte of 0 and therefore leaves row 0 unmasked, while 2 masks
    // row 1. The column keeps the value 2 itself, but coord_mask records just 0 or 1 for the row,
    // and row 1 drops out of the selection.
    const auto c = site_columns(with_column(site(3), column("Cartn_x", float_col({1, 2, 3}), int_col({256, 2, 0}))));
    EXPECT_EQ(*c.x.mask, (Mask{0, 2, 0}));
    EXPECT_EQ(*c.coord_mask, (Mask{0, 1, 0}));
    EXPECT_EQ(selected(c), (std::vector<std::size_t>{0, 2}));
}

// ---------------------------------------------------------------- hostile input

TEST(BcifHostile, DeepNestingInAKeptCategoryFailsAndElsewhereIsSkipped) {
    auto doc_with = [](std::string_view category_name) {
        // Each 0x91 opens an array of one element, so this is 100000 arrays inside each other
        // around a single nil. A reader that recursed without a limit could exhaust the stack on
        // it.
        std::string deep(100000, char(0x91));
        deep.push_back(char(0xC0));
        // The outer layers are written as raw msgpack bytes so that the nested value can be
        // spliced in as it is. The lead bytes give sizes: 0x81 a map of one pair, 0xAA a string of
        // ten characters, 0x92 an array of two, 0x83 a map of three. Changing a key or adding an
        // entry means changing its lead byte too.
        Pack p;
        p.out += bytes({0x81, 0xAA});
        p.out += "dataBlocks";
        p.out += bytes({0x91, 0x81, 0xAA});
        p.out += "categories";
        p.out += bytes({0x92});
        p.out += bytes({0x83, 0xA4});
        p.out += "name";
        p.value(S(std::string(category_name)));
        p.out += bytes({0xA8});
        p.out += "rowCount";
        p.out += bytes({0x01, 0xA7});
        p.out += "columns";
        p.out += deep;
        p.value(site(1));
        return p.out;
    };
    // Skipping an unused category must get past any depth, because the valid _atom_site behind it
    // still has to be found. For a kept category the columns are read into values, and there the
    // limit of 128 levels applies.
    EXPECT_EQ(decode_error(doc_with("_exptl")), "<ok>");
    EXPECT_EQ(decode_error(doc_with("_entity")), "Invalid format: msgpack nesting deeper than 128 levels");
}

TEST(BcifHostile, ForgedCountsAndLengthsFailFast) {
    // A categories array announcing 2^32 - 1 elements, a string of 4 GiB.
    std::string doc = bytes({0x81, 0xAA});
    doc += "dataBlocks";
    doc += bytes({0x91, 0x81, 0xAA});
    doc += "categories";
    // The array claims 2^32 - 1 categories but holds one empty map. That map is dropped for want
    // of a name, and the reader fails on looking for the second element. The announced number must
    // not lead to an allocation of that size.
    EXPECT_EQ(decode_error(doc + bytes({0xDD, 0xFF, 0xFF, 0xFF, 0xFF, 0x80})),
              "Invalid format: msgpack marker: failed to fill whole buffer");
    EXPECT_EQ(decode_error(doc + bytes({0x91, 0x81, 0xDB, 0xFF, 0xFF, 0xFF, 0xFF, 0x61})),
              "Invalid format: msgpack string read: failed to fill whole buffer");
    // Here the huge count belongs to a map under the unknown key "x", so the skipping code has to
    // notice the end of input too.
    EXPECT_EQ(decode_error(doc + bytes({0x91, 0x81, 0xA1, 0x78, 0xDF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01})),
              "Invalid format: msgpack marker: failed to fill whole buffer");
}

TEST(BcifHostile, RunLengthColumnsAreCapped) {
    auto doc_with_counts = [](std::int32_t a, std::int32_t b) {
        // The four integers are two pairs of value and run length: 1 repeated a times, then 2
        // repeated b times. A few bytes of input can thus ask for an enormous column.
        MsgVal x = encoded(le_vec<std::int32_t>({1, a, 2, b}), {byte_array(32), run_length(-1), byte_array(3)});
        return pack(document({with_column(site(1), column("Cartn_x", x))}));
    };
    // The runs add up to 1000000001, one more than RunLength allows. With 1000000000 below, that
    // limit is met exactly and the smaller column limit of 67108864 values refuses the data. Both
    // must be refused before the output is built, or the test would need gigabytes.
    EXPECT_EQ(decode_error(doc_with_counts(500000000, 500000001)),
              "Invalid format: RunLength output exceeds 1000000000 entries");
    EXPECT_EQ(decode_error(doc_with_counts(500000000, 500000000)),
              "Invalid format: column 'Cartn_x' decodes to more than 67108864 values");
}

// ---------------------------------------------------------------- atom-site rows

TEST(BcifAtomSite, ModelSelection) {
    {
        // Models 2 and 1 mixed, a masked model number read with model 1.
        auto c = site_columns(site(4, {column("pdbx_PDB_model_num", int_col({2, 1, 2, 9}), int_col({0, 0, 0, 1}))}));
        // The unmasked numbers are 2, 1 and 2, so model 1 is chosen and row 1 belongs to it. Row 3
        // has a masked number, whose stored 9 is ignored, and such a row is read with whichever
        // model is chosen.
        EXPECT_EQ(select_model(c), 1);
        EXPECT_EQ(selected(c), (std::vector<std::size_t>{1, 3}));
    }
    {
        // Rows of model 1 without coordinates do not take part in the choice.
        auto cat = site(3, {column("pdbx_PDB_model_num", int_col({1, 2, 1}))});
        // Masking z alone is enough to take a row out. Rows 0 and 2 are the only ones of model 1,
        // so the choice falls on model 2; choosing model 1 would leave no atoms to read.
        cat = with_column(cat, column("Cartn_z", float_col({0, 0, 0}), int_col({1, 0, 1})));
        auto c = site_columns(cat);
        EXPECT_EQ(select_model(c), 2);
        EXPECT_EQ(selected(c), (std::vector<std::size_t>{1}));
    }
    {
        // No unmasked model number: every row is read.
        auto c = site_columns(site(2, {column("pdbx_PDB_model_num", int_col({5, 6}), int_col({1, 1}))}));
        // The absence of a choice is distinct from a model number: with nullopt no row is filtered
        // out by model, even though the masked cells store 5 and 6.
        EXPECT_EQ(select_model(c), std::nullopt);
        EXPECT_EQ(selected(c).size(), 2u);
    }
    {
        // Model numbers as text: what does not parse reads as masked.
        auto c = site_columns(site(3, {column("pdbx_PDB_model_num", string_col({"3", "?", "+2"}))}));
        // The texts read as 3, masked and 2, a leading plus sign being allowed. Model 2 is the
        // lowest, and the row with "?" comes along as a row without a model number.
        EXPECT_EQ(select_model(c), 2);
        EXPECT_EQ(selected(c), (std::vector<std::size_t>{1, 2}));
    }
}

TEST(BcifAtomSite, ChainIdFilter) {
    // Table (A, "", .); row 1 masked, row 2 outside the table, row 3 empty, row 4 ".".
    MsgVal sa = M({{"kind", S("StringArray")}, {"dataEncoding", A({byte_array(3)})}, {"stringData", S("A.")},
                   {"offsetEncoding", A({byte_array(3)})}, {"offsets", B(le_vec<std::int32_t>({0, 1, 1, 2}))}});
    // The offsets 0, 1, 1, 2 cut "A." into "A", an empty string and ".". Rows without a chain id
    // or with an empty one are dropped, which removes rows 1, 2 and 3. The text "." is an ordinary
    // chain id here, unlike in the alternate location or entity columns, where it means no value.
    MsgVal chains = encoded(le_vec<std::int32_t>({0, 0, 7, 1, 2}), {sa});
    auto c = site_columns(with_column(site(5), column("label_asym_id", chains, int_col({0, 1, 0, 0, 0}))));
    EXPECT_EQ(selected(c), (std::vector<std::size_t>{0, 4}));
    EXPECT_EQ(row_cells(c, 4).chain_id, ".");
}

TEST(BcifAtomSite, CellRules) {
    // Each column puts a different special case in each of the six rows, so a row is not a
    // plausible atom but a slice through many independent rules.
    const std::size_t n = 6;
    std::vector<MsgVal> extra = {
        column("label_seq_id", int_col({5, 0, 0, 1, 2, 3}), int_col({0, 1, 1, 0, 0, 0})),
        column("auth_seq_id", int_col({50, 42, 0, 10, 20, 30}), int_col({0, 0, 1, 0, 0, 0})),
        column("label_alt_id", string_col({"A", ".", ".A", " B", "AB", "?"})),
        column("pdbx_PDB_ins_code", string_col({"?", "B", "", "C", " ", "."})),
        column("label_entity_id", string_col({"1", "", ".", "?", "12", "1"}), int_col({0, 0, 0, 0, 0, 1})),
        column("type_symbol", string_col({" Fe ", "X", "?", "", "C", "ZN"}), int_col({0, 0, 0, 0, 1, 0})),
        column("pdbx_formal_charge", int_col({2, -1, 200, -128, 127, 0}), int_col({0, 0, 0, 0, 0, 1})),
        column("occupancy", float_col({0.5, 1, 1, 1, 1, 1}), int_col({0, 1, 0, 0, 0, 0})),
        column("B_iso_or_equiv", float_col({12.25, 1, 1, 1, 1, 1}), int_col({0, 1, 0, 0, 0, 0})),
        column("auth_comp_id", string_col({"HOH1", ".", "", "GLY", "A", "?"})),
        column("auth_atom_id", string_col({"HO5''", "?", "", "N", "C1'", "."})),
    };
    auto cat = site(n, std::move(extra));
    cat = with_column(cat, column("label_atom_id", string_col({"HO5''", "CA", "O1P", "N", "C", "ZN"}),
                                  int_col({0, 0, 0, 0, 0, 0})));
    cat = with_column(cat, column("label_comp_id", string_col({"HOH1", "ALA", "A", "GLY", "X", "ZN"}),
                                  int_col({0, 0, 0, 0, 1, 0})));
    const auto c = site_columns(cat);
    std::vector<AtomCells> rows;
    for (std::size_t i = 0; i < n; ++i) rows.push_back(row_cells(c, i));

    // Names are cut to their fixed width: the five characters of HO5'' become HO5', and the four
    // of HOH1 become HOH. The same widths apply to the auth columns.
    EXPECT_EQ(rows[0].name, AtomName::pad("HO5'"));
    EXPECT_EQ(rows[0].res_name, ResName::pad("HOH"));
    // A masked residue name gives blanks and not the stored X. The optional auth names behave
    // differently: ".", "?" and empty text give no value instead of blanks.
    EXPECT_EQ(rows[4].res_name, ResName::pad(""));
    EXPECT_EQ(rows[0].auth_comp, ResName::pad("HOH"));
    EXPECT_EQ(rows[1].auth_comp, std::nullopt);
    EXPECT_EQ(rows[2].auth_comp, std::nullopt);
    EXPECT_EQ(rows[0].auth_atom, AtomName::pad("HO5'"));
    EXPECT_EQ(rows[1].auth_atom, std::nullopt);
    EXPECT_EQ(rows[4].auth_atom, AtomName::pad("C1'"));

    // The label number wins when it is present, so row 0 reads 5 and not 50. Row 1 has a masked
    // label number and takes 42 from auth_seq_id. In row 2 both are masked and the number becomes
    // 0, while auth_seq stays empty, so a caller can still see that nothing was given.
    const std::int32_t seqs[] = {5, 42, 0, 1, 2, 3};
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(rows[i].seq, seqs[i]) << i;
    EXPECT_EQ(rows[2].auth_seq, std::nullopt);
    EXPECT_EQ(rows[1].auth_seq, 42);

    // The first character decides, after the texts "." and "?" have been taken as no value. That
    // is why "AB" gives A and ".A" gives a real dot, while " B" gives nothing because its first
    // character is a blank. Insertion codes treat blank, empty, "." and "?" alike as absent.
    const std::optional<std::uint8_t> alts[] = {'A', std::nullopt, '.', std::nullopt, 'A', std::nullopt};
    const std::optional<std::uint8_t> ins[] = {std::nullopt, 'B', std::nullopt, 'C', std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < n; ++i) {
        EXPECT_EQ(rows[i].altloc, alts[i]) << i;
        EXPECT_EQ(rows[i].ins_code, ins[i]) << i;
    }

    // Empty text, "." and "?" give no key, and neither does a masked cell, even though row 5
    // stores "1" underneath.
    const std::optional<std::string_view> keys[] = {"1", std::nullopt, std::nullopt, std::nullopt, "12", std::nullopt};
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(rows[i].entity_key, keys[i]) << i;

    // Symbols are trimmed and matched without regard to case, so " Fe " and "ZN" are both found.
    // When the symbol is missing the atom name supplies the element: O1P gives oxygen in row 2 and
    // N gives nitrogen in row 3. X is a given symbol that matches no element, so row 1 stays
    // Unknown although its atom is called CA.
    const Element::Code elements[] = {Element::Fe, Element::Unknown, Element::O, Element::N, Element::C, Element::Zn};
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(rows[i].element.code, elements[i]) << i;

    // The charge is stored in 8 signed bits. The end values -128 and 127 are kept, but 200 does
    // not fit and becomes 0 instead of wrapping to -56.
    const std::int8_t charges[] = {2, -1, 0, -128, 127, 0};
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(rows[i].formal_charge, charges[i]) << i;

    // 0.5 and 12.25 are exact in binary, so narrowing them to float loses nothing and plain
    // equality is enough. A masked occupancy reads as 1 and a masked B factor as 0.
    EXPECT_EQ(rows[0].occupancy, 0.5f);
    EXPECT_EQ(rows[0].b_factor, 12.25f);
    EXPECT_EQ(rows[1].occupancy, 1.0f);
    EXPECT_EQ(rows[1].b_factor, 0.0f);
    EXPECT_EQ(rows[3].x, 3.0f);
    EXPECT_EQ(rows[3].y, 1.5f);
    EXPECT_EQ(rows[3].z, -2.0f);
}

TEST(BcifAtomSite, MaskedAtomNameGivesBlanksAndTheNameFallbackSeesEmptyText) {
    auto cat = site(1, {column("type_symbol", string_col({"X"}))});
    cat = with_column(cat, column("label_atom_id", string_col({"CA"}), int_col({1})));
    const auto c = site_columns(cat);
    const AtomCells a = row_cells(c, 0);
    // The stored CA must not show through the mask, neither in the name nor in the element.
    EXPECT_EQ(a.name, AtomName::pad(""));
    EXPECT_EQ(a.element.code, Element::Unknown);
}

TEST(BcifAtomSite, TextNumbersAndIntegerTextsAreAccepted) {
    // Numbers and texts may stand in for each other. In label_seq_id only "7" parses; "." and
    // 99999999999, which exceeds 32 bits, count as masked, so rows 1 and 2 take 9 and 10 from
    // auth_seq_id. The charge "+x" does not parse and becomes 0, and the integer 5 in label_alt_id
    // becomes the character 5.
    auto cat = site(3, {column("label_entity_id", int_col({1, 2, -3})), column("pdbx_formal_charge", string_col({"1", "-2", "+x"})),
                        column("label_seq_id", string_col({"7", ".", "99999999999"})),
                        column("auth_seq_id", string_col({"8", "9", "10"})), column("label_alt_id", int_col({5, 6, 7}))});
    const auto c = site_columns(cat);
    const AtomCells a = row_cells(c, 0), b = row_cells(c, 1), d = row_cells(c, 2);
    EXPECT_EQ(a.entity_key, "1");
    EXPECT_EQ(d.entity_key, "-3");
    EXPECT_EQ(a.formal_charge, 1);
    EXPECT_EQ(b.formal_charge, -2);
    EXPECT_EQ(d.formal_charge, 0);
    EXPECT_EQ(a.seq, 7);
    EXPECT_EQ(b.seq, 9);
    EXPECT_EQ(d.seq, 10);
    EXPECT_EQ(a.altloc, '5');
}

TEST(BcifAtomSite, PhaseErrors) {
    // 1e39 is a valid double but larger than the greatest float, about 3.4e38, so it turns into
    // infinity when narrowed. The check therefore has to look at the narrowed value, which is also
    // what the message prints.
    MsgVal bad_x = with_column(site(2), column("Cartn_x", float_col({1e39, 0})));
    struct Case { MsgVal doc; std::string msg; };
    // A table whose rows are all filtered out, here by empty chain ids, ends in the same error as
    // a table with no rows. A missing _atom_site is a different error.
    const Case cases[] = {
        {document({category("_entity", 1, {column("id", string_col({"1"}))})}), "No '_atom_site' category found"},
        {document({site(0)}), "No ATOM records found in BinaryCIF"},
        {document({site(2, {}, {"", ""})}), "No ATOM records found in BinaryCIF"},
        {document({bad_x}), "invalid coordinate: x = inf (atom CA)"},
        {document({with_column(site(1), column("Cartn_y", float_col({-1e300})))}), "invalid coordinate: y = -inf (atom CA)"},
        // Hints are read before the row count is looked at.
        {document({site(0), category("_entity", 1, {column("id", string_col({"1"})), column("type", int_col({1}))})}),
         "Column 'type': expected string array"},
        {document({category("_entity_poly", 1, {column("entity_id", string_col({"1"})), column("type", int_col({1}))}),
                   site(1)}),
         "Column 'type': expected string array"},
        // Only the first _atom_site counts.
        {document({site(1), site(0)}), "<ok>"},
        {document({site(0), site(1)}), "No ATOM records found in BinaryCIF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decode_error(pack(c.doc)), c.msg == "<ok>" ? c.msg : "Invalid format: " + c.msg);
    EXPECT_EQ(decode_error(pack(document({site(1)}))), "<ok>");
}

TEST(BcifAtomSite, HintsFromEntityAndEntityPoly) {
    // Chains A (entity 1), W (entity 2), R (entity 3, known only from _entity_poly).
    std::vector<std::string> chains{"A", "A", "W", "R"};
    auto cat = site(4, {column("label_entity_id", string_col({"1", "1", "2", "3"}))}, chains);
    cat = with_column(cat, column("label_comp_id", string_col({"ALA", "ALA", "HOH", "A"})));
    cat = with_column(cat, column("label_seq_id", int_col({1, 1, 1, 1})));
    MsgVal entity = category("_entity", 2, {column("id", string_col({"1", "2"})), column("type", string_col({"polymer", "water"}))});
    // The ids are integers here and text in _atom_site. They still match because 1 is turned into
    // "1" before the lookup. The blanks around the second type are trimmed before it is compared.
    MsgVal poly = category("_entity_poly", 2, {column("entity_id", int_col({1, 3})),
                                               column("type", string_col({"polypeptide(L)", " polyribonucleotide "}))});
    std::vector<log::Record> records;
    auto previous = log::set_capture([&](const log::Record& r) {
        if (r.target == "tavik::adapters::bcif::hint") records.push_back(r);
    });
    auto es = decode_to_entities(pack(document({cat, entity, poly})), Completion::Raw);
    // The capture must be put back before the assertions, because a failed ASSERT returns from the
    // test at once. The hook would then still refer to the local records vector after it is gone.
    log::set_capture(previous);
    ASSERT_TRUE(es) << es.error().display();
    ASSERT_EQ(es->size(), 3u);
    EXPECT_EQ((*es)[0].molecule_type(), MoleculeType::Protein);
    EXPECT_EQ((*es)[0].chain_id(), "A");
    EXPECT_EQ((*es)[1].molecule_type(), MoleculeType::Water);
    EXPECT_EQ((*es)[1].chain_id(), "W");
    EXPECT_EQ((*es)[2].molecule_type(), MoleculeType::RNA);
    EXPECT_EQ((*es)[2].chain_id(), "R");
    // Recognised words must resolve without a debug record, including those that come from
    // _entity_poly alone.
    EXPECT_TRUE(records.empty());
}

TEST(BcifAtomSite, EntityRecordsComeBeforeThePolymerMap) {
    // Entity 1 is recorded as non-polymer: its polymer type is not consulted
    // again, so the ALA residue is a ligand, not a protein chain. Entity 2
    // is named twice: the first record decides. A masked _entity row gives no record.
    auto cat = site(3, {column("label_entity_id", string_col({"1", "2", "3"}))}, {"A", "B", "C"});
    cat = with_column(cat, column("label_comp_id", string_col({"ALA", "HOH", "ALA"})));
    MsgVal entity = category("_entity", 4, {column("id", string_col({"1", "2", "2", "3"})),
                                            column("type", string_col({"non-polymer", "water", "polymer", "polymer"}),
                                                   int_col({0, 0, 0, 1}))});
    // Entity 3 consists of an ALA residue but is called RNA here. The contradiction is useful: the
    // residue name could not lead to RNA, so that result proves the polymer map was used.
    MsgVal poly = category("_entity_poly", 2, {column("entity_id", string_col({"1", "3"})),
                                               column("type", string_col({"polypeptide(L)", "polyribonucleotide"}))});
    auto es = decode_to_entities(pack(document({cat, entity, poly})), Completion::Raw);
    ASSERT_TRUE(es) << es.error().display();
    ASSERT_EQ(es->size(), 3u);
    EXPECT_EQ((*es)[0].molecule_type(), MoleculeType::Ligand);
    EXPECT_EQ((*es)[1].molecule_type(), MoleculeType::Water);
    EXPECT_EQ((*es)[1].chain_id(), "B");
    // Entity 3 has no record (masked type), so the polymer map makes it RNA.
    EXPECT_EQ((*es)[2].molecule_type(), MoleculeType::RNA);
}

// ---------------------------------------------------------------- hint words

TEST(BcifHint, ResolveHint) {
    using E = ExpectedEntityType;
    struct Case { std::string_view type; std::optional<std::string_view> poly; E out; };
    // Both words are trimmed, a no-break space included, but otherwise compared by exact case, so
    // "Polymer" and "polypeptide(l)" are Unknown. The polymer type is consulted for "polymer"
    // alone: water stays water even when a polypeptide type is supplied. A DNA/RNA hybrid counts
    // as DNA.
    const Case cases[] = {
        {"polymer", "polypeptide(L)", E::Protein},
        {"polymer", "polypeptide(D)", E::Protein},
        {"polymer", "polyribonucleotide", E::RNA},
        {"polymer", "polydeoxyribonucleotide", E::DNA},
        {"polymer", "polydeoxyribonucleotide/polyribonucleotide hybrid", E::DNA},
        {" polymer\t", "\u00a0polypeptide(L) ", E::Protein},
        {"water", "polypeptide(L)", E::Water},
        {"non-polymer", std::nullopt, E::NonPolymer},
        {"branched", std::nullopt, E::NonPolymer},
        {"macrolide", std::nullopt, E::NonPolymer},
        {"Polymer", "polypeptide(L)", E::Unknown},
        {"WATER", std::nullopt, E::Unknown},
        {"polymer", "polypeptide(l)", E::Unknown},
        {"polymer", std::nullopt, E::Unknown},
        {"?", std::nullopt, E::Unknown},
    };
    for (const auto& c : cases) EXPECT_EQ(hint::resolve_hint(c.type, c.poly), c.out) << c.type;
}

TEST(BcifHint, DebugRecords) {
    std::vector<log::Record> records;
    auto previous = log::set_capture([&](const log::Record& r) { records.push_back(r); });
    // The return values are not needed here; each call is made for the one debug record it leaves,
    // and the records are checked in the order of the calls.
    hint::resolve_hint(" we\"ird\\\x01 ", std::nullopt);
    hint::resolve_hint("polymer", std::nullopt);
    hint::resolve_hint("polymer", " other\n");
    hint::resolve_hint("polymer", "tab\there");
    log::set_capture(previous);
    ASSERT_EQ(records.size(), 4u);
    for (const auto& r : records) {
        EXPECT_EQ(r.level, log::Level::Debug);
        EXPECT_EQ(r.target, "tavik::adapters::bcif::hint");
    }
    EXPECT_EQ(records[0].message, "bcif: unrecognised _entity.type \"we\\\"ird\\\\\\u{1}\"; falling back to Unknown");
    EXPECT_EQ(records[1].message, "bcif: unrecognised _entity_poly.type None; falling back to Unknown");
    EXPECT_EQ(records[2].message, "bcif: unrecognised _entity_poly.type Some(\"other\"); falling back to Unknown");
    EXPECT_EQ(records[3].message, "bcif: unrecognised _entity_poly.type Some(\"tab\\there\"); falling back to Unknown");
}

// ---------------------------------------------------------------- twins

namespace {

// Looks in the fixtures and then among the shared structures. An empty result means that the file
// is in neither place and that the caller should pass over the whole pair.
std::optional<std::string> twin_bytes(std::string_view name) {
    if (std::filesystem::exists(fixture_path(name))) return read_file(fixture_path(name));
    if (auto p = tavik::test::shared_structure(name)) return read_file(*p);
    std::cout << "[ skipped  ] " << name << " (not found)\n";
    return std::nullopt;
}

}  // namespace

TEST(BcifTwins, SameEntitiesAsTheMmcifTwin) {
    const std::pair<const char*, const char*> pairs[] = {
        {"1bna.bcif.gz", "1bna.cif"}, {"1l2y.bcif", "1l2y.cif"}, {"4gxy.bcif", "4gxy.cif"}, {"1igy.bcif", "1igy.cif"}};
    for (const auto& [bcif_name, cif_name] : pairs) {
        auto bin = twin_bytes(bcif_name);
        auto text = twin_bytes(cif_name);
        if (!bin || !text) continue;
        // Both levels are compared, because what is added or left out after reading must also come
        // out the same for the two formats. At each level the entities must be equal in full and
        // in the same order.
        for (Completion level : {Completion::Raw, Completion::Heavy}) {
            auto a = decode_to_entities(*bin, level);
            auto b = tavik::adapters::cif::read::read_mmcif(*text, level);
            ASSERT_TRUE(a) << bcif_name << ": " << a.error().display();
            ASSERT_TRUE(b) << cif_name << ": " << b.error().display();
            // A differing number of entities ends the test here, since the loop below uses one
            // index for both lists.
            ASSERT_EQ(a->size(), b->size()) << bcif_name;
            for (std::size_t i = 0; i < a->size(); ++i) EXPECT_TRUE((*a)[i] == (*b)[i]) << bcif_name << " entity " << i;
        }
    }
}

TEST(BcifTwins, SameAtomsAndSequencesAsThePdbTwin) {
    // Chain ids and residue numbers follow different columns in the two
    // formats, so the comparison is over what both carry.
    using Key = std::tuple<int, std::string, int, float, float, float>;
    auto atoms_of = [](const std::vector<MoleculeEntity>& es) {
        // A multiset ignores the order of the atoms but still counts duplicates, so a doubled or
        // lost atom shows up. Coordinates are compared exactly as floats, which requires both
        // readers to arrive at the same float from a binary value and from decimal text.
        std::multiset<Key> out;
        for (const auto& e : es) {
            const AtomColumns& a = e.atoms();
            for (std::size_t i = 0; i < a.size(); ++i)
                out.emplace(int(e.molecule_type()), entity::molecule::builder::trim_atom_name(a.names[i]),
                            int(a.elements[i].code), a.positions[i].x, a.positions[i].y, a.positions[i].z);
        }
        return out;
    };
    auto sequences_of = [](const std::vector<MoleculeEntity>& es) {
        std::vector<std::string> out;
        for (const auto& e : es)
            if (const auto* rs = e.residues()) {
                std::string seq;
                for (const Residue& r : *rs) seq += std::string(r.name.view()) + " ";
                out.push_back(seq);
            }
        return out;
    };
    const std::pair<const char*, const char*> pairs[] = {{"1vii.bcif", "1vii.pdb"}, {"1bna.bcif.gz", "1bna.pdb"}};
    for (const auto& [bcif_name, pdb_name] : pairs) {
        auto bin = twin_bytes(bcif_name);
        auto text = twin_bytes(pdb_name);
        if (!bin || !text) continue;
        auto a = decode_to_entities(*bin, Completion::Raw);
        auto b = tavik::adapters::pdb::parse::parse_pdb_to_entities(*text, Completion::Raw);
        ASSERT_TRUE(a) << a.error().display();
        ASSERT_TRUE(b) << b.error().display();
        EXPECT_EQ(atoms_of(*a), atoms_of(*b)) << bcif_name;
        EXPECT_EQ(sequences_of(*a), sequences_of(*b)) << bcif_name;
    }
}
