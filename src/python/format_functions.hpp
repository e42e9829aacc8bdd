// Module functions that carry structures between PDB text and snapshot
// (ASSEMBLY) bytes without building Python objects for entities: one
// FunctionSpec each, for the registration table.
#pragma once
#include "python/binding/class_builder.hpp"

namespace tavik::python {

extern const FunctionSpec kPdbToAssemblyBytes;       // pdb_to_assembly_bytes(pdb_str)
extern const FunctionSpec kMmcifToAssemblyBytes;     // mmcif_to_assembly_bytes(cif_str)
extern const FunctionSpec kBcifToAssemblyBytes;      // bcif_to_assembly_bytes(bytes)
extern const FunctionSpec kAssemblyBytesToPdb;       // assembly_bytes_to_pdb(bytes)
extern const FunctionSpec kDeserializeAssemblyBytes;  // deserialize_assembly_bytes(bytes)

}  // namespace tavik::python
