// mmCIF writer: one data block with one 18-column _atom_site loop. Polymer
// atoms of residues are ATOM rows under their chain id; every small molecule
// and bulk entity gets a fresh chain label that clashes with no chain id.
// Every value is quoted so that any CIF reader reads it back unchanged; a
// non-finite number is written "?" since CIF has no spelling for it.
#pragma once
#include <cstdint>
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

// One _atom_site row; the texts are ready to write except where write_row
// quotes them (atom name, residue name, chain label).
struct RowFields {
    std::string_view group;  // "ATOM" or "HETATM"
    std::uint64_t serial = 0;
    AtomRef atom;
    std::string_view res_name;
    std::string_view chain_label;
    std::string_view label_seq;  // "." for non-polymers
    std::string_view ins_code;   // already quoted, "." when none
    std::int64_t auth_seq = 0;
};

std::string assembly_to_mmcif(const Assembly& assembly);
void write_row(std::string& out, const RowFields& row);
// The CIF spelling of one value; the empty text is written ".".
std::string cif_quote(std::string_view text);
void append_cif_quoted(std::string& out, std::string_view text);

}  // namespace tavik::adapters::cif::write
