/*
 * Turns mmCIF text into molecule entities in two passes over the rows of one parsed loop. The
 * first pass finds the lowest model number; the second hands that model's rows to the builder
 * through push_row. Entity hints are collected from the same block and registered before the first
 * row is pushed. The cells are views into the parsed document, which therefore has to stay alive
 * until the last row is in.
 */
#include "adapters/cif/dom_build.hpp"

#include <algorithm>
#include <array>

#include "adapters/cif/atom_site.hpp"
#include "adapters/cif/hint.hpp"
#include "adapters/cif/parse.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"

namespace tavik::adapters::cif::dom_build {

namespace {

using entity::molecule::builder::EntityBuilder;


// The cell borrows the value's text without copying it. Both null kinds become the same Null, so
// later code cannot tell "." from "?".
Cell cell_of(const dom::Value& v) {
    if (v.is_null()) return Cell{Cell::Kind::Null, {}};
    return Cell{Cell::Kind::Text, v.text};
}

// Pairs of text cells from the category loop, else from its two items.
template <class Sink>
void collect_pairs(const dom::Block& block, std::string_view id_tag, std::string_view type_tag, Sink sink) {
    // A loop that holds both tags settles the matter even when it has no rows. If the first loop
    // with the id tag lacks the type tag, the single items are tried instead.
    if (auto cols = block.columns({id_tag, type_tag})) {
        auto rows = cols->rows();
        while (auto row = rows.next()) {
            util::poll(32);
            if ((*row)[0]->is_text() && (*row)[1]->is_text()) sink((*row)[0]->text, (*row)[1]->text);
        }
        return;
    }
    const dom::Value* id = block.get(id_tag);
    const dom::Value* type = block.get(type_tag);
    if (id && type && id->is_text() && type->is_text()) sink(id->text, type->text);
}

}  // namespace

// Uses the builder up; no row may be pushed to it afterwards.
std::vector<MoleculeEntity> finish(EntityBuilder&& builder) { return std::move(builder).finish(); }

std::expected<std::vector<MoleculeEntity>, AdapterError> parse_mmcif_dom_to_entities(std::string_view text,
                                                                                      Completion completion) {
    auto doc = parse::parse(text);
    if (!doc) return std::unexpected(AdapterError::invalid_format(fmt("CIF parse error: {}", doc.error().display())));
    if (doc->blocks.size() > 1)
        return std::unexpected(AdapterError::invalid_format(
            fmt("mmCIF input has {} data blocks; the coordinate adapter consumes "
                "single-block files only. Use a chemical-component dictionary adapter for "
                "components.cif-style inputs.",
                doc->blocks.size())));
    if (doc->blocks.empty()) return std::unexpected(AdapterError::invalid_format("No data blocks in CIF"));
    const dom::Block& block = doc->blocks[0];

    // The first loop with this tag is the one used. If it lacks another required column the read
    // fails, even if a later loop has them all.
    const dom::Loop* loop = nullptr;
    for (const dom::Loop& l : block.loops)
        if (l.find_tag("_atom_site.label_atom_id")) {
            loop = &l;
            break;
        }
    if (!loop) return std::unexpected(AdapterError::invalid_format("No _atom_site loop in CIF"));
    auto cols = AtomSiteCols::from_block(*loop);
    if (!cols) return std::unexpected(std::move(cols).error());
    const std::size_t n = loop->tags.size();
    const std::size_t rows = loop->row_count();

    // Model numbers 2, 1, 3 give 1, wherever the rows stand. Cells that are null or no integer do
    // not count; if none can be read, this stays empty and the rows are not filtered by model.
    std::optional<std::int32_t> model;
    if (cols->has(AtomSiteCols::ModelNum))
        for (std::size_t r = 0; r < rows; ++r) {
            util::poll(8);
            if (auto m = loop->values[r * n + cols->pos[AtomSiteCols::ModelNum]].as_i32())
                model = model ? std::min(*model, *m) : *m;
        }

    EntityBuilder builder(completion);
    hint::PolymerMap polymers;
    collect_pairs(block, "_entity_poly.entity_id", "_entity_poly.type",
                  [&](std::string_view id, std::string_view type) { polymers.put(id, type); });
    std::vector<hint::EntityRecord> records;
    collect_pairs(block, "_entity.id", "_entity.type", [&](std::string_view id, std::string_view type) {
        records.push_back({std::string(id), std::string(type)});
    });
    hint::register_hints(builder, records, polymers);

    std::array<Cell, AtomSiteCols::kCount> cells;
    std::size_t pushed = 0;
    for (std::size_t r = 0; r < rows; ++r) {
        util::poll(16 * n);
        const dom::Value* row = loop->values.data() + r * n;
        if (model) {
            auto m = row[cols->pos[AtomSiteCols::ModelNum]].as_i32();
            // A row whose own model number cannot be read is kept along with the chosen model.
            if (m && *m != *model) continue;
        }
        for (std::size_t c = 0; c < AtomSiteCols::kCount; ++c) {
            const std::uint32_t p = cols->pos[c];
            // kAbsent is the largest 32-bit value, so it fails this test and the column becomes an
            // Absent cell, distinct from a Null one.
            cells[c] = p < n ? cell_of(row[p]) : Cell{};
        }
        auto outcome = push_row(builder, cells, Reader::Document);
        if (!outcome) return std::unexpected(std::move(outcome).error());
        // A dropped row is no error by itself, but input whose rows are all dropped or filtered
        // out fails below.
        if (*outcome == RowOutcome::Pushed) ++pushed;
    }
    if (pushed == 0) return std::unexpected(AdapterError::invalid_format("No atoms found in CIF"));
    return finish(std::move(builder));
}

}  // namespace tavik::adapters::cif::dom_build
