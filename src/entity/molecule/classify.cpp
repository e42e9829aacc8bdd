/*
 * Maps a residue code to a molecule type through fixed lists, and gives the text shown for a small
 * molecule. classify_residue branches on the code's length, then compares the packed bytes with
 * the lists for that length; a code of three or more bytes that no list holds gets a lipid check
 * on its first three bytes, and whatever is left is a Ligand. Every input thus gets some type, the
 * empty code included. Matching is by exact bytes, so "hoh" is not found among the waters. Neither
 * function keeps state: a caller passes the type it holds into small_molecule_display_name along
 * with the code.
 */
#include "entity/molecule/classify.hpp"

#include <cstdint>

namespace tavik::entity::molecule {

namespace {
// A code of up to four bytes as one number, so each list below is a set of
// case labels the compiler searches by value.
constexpr std::uint32_t key(std::string_view code) {
    // The first byte ends up highest: "ZN" is 0x5A, 0x4E and packs to 0x5A4E. A fifth byte would
    // push the first one out, so callers pass at most four.
    std::uint32_t k = 0;
    // The cast to an unsigned byte matters where char is signed: a byte of 0x80 or more would
    // otherwise sign-extend and overwrite the bytes packed before it.
    for (char c : code) k = k << 8 | std::uint8_t(c);
    return k;
}

// Lipids match on their first three bytes.
MoleculeType lipid_or_ligand(std::string_view code3) {
    // Labels must differ within one switch, so listing a code twice in the same list stops the
    // build.
    switch (key(code3)) {
        case key("DPP"): case key("POP"): case key("DOP"): case key("DMP"): case key("DSP"): case key("DLP"):
        case key("PPE"): case key("DPE"): case key("PPG"): case key("DPG"): case key("PPS"): case key("DPS"):
        case key("CHO"): case key("CHL"): case key("SPH"): case key("CER"): case key("PAL"): case key("OLE"):
        case key("STE"): case key("MYR"): case key("LAU"): case key("LHG"): case key("LMG"): case key("DGD"):
        case key("SQD"): case key("LMT"): case key("HTG"):
            return MoleculeType::Lipid;
        default:
            return MoleculeType::Ligand;
    }
}
}  // namespace

// The rules are tried in a fixed order and the first match decides; codes
// of different lengths never meet, so each length gets its lists in that
// order (CHL is a cofactor before it could be a lipid; I is RNA before ion).
MoleculeType classify_residue(std::string_view code) {
    // Switching on length first also keeps keys apart that could pack alike, since leading zero
    // bytes do not change the number.
    switch (code.size()) {
        case 1:
            switch (code[0]) {
                case 'A': case 'C': case 'G': case 'U': case 'I': return MoleculeType::RNA;
                case 'K': case 'F': return MoleculeType::Ion;
                default: return MoleculeType::Ligand;
            }
        // Two bytes are too short for the lipid prefixes, so an unlisted code is a Ligand at once.
        case 2:
            switch (key(code)) {
                case key("DA"): case key("DC"): case key("DG"): case key("DT"): case key("DU"): case key("DI"):
                    return MoleculeType::DNA;
                case key("ZN"): case key("MG"): case key("NA"): case key("CL"): case key("FE"): case key("MN"):
                case key("CO"): case key("NI"): case key("CU"): case key("CA"): case key("BR"): case key("LI"):
                case key("CD"): case key("SR"): case key("BA"): case key("CS"): case key("RB"): case key("PB"):
                case key("HG"): case key("PT"): case key("AU"): case key("AG"):
                    return MoleculeType::Ion;
                default:
                    return MoleculeType::Ligand;
            }
        case 3:
            switch (key(code)) {
                case key("ALA"): case key("ARG"): case key("ASN"): case key("ASP"): case key("CYS"): case key("GLN"):
                case key("GLU"): case key("GLY"): case key("HIS"): case key("ILE"): case key("LEU"): case key("LYS"):
                case key("MET"): case key("PHE"): case key("PRO"): case key("SER"): case key("THR"): case key("TRP"):
                // MSE, SEC and PYL, the selenium amino acids and pyrrolysine, count as protein
                // alongside the twenty standard residues.
                case key("TYR"): case key("VAL"): case key("MSE"): case key("SEC"): case key("PYL"):
                    return MoleculeType::Protein;
                case key("HOH"): case key("WAT"): case key("H2O"): case key("DOD"): case key("SOL"): case key("TIP"):
                case key("TP3"): case key("T3P"): case key("SPC"): case key("TP4"): case key("T4P"): case key("TP5"):
                    return MoleculeType::Water;
                case key("THY"):
                    return MoleculeType::DNA;
                case key("ADE"): case key("CYT"): case key("GUA"): case key("URA"): case key("RAD"): case key("RCY"):
                case key("RGU"):
                    return MoleculeType::RNA;
                case key("HEM"): case key("HEC"): case key("HEA"): case key("HEB"): case key("CLA"): case key("CHL"):
                case key("PHO"): case key("BCR"): case key("BCB"): case key("PL9"): case key("PLQ"): case key("UQ1"):
                case key("UQ2"): case key("MQ7"): case key("NAD"): case key("NAP"): case key("NAI"): case key("NDP"):
                case key("FAD"): case key("FMN"): case key("ATP"): case key("ADP"): case key("AMP"): case key("ANP"):
                case key("GTP"): case key("GDP"): case key("GMP"): case key("GNP"): case key("SAM"): case key("SAH"):
                case key("COA"): case key("ACO"): case key("PLP"): case key("PMP"): case key("TPP"): case key("TDP"):
                case key("BTN"): case key("BIO"): case key("H4B"): case key("BH4"): case key("SF4"): case key("FES"):
                case key("F3S"):
                    return MoleculeType::Cofactor;
                case key("GOL"): case key("EDO"): case key("PEG"): case key("1PE"): case key("P6G"): case key("PG4"):
                case key("PGE"): case key("SO4"): case key("SUL"): case key("PO4"): case key("ACT"): case key("ACE"):
                case key("CIT"): case key("FMT"): case key("TRS"): case key("MES"): case key("EPE"): case key("IMD"):
                case key("MPD"): case key("DMS"): case key("BME"): case key("IPA"): case key("EOH"):
                    return MoleculeType::Solvent;
                default:
                    // Only codes missing from all the lists above get here, for example "OLE",
                    // which becomes Lipid.
                    return lipid_or_ligand(code);
            }
        case 4:
            switch (key(code)) {
                case key("TIP3"): case key("TIP4"): case key("TIP5"): return MoleculeType::Water;
                // The prefix decides, so "POPC" is read as "POP" and becomes Lipid. "CHL1" becomes
                // Lipid too, although plain "CHL" is a Cofactor, because the cofactor list is
                // searched for three-byte codes only.
                default: return lipid_or_ligand(code.substr(0, 3));
            }
        default:
            // Longer codes are cut to three bytes, which also keeps them within what key can hold.
            // The other length that arrives here is zero, the empty code.
            return code.size() > 4 ? lipid_or_ligand(code.substr(0, 3)) : MoleculeType::Ligand;
    }
}

// Only a Cofactor with a three-byte code is looked up; the rest show their code, so an ion "ZN"
// stays "ZN". Several codes may share one name, as NAD, NAP, NAI and NDP do, so the result cannot
// serve as a key back to the code.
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
    // Also reached by cofactors that the table leaves out, such as ATP or FAD, which are shown by
    // their code.
    return std::string(code);
}

}  // namespace tavik::entity::molecule
