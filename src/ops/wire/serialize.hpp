// The assembly snapshot writer: "ASSEMBLY", version 2, entity headers, the
// atom rows in canonical flat order, then the variants section.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "assembly.hpp"
#include "ops/wire/cursor.hpp"

namespace tavik::ops::wire::serialize {

Bytes serialize_assembly(const Assembly& assembly);
Bytes serialize_entities(std::span<const MoleculeEntity> entities);

// The same bytes written into memory that `place(size)` hands out, called
// once with the whole size (a caller's own buffer: no copy afterwards).
using Placer = std::function<std::uint8_t*(std::size_t)>;
void serialize_assembly_into(const Assembly& assembly, const Placer& place);
void serialize_entities_into(std::span<const MoleculeEntity> entities, const Placer& place);
void write_atom_row(const AtomRef& atom, const ResName& residue_name, std::int32_t residue_number, bool extended,
                    Bytes& out);

}  // namespace tavik::ops::wire::serialize
