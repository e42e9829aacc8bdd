// pdb_to_assembly_bytes, assembly_bytes_to_pdb and deserialize_assembly_bytes.
// Reading is always at level Heavy; the reader's entity list goes straight to
// the encoder. A snapshot is decoded and checked against the legacy PDB
// limits before any PDB text is written, so a caller gets all of it or an error.
#include "python/format_functions.hpp"

#include <cstdint>
#include <vector>

#include "adapters/bcif/decode.hpp"
#include "adapters/cif/read.hpp"
#include "adapters/pdb/document.hpp"
#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"

namespace tavik::python {

namespace {

// The signatures below refer to these arrays, and kBytes serves three of them. Each has one
// parameter, matching bind<1> in the functions; changing an array's length means changing that
// count as well.
constexpr Param kPdbStr[] = {arg("pdb_str")};
constexpr Param kBytes[] = {arg("bytes")};
constexpr Param kCifStr[] = {arg("cif_str")};
constexpr Signature kMmcifToBytesSig{"", "mmcif_to_assembly_bytes", kCifStr};
constexpr Signature kBcifToBytesSig{"", "bcif_to_assembly_bytes", kBytes};
constexpr Signature kPdbToBytesSig{"", "pdb_to_assembly_bytes", kPdbStr};
constexpr Signature kBytesToPdbSig{"", "assembly_bytes_to_pdb", kBytes};
constexpr Signature kDeserializeSig{"", "deserialize_assembly_bytes", kBytes};

// Shared by the two functions that take a snapshot. A decoding failure is thrown as a value error,
// so callers go on only with a complete Assembly. Callers pass a temporary BytesArg, which lasts
// through this call but not beyond it.
Assembly decode(const BytesArg& bytes) {
    auto assembly = ops::wire::deserialize::deserialize_assembly(bytes.span());
    if (!assembly) throw value_err(assembly.error());
    // The explicit move is needed: *assembly is not a plain local name, so returning it without
    // the move would copy the assembly.
    return std::move(*assembly);
}

// The text is a view into the caller's Python string, so it must not be kept beyond this call.
// Errors from the reader are raised before any output bytes are created.
Ref pdb_to_assembly_bytes(PyObject*, const FastCall& call) {
    auto a = bind<1>(kPdbToBytesSig, call);
    const std::string_view text = a.get(0, to_text_view);  // read in place: the reader only looks
    auto entities = adapters::pdb::read_pdb(text, Completion::Heavy);
    if (!entities) throw value_err(entities.error());
    // The lambda captures the entities by reference and hands place to the serialiser, which
    // writes the message there. No Assembly is built on this path.
    return py_bytes_written([&](const auto& place) { ops::wire::serialize::serialize_entities_into(*entities, place); });
}

// Same steps as pdb_to_assembly_bytes with the mmCIF reader in place of the PDB one; the entity
// list feeds the same serialiser, so all three readers end in one message format.
Ref mmcif_to_assembly_bytes(PyObject*, const FastCall& call) {
    auto a = bind<1>(kMmcifToBytesSig, call);
    const std::string_view text = a.get(0, to_text_view);  // read in place: the reader only looks
    auto entities = adapters::cif::read::read_mmcif(text, Completion::Heavy);
    if (!entities) throw value_err(entities.error());
    return py_bytes_written([&](const auto& place) { ops::wire::serialize::serialize_entities_into(*entities, place); });
}

// Takes bytes, not text, since BinaryCIF is a binary format. The BytesArg is a named local so that
// its span stays usable while the decoder reads it. Nothing is unpacked here: gzip input goes to
// the decoder as it came.
Ref bcif_to_assembly_bytes(PyObject*, const FastCall& call) {
    auto a = bind<1>(kBcifToBytesSig, call);
    const BytesArg bytes = a.get(0, to_bytes_arg);
    auto entities = adapters::bcif::decode::decode_to_entities(bytes.span(), Completion::Heavy);
    if (!entities) throw value_err(entities.error());
    return py_bytes_written([&](const auto& place) { ops::wire::serialize::serialize_entities_into(*entities, place); });
}

// Can fail at two points, both raised as value errors: in decode when the snapshot is bad, and in
// write_pdb when the structure does not fit the format. The Python string is made only after both
// have succeeded.
Ref assembly_bytes_to_pdb(PyObject*, const FastCall& call) {
    auto a = bind<1>(kBytesToPdbSig, call);
    Assembly assembly = decode(a.get(0, to_bytes_arg));
    auto text = adapters::pdb::write_pdb(assembly.entities());
    if (!text) throw value_err(text.error());
    return py_str(*text);
}

// The round trip passes through a full Assembly, hence serialize_assembly_into and not the entity
// version used by the readers. The result may differ from the input bytes even when the input is
// valid, so callers should not compare the two for equality.
Ref deserialize_assembly_bytes(PyObject*, const FastCall& call) {
    auto a = bind<1>(kDeserializeSig, call);
    Assembly assembly = decode(a.get(0, to_bytes_arg));
    return py_bytes_written([&](const auto& place) { ops::wire::serialize::serialize_assembly_into(assembly, place); });
}

}  // namespace

// A const object at namespace scope has internal linkage by default. The extern declaration in the
// header gives these specs external linkage, so that header must stay included here. Each spec
// also keeps the address of its signature, which therefore needs static storage.
const FunctionSpec kPdbToAssemblyBytes{&kPdbToBytesSig, method_entry<pdb_to_assembly_bytes>,
                                       "PDB text (model 1, read at level Heavy) to snapshot (ASSEMBLY) bytes. "
                                       "Split PDB bundles are refused."};
const FunctionSpec kMmcifToAssemblyBytes{&kMmcifToBytesSig, method_entry<mmcif_to_assembly_bytes>,
                                         "mmCIF text (lowest model, read at level Heavy) to snapshot (ASSEMBLY) "
                                         "bytes."};
// Pairs the bytes signature with the bytes reader; signature and function must be changed
// together, because the function binds its arguments against the same signature.
const FunctionSpec kBcifToAssemblyBytes{&kBcifToBytesSig, method_entry<bcif_to_assembly_bytes>,
                                        "BinaryCIF bytes (gzip-compressed or not; lowest model, read at level "
                                        "Heavy) to snapshot (ASSEMBLY) bytes."};
const FunctionSpec kAssemblyBytesToPdb{&kBytesToPdbSig, method_entry<assembly_bytes_to_pdb>,
                                       "Snapshot (ASSEMBLY) bytes to a PDB document ending in END; refused "
                                       "beyond the legacy PDB limits."};
// The output is a fresh encoding, not the input handed back, which is why the call can serve both
// as a check and to normalise.
const FunctionSpec kDeserializeAssemblyBytes{&kDeserializeSig, method_entry<deserialize_assembly_bytes>,
                                             "Decodes snapshot bytes and encodes them again (version 2): a "
                                             "check that also normalises the message."};

}  // namespace tavik::python
