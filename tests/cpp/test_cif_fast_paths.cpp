// The fast mmCIF reader's shortcuts against its general steps: rows cut by
// 64-byte windows against the byte-wise cell steps, cells read in place
// against the Cells of the general rules, and the numbers read past a cell
// against parse_cif_float and parse_cif_int. Random rows mix every kind of
// cell and separator, and long tokens and blank runs for the window edges.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "adapters/cif/atom_site.hpp"
#include "adapters/cif/scan.hpp"
#include "test_data.hpp"

using namespace tavik;
using namespace tavik::adapters::cif;
using scan::Lexing;
using scan::Scanner;
using C = AtomSiteCols;

using tavik::test::read_file;

namespace {

// Cells of every lexical kind; the numbers mostly as files write them.
const std::vector<std::string> kCells = {
    "CA", "N", "O5'", "C1*", "HOH", "HOH1", "ZN", "A", "B", "1", "12", "-3", "+4", "007", "2147483648",
    "-18.822", "245.05200", "1.00", "0.5(2)", "1e5", "-1.5E-3", "nan", "inf", "1e39", ".5", "5.", "-0",
    "123456789012345678", "1.2.3", "(6)", "--1", ".", "?", "'.'", "\"?\"", "''", "'A B'", "'it''s'",
    "\"O5'\"", "' x'", "'1.5'", "\"-2\"", "é", "\x01x", "ab#note", "data_x", "DATA_", "loop_", "save_",
    "save_f", "_tag.x", "_", "Data", "lo", "loopy", "dat_", "s____", "l", "dx", "LYS", "SER", "DA", ";",
    "a;b", "x'y", "#", "1.5#c",
    std::string(70, 'x'), std::string(63, '7'), std::string(64, 'q'),
};
const std::vector<std::string> kBlanks = {" ", " ", " ", "  ", "\n", "\n", "\t", "\r\n", "\f", " # note\n", "\n#\n",
                                          std::string(70, ' '), "\n;text\n;", "\n;.\n;", "\n;a b\n;\n"};

std::string random_rows(std::mt19937& rng, std::size_t cells) {
    std::string t;
    for (std::size_t i = 0; i < cells; ++i) {
        t += kBlanks[rng() % 3 == 0 ? rng() % kBlanks.size() : 0];
        t += kCells[rng() % kCells.size()];
    }
    return t;
}

// Plain rows of a sane loop with an occasional odd cell.
std::string random_atom_rows(std::mt19937& rng, std::size_t rows, bool odd) {
    const char* names[] = {"N", "CA", "C", "O", "CB", "\"O5'\"", "P", "OP1"};
    const char* comps[] = {"ALA", "GLY", "HOH", "ZN", "A", "DG", "LYS", "SER"};
    std::string t;
    for (std::size_t r = 0; r < rows; ++r) {
        std::vector<std::string> row = {
            "ATOM", std::to_string(r), std::string(1, "CNOPS"[rng() % 5]), names[rng() % 8], rng() % 9 ? "." : "B",
            comps[rng() % 8], std::string(1, "ABC"[rng() % 3]), std::to_string(1 + rng() % 3),
            std::to_string(1 + r / 5), rng() % 7 ? "?" : "X", std::to_string(int(rng() % 2000) - 1000) + "." +
            std::to_string(rng() % 1000), std::to_string(int(rng() % 200) - 100) + ".5", "0.000", "1.00",
            std::to_string(rng() % 100) + ".00", rng() % 5 ? "?" : "-1", std::to_string(1 + r / 5),
            comps[rng() % 8], std::string(1, "ABC"[rng() % 3]), names[rng() % 8], rng() % 11 ? "1" : "2"};
        if (odd && rng() % 50 == 0) row[10] = "nan";
        for (std::size_t c = 0; c < row.size(); ++c) {
            // A NaN occupancy would make equal entities compare unequal.
            if (odd && rng() % 40 == 0) {
                const std::string& v = kCells[rng() % kCells.size()];
                if (v != "nan") row[c] = v;
            }
            t += (c == 0 ? "\n" : (rng() % 9 ? " " : kBlanks[rng() % kBlanks.size()])) + row[c];
        }
    }
    return t + "\n";
}

const std::string kAtomTags =
    "loop_\n_atom_site.group_PDB\n_atom_site.id\n_atom_site.type_symbol\n_atom_site.label_atom_id\n"
    "_atom_site.label_alt_id\n_atom_site.label_comp_id\n_atom_site.label_asym_id\n_atom_site.label_entity_id\n"
    "_atom_site.label_seq_id\n_atom_site.pdbx_PDB_ins_code\n_atom_site.Cartn_x\n_atom_site.Cartn_y\n"
    "_atom_site.Cartn_z\n_atom_site.occupancy\n_atom_site.B_iso_or_equiv\n_atom_site.pdbx_formal_charge\n"
    "_atom_site.auth_seq_id\n_atom_site.auth_comp_id\n_atom_site.auth_asym_id\n_atom_site.auth_atom_id\n"
    "_atom_site.pdbx_PDB_model_num";

struct Outcome {
    std::string what;  // "declined", the error text, or "entities"
    std::vector<MoleculeEntity> entities;
};

Outcome read(const std::string& text, Lexing lexing) {
    auto out = scan::parse_mmcif_scan(text, Completion::Raw, lexing);
    if (out.declined()) return {"declined", {}};
    if (const auto* e = out.error()) return {e->display(), {}};
    return {"entities", std::move(*out.entities())};
}

void expect_same_read(const std::string& text) {
    const Outcome window = read(text, Lexing::Window);
    const Outcome bytewise = read(text, Lexing::Bytewise);
    ASSERT_EQ(window.what, bytewise.what) << text;
    ASSERT_TRUE(window.entities == bytewise.entities) << text;
}

bool same_number(std::optional<double> a, std::optional<double> b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || std::bit_cast<std::uint64_t>(*a) == std::bit_cast<std::uint64_t>(*b);
}

}  // namespace

// Every row call gives the same cells, cursor, line-start flag and result.
TEST(CifFastPaths, WindowRowsMatchTheByteWiseSteps) {
    std::mt19937 rng(7);
    for (int round = 0; round < 400; ++round) {
        const std::string text = random_rows(rng, 20 + rng() % 400);
        const std::size_t n = 1 + rng() % 24;
        Scanner window(text, Lexing::Window);
        Scanner bytewise(text, Lexing::Bytewise);
        int rewinds = 0;
        for (int row = 0;; ++row) {
            const auto a = window.read_loop_row(n);
            const auto b = bytewise.read_loop_row(n);
            ASSERT_EQ(a, b) << "round " << round << " row " << row;
            ASSERT_EQ(window.cursor().offset(), bytewise.cursor().offset()) << round;
            ASSERT_EQ(window.cursor().line_start, bytewise.cursor().line_start) << round;
            ASSERT_EQ(window.quoted_marks(), bytewise.quoted_marks()) << round;
            const auto ca = window.cells(), cb = bytewise.cells();
            ASSERT_EQ(ca.size(), cb.size()) << round;
            for (std::size_t i = 0; i < ca.size(); ++i) {
                ASSERT_EQ(ca[i].data(), cb[i].data()) << round << " cell " << i;
                ASSERT_EQ(ca[i].size(), cb[i].size()) << round << " cell " << i;
            }
            if (a == Scanner::RowRead::Row) {
                // A cursor moved by someone else: back to where an earlier row began.
                if (rewinds < 3 && rng() % 5 == 0) {
                    ++rewinds;
                    const std::size_t back = rng() % (window.cursor().offset() + 1);
                    for (Scanner* s : {&window, &bytewise}) {
                        s->cursor().p = s->cursor().begin + back;
                        s->cursor().line_start = false;
                    }
                }
                continue;
            }
            // Past a terminator or broken row: step over one token and go on.
            bytewise.skip_blank();
            window.skip_blank();
            if (window.at_end()) break;
            const bool stepped = window.scan_value_borrowed().has_value();
            ASSERT_EQ(stepped, bytewise.scan_value_borrowed().has_value());
            ASSERT_EQ(window.cursor().offset(), bytewise.cursor().offset());
            if (!stepped) break;  // an unterminated token: nothing after it reads
        }
    }
}

TEST(CifFastPaths, WholeReadsMatchTheByteWiseSteps) {
    std::mt19937 rng(11);
    const std::string tails[] = {"", "#\n", "\nloop_\n_x.y\n1 2\n", "\ndata_next\n", "\n'open", "\n;never closed\n",
                                 "\n_next.tag 'data_x'\n", "\n" + std::string(100, ' ')};
    for (int round = 0; round < 1500; ++round) {
        std::string tags = kAtomTags;
        // Without the model column every row goes through the one-pass rules.
        if (rng() % 3 == 0) tags = tags.substr(0, tags.rfind('\n'));
        const bool odd = round % 2 == 1;
        std::string rows = random_atom_rows(rng, 1 + rng() % 30, odd);
        if (rng() % 4 == 0) rows.resize(rng() % (rows.size() + 1));  // a cut row, or one cut inside a token
        const std::string text = "data_t\n" + tags + rows + tails[rng() % std::size(tails)];
        expect_same_read(text);
    }
}

TEST(CifFastPaths, SharedStructuresReadAlikeBothWays) {
    TAVIK_SHARED_STRUCTURES_OR_SKIP(dir);
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == ".cif") expect_same_read(read_file(entry.path()));
}

// The same texts in place (followed by what a scanned cell can be followed
// by, or by the text's end) and through the general parses.
TEST(CifFastPaths, NumbersReadPastTheCellMatchTheGeneralParse) {
    std::mt19937 rng(5);
    const std::string pieces[] = {"0", "1", "9", "42", "007", "123456", "9999999", "1234567890123456", ".", "-", "+",
                                  "e", "E", "e-", "(", ")", "(2)", "inf", "nan", " ", "#", "'", "x"};
    // What a scanned cell can be followed by; "" with the text's end right after.
    const std::string nexts[] = {"", " ", "\n", "#", "'", "\"", "\t"};
    for (int i = 0; i < 200000; ++i) {
        std::string text;
        const int parts = 1 + int(rng() % 5);
        for (int k = 0; k < parts; ++k) text += pieces[rng() % std::size(pieces)];
        const std::string& next = nexts[rng() % std::size(nexts)];
        const std::string buffer = text + next + (next.empty() ? "" : std::string(rng() % 3, '1'));
        const std::string_view cell(buffer.data(), text.size());
        const char* const text_end = buffer.data() + buffer.size();
        double real = 0;
        const bool has_real = parse_cif_float_in_text(cell, text_end, real);
        ASSERT_TRUE(same_number(has_real ? std::optional(real) : std::nullopt, parse_cif_float(text))) << text;
        std::int32_t integer = 0;
        const bool has_integer = parse_cif_int_in_text(cell, text_end, integer);
        ASSERT_EQ(has_integer ? std::optional(integer) : std::nullopt, parse_cif_int(text)) << text;
    }
}

// push_text_row of random cells against push_row of the Cells that the
// general rules make of them.
TEST(CifFastPaths, CellsReadInPlaceMatchTheCells) {
    std::mt19937 rng(9);
    std::vector<std::string_view> tags;
    for (std::string_view name : C::kNames) tags.push_back(name);
    const std::string values[] = {"A", "B C", "", ".", "?", "1", "-2", "+300", "1.5", "-18.822", "1e3", "abc", "CA",
                                  "O5'", "HOH1", "FE", "Fe", "X", " x", "nan", "1e39", "0.5(1)", "99999999999"};
    for (int round = 0; round < 20000; ++round) {
        // The cells lie one after another in one text, as the scanner leaves them.
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> spans;
        std::vector<std::uint32_t> quoted;
        const std::size_t n = C::kCount - rng() % 4;  // the last columns may be missing
        for (std::size_t c = 0; c < n; ++c) {
            std::string v = values[rng() % std::size(values)];
            if (c >= C::CartnX && c <= C::CartnZ && rng() % 8) v = std::to_string(int(rng() % 100)) + ".25";
            if ((c == C::Occupancy || c == C::BIsoOrEquiv) && v == "nan") v = "1";  // NaN != NaN
            if (c == C::LabelAsymId && rng() % 8) v = "A";
            if ((v == "." || v == "?") && rng() % 2) quoted.push_back(std::uint32_t(c));
            spans.emplace_back(text.size(), v.size());
            text += v + (rng() % 2 ? " " : "'");
        }
        std::vector<std::string_view> raw;
        for (auto [at, len] : spans) raw.emplace_back(text.data() + at, len);
        // The last columns missing: the loop's tags end before them.
        std::vector<std::string_view> some_tags(tags.begin(), tags.begin() + std::ptrdiff_t(n));
        const auto cols = *C::from_tags(some_tags);
        const auto slots = text_row_slots(cols);
        std::array<Cell, C::kCount> cells{};
        for (std::size_t c = 0; c < C::kCount; ++c) {
            if (c >= n) continue;
            const bool null = (raw[c] == "." || raw[c] == "?") &&
                              std::find(quoted.begin(), quoted.end(), std::uint32_t(c)) == quoted.end();
            cells[c] = Cell{null ? Cell::Kind::Null : Cell::Kind::Text, raw[c]};
        }
        raw.emplace_back();
        // The text may end right after the last cell.
        const char* text_end = text.data() + text.size() - rng() % 2;
        entity::molecule::builder::EntityBuilder in_place(Completion::Raw), general(Completion::Raw);
        const auto a = push_text_row(in_place, TextRow{raw, &slots, quoted, text_end});
        const auto b = push_row(general, cells, Reader::Fast);
        ASSERT_EQ(a.has_value(), b.has_value()) << text;
        if (!a) {
            ASSERT_EQ(a.error().display(), b.error().display());
            continue;
        }
        ASSERT_EQ(*a, *b) << text;
        ASSERT_TRUE(std::move(in_place).finish() == std::move(general).finish()) << text;
    }
}
