// mmCIF writer: one data block with one 18-column _atom_site loop. Polymer
// atoms of residues are ATOM rows under their chain id; every small molecule
// and bulk entity, and a polymer without a chain id, gets a fresh chain label
// that clashes with no chain id. Every value is quoted so that any CIF reader
// reads it back unchanged. CIF has no spelling for a non-finite number: a
// coordinate refuses the write (a reader would drop the atom), an occupancy
// or B-factor is written "?".
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "assembly.hpp"
#include "entity/molecule/atom.hpp"
#include "util/hash.hpp"

namespace tavik::adapters::cif::write {

class ChainLabeller {
public:
    explicit ChainLabeller(const std::vector<Assembly::Handle>& entities);
    // The next label in A..Z, AA.. order that is not yet in use.
    std::string synth_label();

private:
    FastSet<std::string> used_;
    std::uint32_t counter_ = 0;
};

// A coordinate the text cannot hold: the first one in writing order.
struct WriteError {
    char axis = 'x';
    float value = 0.0f;
    std::size_t atom = 0;  // index within its entity
    EntityId entity = 0;
    std::string display() const;
    friend bool operator==(const WriteError&, const WriteError&) = default;
};

// One _atom_site row; the texts are ready to write except where write_row
// quotes them (atom name, residue name, chain labels).
struct RowFields {
    std::string_view group;  // "ATOM" or "HETATM"
    std::uint64_t serial = 0;
    AtomRef atom;
    std::string_view res_name;
    std::string_view chain_label;
    std::string_view auth_chain;  // the chain label, or "" for a polymer without a chain id
    std::string_view label_seq;   // "." for non-polymers
    std::string_view ins_code;    // already quoted, "." when none
    std::int64_t auth_seq = 0;
};

std::expected<std::string, WriteError> assembly_to_mmcif(const Assembly& assembly);
void write_row(std::string& out, const RowFields& row);
// The CIF spelling of one value; the empty text is written ''.
std::string cif_quote(std::string_view text);
void append_cif_quoted(std::string& out, std::string_view text);

}  // namespace tavik::adapters::cif::write
