#include "entity/molecule/classify.hpp"

#include <algorithm>
#include <initializer_list>

namespace tavik::entity::molecule {

namespace {
// Codes are a few bytes: a byte loop beats a library memcmp call per entry.
bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool one_of(std::string_view code, std::initializer_list<std::string_view> list) {
    for (std::string_view entry : list)
        if (same(code, entry)) return true;
    return false;
}
}  // namespace

MoleculeType classify_residue(std::string_view code) {
    if (code.size() == 3 && one_of(code, {"ALA", "ARG", "ASN", "ASP", "CYS", "GLN", "GLU", "GLY", "HIS", "ILE",
                                          "LEU", "LYS", "MET", "PHE", "PRO", "SER", "THR", "TRP", "TYR", "VAL",
                                          "MSE", "SEC", "PYL"}))
        return MoleculeType::Protein;
    if ((code.size() == 3 && one_of(code, {"HOH", "WAT", "H2O", "DOD", "SOL", "TIP", "TP3", "T3P", "SPC", "TP4",
                                           "T4P", "TP5"})) ||
        (code.size() == 4 && one_of(code, {"TIP3", "TIP4", "TIP5"})))
        return MoleculeType::Water;
    if (code == "THY" || (code.size() == 2 && one_of(code, {"DA", "DC", "DG", "DT", "DU", "DI"})))
        return MoleculeType::DNA;
    if ((code.size() == 3 && one_of(code, {"ADE", "CYT", "GUA", "URA", "RAD", "RCY", "RGU"})) ||
        (code.size() == 1 && one_of(code, {"A", "C", "G", "U", "I"})))
        return MoleculeType::RNA;
    if (one_of(code, {"ZN", "MG", "NA", "CL", "FE", "MN", "CO", "NI", "CU", "K", "CA", "BR", "I",
                      "F", "LI", "CD", "SR", "BA", "CS", "RB", "PB", "HG", "PT", "AU", "AG"}))
        return MoleculeType::Ion;
    if (one_of(code, {"HEM", "HEC", "HEA", "HEB", "CLA", "CHL", "PHO", "BCR", "BCB", "PL9", "PLQ",
                      "UQ1", "UQ2", "MQ7", "NAD", "NAP", "NAI", "NDP", "FAD", "FMN", "ATP", "ADP",
                      "AMP", "ANP", "GTP", "GDP", "GMP", "GNP", "SAM", "SAH", "COA", "ACO", "PLP",
                      "PMP", "TPP", "TDP", "BTN", "BIO", "H4B", "BH4", "SF4", "FES", "F3S"}))
        return MoleculeType::Cofactor;
    if (code.size() == 3 && one_of(code, {"GOL", "EDO", "PEG", "1PE", "P6G", "PG4", "PGE", "SO4", "SUL", "PO4",
                                          "ACT", "ACE", "CIT", "FMT", "TRS", "MES", "EPE", "IMD", "MPD", "DMS",
                                          "BME", "IPA", "EOH"}))
        return MoleculeType::Solvent;
    if (code.size() >= 3 &&
        one_of(code.substr(0, 3), {"DPP", "POP", "DOP", "DMP", "DSP", "DLP", "PPE", "DPE", "PPG", "DPG",
                                   "PPS", "DPS", "CHO", "CHL", "SPH", "CER", "PAL", "OLE", "STE", "MYR",
                                   "LAU", "LHG", "LMG", "DGD", "SQD", "LMT", "HTG"}))
        return MoleculeType::Lipid;
    return MoleculeType::Ligand;
}

std::string small_molecule_display_name(MoleculeType type, std::string_view code) {
    if (type == MoleculeType::Cofactor && code.size() == 3) {
        static constexpr std::pair<std::string_view, std::string_view> table[] = {
            {"CLA", "Chlorophyll A"}, {"CHL", "Chlorophyll B"}, {"BCR", "Beta-Carotene"},
            {"BCB", "Beta-Carotene B"}, {"HEM", "Heme"}, {"HEC", "Heme C"}, {"HEA", "Heme A"},
            {"HEB", "Heme B"}, {"PHO", "Pheophytin"}, {"PL9", "Plastoquinone"}, {"PLQ", "Plastoquinone"},
            {"UQ1", "Ubiquinone"}, {"UQ2", "Ubiquinone"}, {"MQ7", "Menaquinone"}, {"NAD", "NAD"},
            {"NAP", "NAD"}, {"NAI", "NAD"}, {"NDP", "NAD"}, {"SAM", "SAM/SAH"}, {"SAH", "SAM/SAH"},
            {"COA", "Coenzyme A"}, {"ACO", "Coenzyme A"}, {"PLP", "PLP"}, {"PMP", "PLP"},
            {"TPP", "Thiamine PP"}, {"TDP", "Thiamine PP"}, {"BTN", "Biotin"}, {"BIO", "Biotin"},
            {"H4B", "Tetrahydrobiopterin"}, {"BH4", "Tetrahydrobiopterin"}, {"SF4", "[4Fe-4S] Cluster"},
            {"FES", "[2Fe-2S] Cluster"}, {"F3S", "[3Fe-4S] Cluster"}};
        for (auto [c, name] : table)
            if (c == code) return std::string(name);
    }
    return std::string(code);
}

}  // namespace tavik::entity::molecule
