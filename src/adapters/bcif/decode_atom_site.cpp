// The atom-site phase of the BinaryCIF reader: the _atom_site columns, the
// lowest model among rows with coordinates and a chain id, the entity-type
// hints of _entity and _entity_poly, and one borrowed builder row per atom.
// Columns are typed, so cells are read as decoded; masks mark absent values.
// Tolerated: integer id columns and text number columns (lenient kinds).
#include <cmath>
#include <limits>

#include "adapters/bcif/decode.hpp"
#include "adapters/bcif/hint.hpp"
#include "entity/molecule/builder/builder.hpp"
#include "util/expected.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"

namespace tavik::adapters::bcif::decode {

using codec::DecodeBudget;
using entity::molecule::builder::AtomCells;
using entity::molecule::builder::EntityBuilder;

namespace {


// Round to nearest; beyond the float range the result is infinite.
float narrow(double d) {
    // Only values outside the float range need the tests below. Those between the largest float
    // and the midpoint round down to the largest float, and from the midpoint on, the tie
    // included, they become infinite. NaN fails all four comparisons and reaches the plain
    // conversion, so it stays NaN.
    constexpr double max = double(std::numeric_limits<float>::max());
    constexpr double overflow = 0x1.ffffffp127;  // halfway from the largest float to 2^128
    if (d >= overflow) return std::numeric_limits<float>::infinity();
    if (d <= -overflow) return -std::numeric_limits<float>::infinity();
    if (d > max) return float(max);
    if (d < -max) return -float(max);
    return float(d);
}

// The two null marks of text CIF, matched as whole strings, so "?A" is ordinary text.
bool is_null(std::string_view t) { return t == "." || t == "?"; }

// An absent column and a masked row both give nothing, so callers choose the fallback and never
// see the filler number stored under a mask.
std::optional<std::int32_t> int_cell(const std::optional<IntsCol>& col, std::size_t i) {
    if (!col || !col->has(i)) return std::nullopt;
    return col->values[i];
}

// A text that counts: not empty and not a one-character null.
std::optional<std::string_view> meaningful(std::string_view t) {
    // Masks mark absent values, yet a text column can still carry "." or "?" as its text. Both
    // count as no value here, so optional fields stay unset.
    if (t.empty() || is_null(t)) return std::nullopt;
    return t;
}

// Only the first byte is kept, so "AB" gives 65, the code of 'A'. Empty text, a null mark or a
// leading space gives nothing; the emptiness test must come first because t[0] is read after it.
std::optional<std::uint8_t> first_byte(std::string_view t) {
    if (!meaningful(t) || t[0] == ' ') return std::nullopt;
    return std::uint8_t(t[0]);
}

// Runs f once for each entry of the column's string table instead of once per row, so a residue
// name shared by thousands of atoms is converted a single time. The result borrows col, which must
// outlive it.
template <class T, class F>
AtomSiteRows::PerEntry<T> per_entry(const StringsCol* col, F&& f) {
    AtomSiteRows::PerEntry<T> p;
    p.col = col;
    // The value for the empty text is computed even without a column, so f has to accept an empty
    // view.
    p.absent = f(std::string_view());
    if (col) {
        p.values.reserve(col->column.table_size());
        for (std::size_t k = 0; k < col->column.table_size(); ++k) {
            util::poll(32);
            p.values.push_back(f(col->column.entry(k)));
        }
    }
    return p;
}

// A missing optional column becomes a null pointer, which leaves the table empty and only the
// absent value set.
template <class T, class F>
AtomSiteRows::PerEntry<T> per_entry(const std::optional<StringsCol>& col, F&& f) {
    return per_entry<T>(col ? &*col : nullptr, std::forward<F>(f));
}

}  // namespace

// All conversions of text columns happen here, before a row is read. The tables hold pointers into
// c, and the entity keys are views of its text, so c must stay alive and in place while the reader
// is used. The atom-name column is converted twice, once to the padded name and once to the
// element used when the symbol column gives none.
AtomSiteRows::AtomSiteRows(const AtomSiteColumns& c)
    : c_(c),
      name_(per_entry<AtomName>(&c.label_atom_id, [](std::string_view t) { return AtomName::pad(t); })),
      name_element_(per_entry<Element>(&c.label_atom_id, [](std::string_view t) { return Element::from_atom_name(t); })),
      comp_(per_entry<ResName>(&c.label_comp_id, [](std::string_view t) { return ResName::pad(t); })),
      entity_key_(per_entry<std::optional<std::string_view>>(c.label_entity_id, meaningful)),
      auth_comp_(per_entry<std::optional<ResName>>(c.auth_comp_id,
                                                   [](std::string_view t) -> std::optional<ResName> {
                                                       // Keeps "no author name given" apart from a name
                                                       // made only of padding.
                                                       if (!meaningful(t)) return std::nullopt;
                                                       return ResName::pad(t);
                                                   })),
      auth_atom_(per_entry<std::optional<AtomName>>(c.auth_atom_id,
                                                    [](std::string_view t) -> std::optional<AtomName> {
                                                        if (!meaningful(t)) return std::nullopt;
                                                        return AtomName::pad(t);
                                                    })),
      altloc_(per_entry<std::optional<std::uint8_t>>(c.label_alt_id, first_byte)),
      ins_code_(per_entry<std::optional<std::uint8_t>>(c.pdbx_pdb_ins_code, first_byte)),
      symbol_element_(per_entry<std::optional<Element>>(c.type_symbol, Element::from_symbol_column)) {}

// Assembles row i from the prepared tables and the raw number columns. Coordinates are read
// without a look at coord_mask, so callers first ask row_selected; otherwise a masked row would
// yield filler coordinates. The text fields are views and last no longer than the columns.
AtomCells AtomSiteRows::cells(std::size_t i) const {
    const AtomSiteColumns& c = c_;
    AtomCells a;
    a.chain_id = c.label_asym_id.cell(i).value_or(std::string_view());
    a.entity_key = entity_key_.at(i);
    a.res_name = comp_.at(i);
    a.name = name_.at(i);
    a.auth_seq = int_cell(c.auth_seq_id, i);
    // The label number wins, then the author number, then 0. A water with no label_seq_id and
    // auth_seq_id 301 gets seq 301. auth_seq must therefore be set on the line before.
    a.seq = int_cell(c.label_seq_id, i).value_or(a.auth_seq.value_or(0));
    a.auth_comp = auth_comp_.at(i);
    a.auth_atom = auth_atom_.at(i);
    a.x = narrow(c.x.values[i]);
    a.y = narrow(c.y.values[i]);
    a.z = narrow(c.z.values[i]);
    // A missing occupancy means a fully occupied site, hence 1, while a missing B factor is 0.
    a.occupancy = (c.occupancy && c.occupancy->has(i)) ? narrow(c.occupancy->values[i]) : 1.0f;
    a.b_factor = (c.b_iso_or_equiv && c.b_iso_or_equiv->has(i)) ? narrow(c.b_iso_or_equiv->values[i]) : 0.0f;
    a.altloc = altloc_.at(i);
    a.ins_code = ins_code_.at(i);
    // The symbol column decides when it names an element; the guess from the atom name is only the
    // fallback.
    a.element = symbol_element_.at(i).value_or(name_element_.at(i));
    // The field is eight bits wide, so a charge such as 300 is left unset instead of being wrapped
    // to 44.
    if (auto q = int_cell(c.pdbx_formal_charge, i); q && *q >= -128 && *q <= 127) a.formal_charge = std::int8_t(*q);
    return a;
}

// Builds every table to read one row. A loop over rows should hold one AtomSiteRows instead, as
// atom_site_entities does.
AtomCells row_cells(const AtomSiteColumns& cols, std::size_t row) { return AtomSiteRows(cols).cells(row); }

namespace {

// The test shared by model selection and row selection: all three coordinates are present and the
// chain id is not empty. Both must use the same test, or a model could be chosen that has no row
// to push.
bool eligible(const AtomSiteColumns& c, std::size_t i) {
    if (c.coord_mask && (*c.coord_mask)[i] != 0) return false;
    auto chain = c.label_asym_id.cell(i);
    return chain && !chain->empty();
}

// (id, type) per row where both cells give a text; the empty text counts.
struct Pairs {
    // Both columns are needed; if either is missing, each() visits nothing.
    std::optional<StringsCol> ids, types;
    template <class F>
    void each(std::uint64_t rows, F&& f) const {
        if (!ids || !types) return;
        for (std::size_t i = 0; i < rows; ++i) {
            auto id = ids->cell(i);
            auto type = types->cell(i);
            if (id && type) f(*id, *type);
        }
    }
};

// A missing category is not an error and gives empty Pairs, since hints are optional. Only the id
// column is read with lenient kinds, because ids are often stored as integers.
std::expected<Pairs, AdapterError> read_pairs(const BlockView& block, std::string_view category,
                                              std::string_view id_column, DecodeBudget& b) {
    Pairs p;
    const CategoryView* cat = block.find(category);
    if (!cat) return p;
    TAVIK_TRY(p.ids, strings_with_mask(*cat, id_column, b, Kinds::Lenient));
    TAVIK_TRY(p.types, strings_with_mask(*cat, "type", b));
    return p;
}

// Merges both categories into one hint per id. Polymer types are gathered first because resolving
// an _entity row needs the matching polymer type. The maps hold views into the two Pairs, which
// live until the function returns.
std::expected<void, AdapterError> register_hints(const BlockView& block, EntityBuilder& builder, DecodeBudget& b) {
    TAVIK_TRY(Pairs entities, read_pairs(block, "_entity", "id", b));
    TAVIK_TRY(Pairs polymers, read_pairs(block, "_entity_poly", "entity_id", b));
    // The id column can only be set when its category was found, so the second lookup is not null
    // here.
    const std::uint64_t entity_rows = entities.ids ? block.find("_entity")->row_count : 0;
    const std::uint64_t poly_rows = polymers.ids ? block.find("_entity_poly")->row_count : 0;

    // Polymer types by id, the last row for an id winning; kept in
    // first-appearance order so debug records come out in file order.
    std::vector<std::pair<std::string_view, std::string_view>> poly;
    FastMap<std::string_view, std::size_t> poly_index;
    polymers.each(poly_rows, [&](std::string_view id, std::string_view type) {
        // With rows (1, A), (2, B), (1, C) the list ends as (1, C), (2, B): the repeated id
        // overwrites the type but keeps its place.
        auto [it, fresh] = poly_index.try_emplace(id, poly.size());
        if (fresh) poly.emplace_back(id, type);
        else poly[it->second].second = type;
    });

    FastSet<std::string_view> recorded;
    entities.each(entity_rows, [&](std::string_view id, std::string_view type) {
        std::optional<std::string_view> poly_type;
        if (auto it = poly_index.find(id); it != poly_index.end()) poly_type = poly[it->second].second;
        builder.register_entity(id, hint::resolve_hint(type, poly_type));
        recorded.insert(id);
    });
    // Ids that only _entity_poly mentions still get a hint, with "polymer" standing in for the
    // missing entity type.
    for (const auto& [id, type] : poly)
        if (!recorded.contains(id)) builder.register_entity(id, hint::resolve_hint("polymer", type));
    return {};
}

}  // namespace

// Reads the columns in a fixed order and stops at the first failure, so that order decides which
// error is reported. Coordinates, atom name, residue name and chain id are required; the other
// columns may be missing.
std::expected<AtomSiteColumns, AdapterError> decode_atom_site(const CategoryView& cat, DecodeBudget& b) {
    constexpr Kinds L = Kinds::Lenient;
    AtomSiteColumns c;
    c.row_count = cat.row_count;
    TAVIK_TRY(c.x, need_floats(cat, "Cartn_x", b));
    TAVIK_TRY(c.y, need_floats(cat, "Cartn_y", b));
    TAVIK_TRY(c.z, need_floats(cat, "Cartn_z", b));
    // Combines the axis masks into one flag per row, so a row lacking any axis is dropped by a
    // single test. Masks {0,1,0} for x and {0,0,2} for z give {0,1,1}. Without axis masks,
    // coord_mask stays unset and the test is skipped.
    if (c.x.mask || c.y.mask || c.z.mask) {
        Mask m(cat.row_count, 0);
        for (const FloatsCol* axis : {&c.x, &c.y, &c.z})
            if (axis->mask)
                for (std::size_t i = 0; i < m.size(); ++i) m[i] |= (*axis->mask)[i] != 0 ? 1 : 0;
        c.coord_mask = std::move(m);
    }
    TAVIK_TRY(c.label_atom_id, need_strings(cat, "label_atom_id", b, L));
    TAVIK_TRY(c.label_comp_id, need_strings(cat, "label_comp_id", b, L));
    TAVIK_TRY(c.label_asym_id, need_strings(cat, "label_asym_id", b, L));
    TAVIK_TRY(c.label_seq_id, optional_ints(cat, "label_seq_id", b, L));
    TAVIK_TRY(c.label_entity_id, optional_strings(cat, "label_entity_id", b, L));
    TAVIK_TRY(c.label_alt_id, optional_strings(cat, "label_alt_id", b, L));
    TAVIK_TRY(c.type_symbol, optional_strings(cat, "type_symbol", b, L));
    TAVIK_TRY(c.occupancy, optional_floats(cat, "occupancy", b));
    TAVIK_TRY(c.b_iso_or_equiv, optional_floats(cat, "B_iso_or_equiv", b));
    TAVIK_TRY(c.pdbx_pdb_ins_code, optional_strings(cat, "pdbx_PDB_ins_code", b, L));
    TAVIK_TRY(c.pdbx_pdb_model_num, optional_ints(cat, "pdbx_PDB_model_num", b, L));
    TAVIK_TRY(c.pdbx_formal_charge, optional_ints(cat, "pdbx_formal_charge", b, L));
    TAVIK_TRY(c.auth_asym_id, optional_strings(cat, "auth_asym_id", b, L));
    TAVIK_TRY(c.auth_seq_id, optional_ints(cat, "auth_seq_id", b, L));
    TAVIK_TRY(c.auth_comp_id, optional_strings(cat, "auth_comp_id", b, L));
    TAVIK_TRY(c.auth_atom_id, optional_strings(cat, "auth_atom_id", b, L));
    return c;
}

// Returns nothing when there is no model column or no eligible row has a number, and row_selected
// then applies no model filter.
std::optional<std::int32_t> select_model(const AtomSiteColumns& cols) {
    std::optional<std::int32_t> model;
    if (!cols.pdbx_pdb_model_num || cols.row_count == 0) return model;
    for (std::size_t i = 0; i < std::size_t(cols.row_count); ++i) {
        util::poll(4);
        // Skipped rows must not vote: if model 1 has no coordinates and model 2 has, the answer is
        // 2.
        if (!eligible(cols, i)) continue;
        if (auto m = int_cell(cols.pdbx_pdb_model_num, i); m && (!model || *m < *model)) model = m;
    }
    return model;
}

bool row_selected(const AtomSiteColumns& cols, std::optional<std::int32_t> model, std::size_t i) {
    if (!eligible(cols, i)) return false;
    if (!model) return true;
    const auto m = int_cell(cols.pdbx_pdb_model_num, i);
    // A row without a model number belongs to whichever model was chosen.
    return !m || *m == *model;
}

std::expected<std::vector<MoleculeEntity>, AdapterError> atom_site_entities(const BlockView& block,
                                                                            Completion completion, DecodeBudget& b) {
    const CategoryView* site = block.find("_atom_site");
    if (!site) return std::unexpected(AdapterError::invalid_format("No '_atom_site' category found"));
    EntityBuilder builder(completion);
    {
        // The decoded columns go before the entities are built: the builder
        // has copied what it keeps, and building (completion above all)
        // is where a read needs the most memory.
        TAVIK_TRY(const AtomSiteColumns cols, decode_atom_site(*site, b));
        const std::size_t rows = std::size_t(cols.row_count);
        const std::optional<std::int32_t> model = select_model(cols);

        // Hints are read before the empty-table test, so a broken _entity column is reported ahead
        // of the missing atoms.
        TAVIK_TRY_VOID(register_hints(block, builder, b));
        if (rows == 0) return std::unexpected(AdapterError::invalid_format("No ATOM records found in BinaryCIF"));

        // Declared after cols in the same scope, so it is destroyed before the columns it points
        // into.
        const AtomSiteRows reader(cols);
        std::size_t pushed = 0;
        for (std::size_t i = 0; i < rows; ++i) {
            util::poll(512);
            if (!row_selected(cols, model, i)) continue;
            if (auto ok = builder.push_cells(reader.cells(i)); !ok)
                return std::unexpected(AdapterError::invalid_format(ok.error().display()));
            ++pushed;
        }
        // Rows existed but none passed the filter; the caller gets the same message as for an
        // empty table.
        if (pushed == 0) return std::unexpected(AdapterError::invalid_format("No ATOM records found in BinaryCIF"));
    }
    // finish consumes the builder, hence the move.
    return std::move(builder).finish();
}

}  // namespace tavik::adapters::bcif::decode
