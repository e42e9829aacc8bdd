/*
 * Builds an atom table from separate per-atom columns. Each row first gets a molecule type; type
 * and chain id together can then form the entity groups; finally the rows are pushed group by
 * group. Types and groups are indexed by input row throughout, and only the finished table has the
 * new order.
 */
#include "adapters/atomworks/from_columns.hpp"

#include "adapters/atomworks/columns.hpp"
#include "entity/molecule/classify.hpp"
#include "util/poll.hpp"
#include "util/unicode.hpp"

namespace tavik::adapters::atomworks {

// Chain types win over molecule type words, and residue names are used only when both are absent.
// The chosen column must hold at least n entries.
std::vector<std::uint8_t> classify_mol_types(std::size_t n, std::optional<std::span<const std::int32_t>> chain_types,
                                             const std::optional<std::vector<std::string>>& mol_types,
                                             const std::vector<std::string>& res_names) {
    std::vector<std::uint8_t> out(n);
    if (chain_types) {
        for (std::size_t i = 0; i < n; ++i) out[i] = std::uint8_t(chain_type_code_to_molecule_type((*chain_types)[i]));
        return out;
    }
    const std::vector<std::string>& texts = mol_types ? *mol_types : res_names;
    for (std::size_t i = 0; i < n; ++i) {
        // Atoms of one residue usually repeat the same text, so a run is classified once. Only the
        // row just before is compared.
        if (i > 0 && texts[i] == texts[i - 1]) {
            out[i] = out[i - 1];
            continue;
        }
        const MoleculeType t = mol_types ? mol_type_str_to_molecule_type(texts[i])
                                         : entity::molecule::classify_residue(unicode::trim_white_space(texts[i]));
        out[i] = std::uint8_t(t);
    }
    return out;
}

// The key's first byte is the type.
Groups synthesize_entity_ids(const std::vector<std::string>& chain_ids, const std::vector<std::uint8_t>& types) {
    // A protein and a water row that both have chain "A" get different keys, hence different
    // entities. chain_ids needs an entry for each type.
    return unique_in_order<std::string>(types.size(), [&](std::size_t i) {
        std::string key(1, char(types[i]));
        key.append(chain_ids[i]);
        return key;
    });
}

// One counting pass, one placing pass.
std::vector<std::size_t> grouped_order(const Groups& g) {
    // Counts are stored one place up, so the running sum turns next[k] into the first slot of
    // group k. For groups {1, 0, 1} the counts {0, 1, 2} become {0, 1, 3} and the order is {1, 0,
    // 2}. Rows of a group keep their input order. Each group number must be below g.count.
    std::vector<std::size_t> next(std::size_t(g.count) + 1, 0);
    for (std::uint32_t k : g.of_row) ++next[std::size_t(k) + 1];
    for (std::size_t k = 1; k < next.size(); ++k) next[k] += next[k - 1];
    std::vector<std::size_t> order(g.of_row.size());
    for (std::size_t i = 0; i < g.of_row.size(); ++i) order[next[g.of_row[i]]++] = i;
    return order;
}

AtomTable table_from_columns(const ColumnRows& rows, std::span<const std::uint8_t> types, const Groups& groups) {
    AtomTable table = AtomTable::with_capacity(rows.coords.size());
    std::optional<Element> symbol_element;  // of the previous row's element text
    const std::string* symbol = nullptr;
    for (std::size_t i : grouped_order(groups)) {
        util::poll(64);
        Atom atom;
        atom.position = rows.coords[i];
        atom.occupancy = rows.occupancies ? (*rows.occupancies)[i] : 1.0f;
        atom.b_factor = rows.b_factors ? (*rows.b_factors)[i] : 0.0f;
        // The lookup is redone only when the text changes. A failed lookup is remembered too, and
        // each such row then derives its element from its own atom name.
        if (!symbol || *symbol != rows.elements[i]) symbol_element = Element::from_symbol_column(rows.elements[i]);
        symbol = &rows.elements[i];
        atom.element = symbol_element ? *symbol_element : Element::from_atom_name(rows.atom_names[i]);
        atom.name = AtomName::pad(rows.atom_names[i]);
        atom.formal_charge = 0;
        atom.observed = rows.observed ? (*rows.observed)[i] != 0 : true;
        // The order holds each row once, so no chain id is needed again after this move.
        table.push_row(atom, EntityId(groups.of_row[i]), std::move(rows.chain_ids[i]), types[i], rows.res_ids[i],
                       ResName::pad(rows.res_names[i]));
    }
    return table;
}

}  // namespace tavik::adapters::atomworks
