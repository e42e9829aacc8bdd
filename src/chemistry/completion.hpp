// Completion levels and the constant residue templates (ideal coordinates
// from the Chemical Component Dictionary; the table is generated).
#pragma once
#include <cstdint>
#include <span>

#include "chemistry/amino_acids.hpp"
#include "chemistry/nucleotides.hpp"
#include "element.hpp"

namespace tavik::chemistry {

enum class Completion : std::uint8_t { Raw = 0, Heavy = 1, AllAtom = 2 };

struct TemplateAtom {
    char name[4];          // left-justified, NUL-padded
    float ideal[3];        // Angstrom, template frame
    Element::Code element;
    bool leaving;
    bool backbone;
    bool n_terminal;
    bool c_terminal;
};

struct ResidueTemplate {
    std::span<const TemplateAtom> atoms;
    char code[3];  // NUL-padded
};

// 20 amino-acid templates in AminoAcid order.
const ResidueTemplate& amino_acid_template(AminoAcid aa);
// DNA: DA DC DG DT; RNA: A C G U. U in DNA and T in RNA have no template:
// asking for one is a precondition fault.
const ResidueTemplate& dna_template(Nucleotide base);
const ResidueTemplate& rna_template(Nucleotide base);

}  // namespace tavik::chemistry

namespace tavik {
using chemistry::Completion;
}
