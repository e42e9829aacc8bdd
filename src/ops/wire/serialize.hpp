// The assembly snapshot writer: "ASSEMBLY", version 2, entity headers, the
// atom rows in canonical flat order, then the variants section.
#pragma once
#include <span>

#include "assembly.hpp"
#include "ops/wire/cursor.hpp"

namespace tavik::ops::wire::serialize {

Bytes serialize_assembly(const Assembly& assembly);
Bytes serialize_entities(std::span<const MoleculeEntity> entities);
void write_atom_row(const AtomRef& atom, const ResName& residue_name, std::int32_t residue_number, bool extended,
                    Bytes& out);

}  // namespace tavik::ops::wire::serialize
