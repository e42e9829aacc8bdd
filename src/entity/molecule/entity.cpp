/*
 * Gives one interface over the kinds of entity held in the payload variant: protein, nucleic acid,
 * small molecule and bulk. Fields that all kinds share are reached with std::visit, while those
 * that only some have come back as pointers that may be null. Labels combine the molecule type
 * with the payload kind, and complete() makes a new entity and leaves this one unchanged.
 */
#include "entity/molecule/entity.hpp"

#include "util/format.hpp"

namespace tavik::entity::molecule {

std::string_view entity_kind_name(EntityKind k) {
    switch (k) {
        case EntityKind::Protein: return "Protein";
        case EntityKind::NucleicAcid: return "NucleicAcid";
        case EntityKind::SmallMolecule: return "SmallMolecule";
        case EntityKind::Bulk: return "Bulk";
    }
    // Reached only by a value outside the enumerators, since each case above returns.
    return "Protein";
}

// The lambda spells out its reference return type; with plain deduction it would return a copy,
// and the reference handed out would dangle.
const AtomColumns& MoleculeEntity::atoms() const {
    return std::visit([](const auto& e) -> const AtomColumns& { return e.atoms; }, payload);
}
AtomColumns& MoleculeEntity::atoms() {
    return std::visit([](auto& e) -> AtomColumns& { return e.atoms; }, payload);
}
const std::string& MoleculeEntity::chain_id() const {
    return std::visit([](const auto& e) -> const std::string& { return e.chain_id; }, payload);
}
EntityId MoleculeEntity::id() const {
    return std::visit([](const auto& e) { return e.id; }, payload);
}

// A protein's type follows from its kind, while the others carry theirs. The last line
// dereferences without a test, relying on the three checks before it to leave only bulk.
MoleculeType MoleculeEntity::molecule_type() const {
    if (as_protein()) return MoleculeType::Protein;
    if (auto* n = as_na()) return n->molecule_type;
    if (auto* s = as_small()) return s->molecule_type;
    return as_bulk()->molecule_type;
}

// Null for small molecules and bulk, so callers must test the result before use.
const std::vector<Residue>* MoleculeEntity::residues() const {
    if (auto* p = as_protein()) return &p->residues;
    if (auto* n = as_na()) return &n->residues;
    return nullptr;
}
std::vector<Residue>* MoleculeEntity::residues() {
    if (auto* p = std::get_if<ProteinEntity>(&payload)) return &p->residues;
    if (auto* n = std::get_if<NAEntity>(&payload)) return &n->residues;
    return nullptr;
}
// Null means a bulk entity, which has no bond list; an empty list means a kind that has one but
// holds no bonds.
const std::vector<CovalentBond>* MoleculeEntity::bonds() const {
    if (auto* p = as_protein()) return &p->bonds;
    if (auto* n = as_na()) return &n->bonds;
    if (auto* s = as_small()) return &s->bonds;
    return nullptr;
}

// Chain "A" gives "Protein A"; an empty chain id gives the bare word without a trailing space.
std::string polymer_label(const MoleculeEntity& entity, std::string_view word) {
    if (entity.chain_id().empty()) return std::string(word);
    return fmt("{} {}", word, entity.chain_id());
}

// Type and payload kind are checked separately, because a type does not fix the kind: a Lipid may
// be one small molecule or a bulk count. Where the kind does not fit, the bare type word is used.
std::string MoleculeEntity::label() const {
    if (as_protein()) return polymer_label(*this, "Protein");
    const auto* small = as_small();
    const auto* bulk = as_bulk();
    switch (molecule_type()) {
        case MoleculeType::Protein: return polymer_label(*this, "Protein");
        case MoleculeType::DNA: return polymer_label(*this, "DNA");
        case MoleculeType::RNA: return polymer_label(*this, "RNA");
        case MoleculeType::Ligand: return small ? fmt("Ligand ({})", small->display_name) : "Ligand";
        case MoleculeType::Ion: return small ? fmt("{} Ion", small->display_name) : "Ion";
        case MoleculeType::Water: return bulk ? fmt("Water ({} molecules)", bulk->molecule_count) : "Water";
        case MoleculeType::Lipid:
            if (small) return fmt("Lipid ({})", small->display_name);
            if (bulk) return fmt("Lipid ({} molecules)", bulk->molecule_count);
            return "Lipid";
        case MoleculeType::Cofactor: return small ? small->display_name : "Cofactor";
        case MoleculeType::Solvent: return bulk ? fmt("Solvent ({} molecules)", bulk->molecule_count) : "Solvent";
    }
    return "";
}

// Polymers are rebuilt at the requested level, the nucleic acid under its old id, type and chain.
// Small molecules and bulk have no residue templates to fill from and come back as copies.
MoleculeEntity MoleculeEntity::complete(Completion level) const {
    if (auto* p = as_protein()) return p->complete(level);
    if (auto* n = as_na())
        return build_na(n->id, n->molecule_type, n->atoms.to_atoms(), n->residues, n->chain_id, level);
    return *this;
}

}  // namespace tavik::entity::molecule
