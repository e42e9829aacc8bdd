/*
 * Turns one residue's atom list into an entity, with bonds inferred from the atoms and a display
 * name drawn from the type and the trimmed residue name.
 */
#include "entity/molecule/small_molecule.hpp"

#include "analysis/bonds/covalent.hpp"
#include "entity/molecule/classify.hpp"
#include "util/unicode.hpp"

namespace tavik::entity::molecule {

SmallMoleculeEntity SmallMoleculeEntity::make(EntityId id, MoleculeType type, std::vector<Atom> atoms,
                                              ResName residue_name, std::string chain_id) {
    SmallMoleculeEntity e;
    std::string_view code = unicode::trim_utf8_or(residue_name.view(), "???");
    e.display_name = small_molecule_display_name(type, code);
    // Must come before from_atoms takes the list by move; b.i and b.j are paired with id to form
    // the bond's two ends.
    for (const auto& b : analysis::bonds::infer_bonds(atoms, 0.4f))
        e.bonds.push_back(CovalentBond{{id, b.i}, {id, b.j}, std::uint8_t(b.order)});
    e.atoms = AtomColumns::from_atoms(std::move(atoms));
    e.chain_id = std::move(chain_id);
    e.id = id;
    e.molecule_type = type;
    e.residue_name = residue_name;
    return e;
}

}  // namespace tavik::entity::molecule
