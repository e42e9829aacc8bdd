// PDB text out: ATOM records for polymer atoms (residue ranges only), TER
// after each polymer with residues, HETATM for every other atom, END last.
// Nothing here fails; refuse::validate_writable decides beforehand whether a
// document fits the legacy columns. Widths are minimum widths in bytes.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "entity/molecule/entity.hpp"

namespace tavik::adapters::pdb::write {

using EntityHandle = std::shared_ptr<const MoleculeEntity>;

// The whole document; serials run from 1 over atoms and TER records alike.
// Non-polymer residues are numbered by one running counter from 1: once per
// small molecule, once per bulk atom. They share the blank chain column with
// the polymers written there, so the counter steps over those polymers'
// residue numbers: a reader would join a ligand to a polymer residue of its
// number.
std::string write_pdb_document(std::span<const EntityHandle> entities);

// The residue numbers of the polymers written with a blank chain column,
// ascending and distinct: the numbers non-polymer residues step over.
std::vector<std::int32_t> blank_chain_numbers(std::span<const EntityHandle> entities);

// ATOM records of one polymer; `serial` is the document's counter.
void write_polymer_atoms(const AtomColumns& atoms, std::span<const Residue> residues, char chain,
                         std::uint64_t& serial, std::string& out);

// One record; `record` is "ATOM  " or "HETATM". The element symbol, upper
// case, goes to columns 77-78, X for an unknown element.
void write_atom_line(std::string_view record, std::uint64_t serial, const AtomRef& atom, std::int32_t seq,
                     char chain, const ResName& res_name, std::string& out);

// The 4-byte atom name field of columns 13-16.
void append_name_field(std::string& out, const AtomName& name, Element element);

// The chain column of a polymer: its id when exactly one byte, else a space.
char polymer_chain_byte(const std::string& chain_id);

// The coordinate text of the writer (3 decimals) and of occupancy and
// B-factor (2 decimals); the widths they must fit are 8 and 6.
inline constexpr int kCoordDecimals = 3;
inline constexpr int kCoordWidth = 8;
inline constexpr int kValueDecimals = 2;
inline constexpr int kValueWidth = 6;

}  // namespace tavik::adapters::pdb::write
