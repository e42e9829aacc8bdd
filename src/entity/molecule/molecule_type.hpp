/*
 * Labels a molecule's chemical class in one byte and turns the label into fixed text, usable at
 * compile time.
 */
#pragma once
#include <cstdint>
#include <string_view>

namespace tavik::entity::molecule {

enum class MoleculeType : std::uint8_t {
    Protein = 0, DNA = 1, RNA = 2, Ligand = 3, Ion = 4, Water = 5, Lipid = 6, Cofactor = 7, Solvent = 8
};

constexpr std::string_view molecule_type_name(MoleculeType t) {
    switch (t) {
        case MoleculeType::Protein: return "Protein";
        case MoleculeType::DNA: return "DNA";
        case MoleculeType::RNA: return "RNA";
        case MoleculeType::Ligand: return "Ligand";
        case MoleculeType::Ion: return "Ion";
        case MoleculeType::Water: return "Water";
        case MoleculeType::Lipid: return "Lipid";
        case MoleculeType::Cofactor: return "Cofactor";
        case MoleculeType::Solvent: return "Solvent";
    }
    // Reached only by a value outside the enumerators, such as MoleculeType(9), which the one-byte
    // type can hold; such values read as "Ligand".
    return "Ligand";
}

}  // namespace tavik::entity::molecule

namespace tavik {
using entity::molecule::MoleculeType;
}
