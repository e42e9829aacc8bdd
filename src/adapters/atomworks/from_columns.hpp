// A flat table from per-atom columns in the AtomWorks conventions, the
// inverse of the column views: each row's molecule type, the grouping of rows
// into entities, and the rows in grouped order. The columns arrive already
// checked: every one holds one entry per row.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "adapters/table.hpp"
#include "util/hash.hpp"

namespace tavik::adapters::atomworks {

// One decision per argument: chain-type codes, else mol-type words, else
// the residue name (trimmed, not cut to three bytes). Repeated texts reuse
// the previous row's answer.
std::vector<std::uint8_t> classify_mol_types(std::size_t n, std::optional<std::span<const std::int32_t>> chain_types,
                                             const std::optional<std::vector<std::string>>& mol_types,
                                             const std::vector<std::string>& res_names);

// Group ordinals: the distinct keys in order of first appearance get 0, 1,
// 2 and so on; a run of one key is looked up once.
struct Groups {
    std::vector<std::uint32_t> of_row;
    std::uint32_t count = 0;
};

template <class Key, class KeyOf>
Groups unique_in_order(std::size_t n, KeyOf key_of) {
    Groups g;
    g.of_row.resize(n);
    FastMap<Key, std::uint32_t> ordinal;
    Key last{};
    for (std::size_t i = 0; i < n; ++i) {
        Key key = key_of(i);
        if (i > 0 && key == last) {
            g.of_row[i] = g.of_row[i - 1];
            continue;
        }
        auto [it, fresh] = ordinal.try_emplace(key, g.count);
        if (fresh) ++g.count;
        g.of_row[i] = it->second;
        last = std::move(key);
    }
    return g;
}

// Rows keyed by (chain id, molecule type).
Groups synthesize_entity_ids(const std::vector<std::string>& chain_ids, const std::vector<std::uint8_t>& types);

// Row indices grouped by ordinal, input order kept inside a group.
std::vector<std::size_t> grouped_order(const Groups& g);

// The caller's columns; the optional ones default to occupancy 1.0, B-factor
// 0.0 and observed.
struct ColumnRows {
    std::span<const Vec3> coords;
    std::span<const std::string> atom_names;
    std::span<const std::string> elements;
    std::span<const std::string> res_names;
    std::span<std::string> chain_ids;  // moved into the table
    std::span<const std::int32_t> res_ids;
    std::optional<std::span<const float>> occupancies;
    std::optional<std::span<const float>> b_factors;
    std::optional<std::span<const std::uint8_t>> observed;  // any non-zero byte is true
};

// The rows in grouped order, each stored with its group's ordinal as its
// entity id. An element text that names no element leaves the choice to the
// atom name; formal charge is 0.
AtomTable table_from_columns(const ColumnRows& rows, std::span<const std::uint8_t> types, const Groups& groups);

}  // namespace tavik::adapters::atomworks
