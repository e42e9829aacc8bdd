// From one chain's sorted residues to entities: hinted polymers, hinted water
// and non-polymer chains, and unhinted chains split residue by residue into a
// protein, a nucleic acid, small molecules and per-chain water and solvent
// buckets that become bulk entities after the last chain.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entity/molecule/builder/builder.hpp"

namespace tavik::entity::molecule::builder::classify {

struct ChainBulk {
    std::string chain_id;
    std::vector<Atom> atoms;
    std::uint64_t molecule_count = 0;  // residues given to the bucket
    ResName res_name;                  // of the first residue given
};

struct GlobalBulk {
    std::vector<ChainBulk> buckets;  // in order of the first residue given to each chain
    FastMap<std::string, std::size_t> bucket_index;

    void ingest(std::string_view chain_id, const ResidueAccum& residue);
    // One bulk entity per bucket, in bucket order, each taking the next id.
    void flush(MoleculeType type, EntityId& next_id, std::vector<MoleculeEntity>& out);
};

struct EmitContext {
    EntityId& next_id;
    std::vector<MoleculeEntity>& out;
    GlobalBulk& water;
    GlobalBulk& solvent;
    Completion completion;
};

struct UnknownBucket {
    enum Kind : std::uint8_t { SmallMolecule, Protein, NucleicAcid, Water, Solvent };
    Kind kind = SmallMolecule;
    MoleculeType small_type = MoleculeType::Ligand;  // SmallMolecule only: Ligand, Ion, Lipid or Cofactor
    friend bool operator==(UnknownBucket, UnknownBucket) = default;
};

// classify_residue of the 3-byte name read as UTF-8 (invalid: empty), white space trimmed.
MoleculeType classify_residue_name(const ResName& name);

void classify_chain(ExpectedEntityType hint, std::string_view chain_id, std::vector<ResidueAccum> residues,
                    EmitContext& ctx);
// `kind` is Protein, DNA or RNA. No residues: nothing made, no id used.
void emit_polymer_chain(std::vector<ResidueAccum> residues, MoleculeType kind, std::string_view chain_id,
                        EmitContext& ctx);
// The chain flags: some residue's name classifies as Protein; as DNA or RNA.
UnknownBucket assign_unknown_bucket(const ResidueAccum& residue, bool chain_has_protein,
                                    bool chain_has_nucleic_acid);
std::vector<const ResidueAccum*> select_bucket(std::span<const ResidueAccum> residues,
                                               std::span<const UnknownBucket> buckets, UnknownBucket bucket);
// Atoms of the residues in order and one residue record per residue with its range.
std::pair<std::vector<Atom>, std::vector<Residue>> flatten_residues(std::span<const ResidueAccum* const> residues);
std::pair<std::vector<Atom>, std::vector<Residue>> flatten_residues(std::span<const ResidueAccum> residues);
void emit_single_residue_small_molecule(std::string_view chain_id, const ResidueAccum& residue, MoleculeType type,
                                        EmitContext& ctx);
// DNA or RNA for an unhinted chain's nucleic-acid residues, from their sugar atoms.
MoleculeType decide_na_type(std::span<const ResidueAccum* const> residues);

// The atom as it enters an entity: the author name when present.
inline Atom to_atom(const AtomChoice& c) {
    return Atom{c.position, c.occupancy, c.b_factor, c.element, c.auth_atom.value_or(c.name), c.formal_charge, true};
}

}  // namespace tavik::entity::molecule::builder::classify
