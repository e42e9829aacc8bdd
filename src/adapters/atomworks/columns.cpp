/*
 * Copies a row range of the atom table into one plain vector per column, and translates molecule
 * types between the table's byte, a word and a numeric chain type. The range is checked before any
 * row is read. The per-atom columns share one template that calls a small function for each row,
 * while the flat coordinates have their own loop because an atom yields three values. Type columns
 * go through two lookup tables indexed by the stored byte.
 */
#include "adapters/atomworks/columns.hpp"

#include <array>

#include "util/poll.hpp"

namespace tavik::adapters::atomworks {

namespace {
// Indexed by the type byte, in the same order as kChainTypes, so both must change together. Words
// repeat: bytes 3, 6 and 7 all give "ligand", so a word does not always lead back to its byte.
constexpr std::array<std::string_view, 9> kWords = {"protein", "dna",    "rna",    "ligand", "ion",
                                                    "water",   "ligand", "ligand", "water"};
// Byte 1 is "dna" above and 3 here. Ligand and ion share code 8, which reads back as Ligand.
constexpr std::array<std::int32_t, 9> kChainTypes = {6, 3, 7, 8, 8, 9, 8, 8, 9};
constexpr std::uint8_t kLigand = 3;

// An empty range passes, even one at the very end of the table.
void check_range(const AtomTable& t, std::size_t start, std::size_t end) {
    TAVIK_REQUIRE(start <= end && end <= t.size(), "column view range out of range");
}

// The function f receives the row's index in the table, not its offset in the result.
template <class T, class F>
std::vector<T> view(const AtomTable& t, std::size_t start, std::size_t end, F f) {
    check_range(t, start, end);
    std::vector<T> out;
    out.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) {
        util::poll(4);
        out.push_back(f(i));
    }
    return out;
}
}  // namespace

// Bytes no producer stores read as a ligand.
std::string_view mol_type_word(std::uint8_t m) { return kWords[m < kWords.size() ? m : kLigand]; }
std::int32_t chain_type_code(std::uint8_t m) { return kChainTypes[m < kChainTypes.size() ? m : kLigand]; }

MoleculeType mol_type_str_to_molecule_type(std::string_view text) {
    // Only ASCII letters can lower-case into these ASCII words.
    std::string low(text);
    for (char& c : low)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
    if (low == "protein" || low == "polypeptide_l" || low == "polypeptide_d") return MoleculeType::Protein;
    if (low == "dna") return MoleculeType::DNA;
    if (low == "rna") return MoleculeType::RNA;
    if (low == "ion") return MoleculeType::Ion;
    if (low == "water") return MoleculeType::Water;
    // Unknown words are not an error; they become Ligand.
    return MoleculeType::Ligand;
}

MoleculeType chain_type_code_to_molecule_type(std::int32_t code) {
    // Only the low byte is kept, so 259 reads as 3 (DNA) and -250 as 6 (Protein).
    switch (static_cast<std::uint8_t>(static_cast<std::uint32_t>(code))) {
        // Codes 4 and 5 are accepted here although chain_type_code never returns them.
        case 3: case 4: return MoleculeType::DNA;
        case 5: case 6: return MoleculeType::Protein;
        case 7: return MoleculeType::RNA;
        case 9: return MoleculeType::Water;
        default: return MoleculeType::Ligand;
    }
}

namespace columns {

std::vector<float> coords_flat(const AtomTable& t, std::size_t start, std::size_t end) {
    // This must precede the reserve: the subtraction is unsigned and would wrap if start were past
    // end.
    check_range(t, start, end);
    std::vector<float> out;
    out.reserve(3 * (end - start));
    // Atom i lands at 3 * (i - start): with start 10, atom 12 fills places 6 to 8.
    for (std::size_t i = start; i < end; ++i) {
        out.push_back(t.coords[i].x);
        out.push_back(t.coords[i].y);
        out.push_back(t.coords[i].z);
    }
    return out;
}

std::vector<std::string> elements(const AtomTable& t, std::size_t start, std::size_t end) {
    return view<std::string>(t, start, end, [&](std::size_t i) { return std::string(t.element[i].symbol()); });
}
// An empty chain id comes out as "A", so in this column it cannot be told from a chain really
// named A.
std::vector<std::string> chain_ids(const AtomTable& t, std::size_t start, std::size_t end) {
    return view<std::string>(t, start, end,
                             [&](std::size_t i) { return t.chain_id[i].empty() ? std::string("A") : t.chain_id[i]; });
}
std::vector<std::string> mol_types(const AtomTable& t, std::size_t start, std::size_t end) {
    return view<std::string>(t, start, end, [&](std::size_t i) { return std::string(mol_type_word(t.mol_type[i])); });
}
std::vector<std::int32_t> chain_types(const AtomTable& t, std::size_t start, std::size_t end) {
    return view<std::int32_t>(t, start, end, [&](std::size_t i) { return chain_type_code(t.mol_type[i]); });
}
std::vector<float> occupancies(const AtomTable& t, std::size_t start, std::size_t end) {
    return view<float>(t, start, end, [&](std::size_t i) { return t.occupancy[i]; });
}
std::vector<float> b_factors(const AtomTable& t, std::size_t start, std::size_t end) {
    return view<float>(t, start, end, [&](std::size_t i) { return t.b_factor[i]; });
}
std::vector<std::int32_t> entity_ids(const AtomTable& t, std::size_t start, std::size_t end) {
    return view<std::int32_t>(t, start, end, [&](std::size_t i) { return t.entity_id[i]; });
}
std::vector<std::int32_t> res_ids(const AtomTable& t, std::size_t start, std::size_t end) {
    return view<std::int32_t>(t, start, end, [&](std::size_t i) { return t.res_id[i]; });
}

}  // namespace columns
}  // namespace tavik::adapters::atomworks
