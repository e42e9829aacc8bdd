// PDB text in: the ATOM/HETATM records of model 1, cut by fixed byte columns
// and handed to the entity builder, which does all grouping. Tolerated: lines
// shorter than a field (the field is cut), unreadable occupancy, B-factor,
// element, charge and MODEL numbers (defaults), non-ASCII chain bytes (read
// as a blank chain). One pass, fields are views into the text.
#pragma once
#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "chemistry/completion.hpp"
#include "entity/molecule/builder/builder.hpp"
#include "entity/molecule/entity.hpp"
#include "ops/error.hpp"

namespace tavik::adapters::pdb::parse {

using entity::molecule::builder::AtomRow;

// Every error is of kind PdbParse.
std::expected<std::vector<MoleculeEntity>, AdapterError> parse_pdb_to_entities(std::string_view text,
                                                                               Completion completion);

// One ATOM/HETATM line (line ending removed) into `row`, every field set;
// fails when shorter than 54 bytes or when the residue number is unreadable.
std::expected<void, AdapterError> read_atom_line(std::string_view line, AtomRow& row);

// Fixed-point decimal (no exponent, no nan/inf) of a blank-trimmed field, or
// `fallback`. The mantissa is scaled by a table of powers of ten in double.
float parse_f32_bytes(std::string_view bytes, float fallback);

// Decimal integer with an optional sign, blank-trimmed; nothing on any other byte.
std::optional<std::int32_t> parse_i32_bytes(std::string_view bytes);

// The residue number of columns 23-26: hybrid-36 (A000 follows 9999, a000
// follows ZZZZ) or decimal.
std::optional<std::int32_t> parse_residue_number(std::string_view four);

// Columns 79-80: "2+"/"1-" style, else a plain integer within -128..127, else 0.
std::int8_t parse_formal_charge(std::string_view bytes);

}  // namespace tavik::adapters::pdb::parse
