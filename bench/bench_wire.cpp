// Snapshot wire throughput on a synthetic ribosome-sized assembly (about
// 165,000 atoms: 40 protein chains, 20 RNA chains, 180 magnesium ions, bulk
// water per chain, a few tagged residues), and on a PDB file given as the
// first argument (read at Heavy). Prints encode and decode MB/s, best of
// several rounds; decode includes the Raw rebuild of every entity.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/pdb/parse.hpp"
#include "assembly.hpp"
#include "entity/molecule/nucleic_acid.hpp"
#include "entity/molecule/protein.hpp"
#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"

using namespace tavik;
using namespace tavik::entity::molecule;

namespace {

// Encodes an assembly to snapshot bytes, decodes them and times both directions, first on
// generated chains, ions and waters and then on a file if one is named. The generators place atoms
// on simple grids and pass through the same entity builders or types that the library uses. run
// does the measuring for both inputs and returns an exit code, so a decode failure on the
// generated assembly ends the program before the file is opened.
constexpr int kProteinChains = 40, kProteinResidues = 400;
constexpr int kRnaChains = 20, kRnaResidues = 100;
constexpr int kIons = 180, kWatersPerChain = 700;
constexpr int kRounds = 7;

// Gives each generated atom the same B factor; fields not set here keep their defaults.
Atom make_atom(const char* name, Element e, Vec3 p) {
    Atom a;
    a.name = AtomName::pad(name);
    a.element = e;
    a.position = p;
    a.b_factor = 20.0f;
    return a;
}

ProteinEntity protein_chain(EntityId id, int chain) {
    static const char* const names[] = {"N", "CA", "C", "O", "CB"};
    static const Element elements[] = {Element::N, Element::C, Element::C, Element::O, Element::C};
    static const Vec3 offs[] = {{-0.966f, 0.493f, 1.5f}, {0.257f, 0.418f, 0.692f}, {-0.094f, 0.017f, -0.716f},
                                {-1.056f, -0.651f, -0.992f}, {1.204f, -0.620f, 1.296f}};
    std::vector<Atom> atoms;
    std::vector<Residue> residues;
    for (int r = 0; r < kProteinResidues; ++r) {
        Residue res;
        res.name = ResName::pad("ALA");
        res.label_seq = r + 1;
        // Half-open range over the five atoms about to be pushed, so it must be computed before
        // the inner loop: residue 3 gets 15 to 20.
        res.atom_range = {std::uint32_t(atoms.size()), std::uint32_t(atoms.size() + 5)};
        // Only the first residue of a chain carries a variant, which makes 40 tagged residues in
        // the whole assembly.
        if (r == 0) res.variants = {chemistry::NTerminus{}};
        residues.push_back(res);
        // Residues step along x and chains along y: residue 10 of chain 2 is shifted by (38, 24,
        // 0).
        for (int k = 0; k < 5; ++k)
            atoms.push_back(make_atom(names[k], elements[k], offs[k] + Vec3{3.8f * float(r), 12.0f * float(chain), 0}));
    }
    return build_protein(id, std::move(atoms), std::move(residues), "P" + std::to_string(chain), Completion::Raw);
}

NAEntity rna_chain(EntityId id, int chain) {
    static const char* const names[] = {"P",   "OP1", "OP2", "O5'", "C5'", "C4'", "O4'", "C3'", "O3'", "C2'",
                                        "O2'", "C1'", "N9",  "C8",  "N7",  "C5",  "C6",  "N6",  "N1",  "C2",
                                        "N3",  "C4"};
    // Derived from the table, 22 at present, so the ranges and the loop follow if a name is added
    // or removed.
    constexpr int kAtoms = sizeof names / sizeof names[0];
    std::vector<Atom> atoms;
    std::vector<Residue> residues;
    for (int r = 0; r < kRnaResidues; ++r) {
        Residue res;
        res.name = ResName::pad("A");
        res.label_seq = r + 1;
        res.atom_range = {std::uint32_t(atoms.size()), std::uint32_t(atoms.size() + kAtoms)};
        residues.push_back(res);
        for (int k = 0; k < kAtoms; ++k) {
            // The first letter is enough because each name in the table belongs to a one-letter
            // element: OP1 gives O, N9 gives N.
            const Element e = Element::from_symbol(std::string_view(names[k], 1));
            // Starting at y = 500 clears the protein chains, whose last offset is 12 * 39 = 468.
            // Atom 7 of residue 3 in chain 1 lands at (19.4, 520, 0.6).
            atoms.push_back(make_atom(names[k], e, {6.0f * float(r) + 0.2f * float(k), 500.0f + 20.0f * float(chain),
                                                    0.3f * float(k % 5)}));
        }
    }
    return build_na(id, MoleculeType::RNA, std::move(atoms), std::move(residues), "R" + std::to_string(chain),
                    Completion::Raw);
}

// One counter runs through all four loops, so ids are unique: proteins 0 to 39, RNA 40 to 59, ions
// 60 to 239, waters 240 to 299. The atoms add up to 80,000 + 44,000 + 180 + 42,000 = 166,180.
std::vector<MoleculeEntity> make_entities() {
    std::vector<MoleculeEntity> out;
    EntityId id = 0;
    for (int c = 0; c < kProteinChains; ++c) out.emplace_back(protein_chain(id++, c));
    for (int c = 0; c < kRnaChains; ++c) out.emplace_back(rna_chain(id++, c));
    for (int k = 0; k < kIons; ++k)
        out.emplace_back(SmallMoleculeEntity::make(id++, MoleculeType::Ion,
                                                   {make_atom("MG", Element::Mg, {float(k), -50.0f, 0})},
                                                   ResName::pad("MG"), "M"));
    // One water entity per polymer chain. Their rows start at y = -100 and go down, clear of the
    // ions at -50.
    for (int c = 0; c < kProteinChains + kRnaChains; ++c) {
        BulkEntity w;
        for (int k = 0; k < kWatersPerChain; ++k)
            w.atoms.push_back(make_atom("O", Element::O, {3.0f * float(k), -100.0f - 3.0f * float(c), 5.0f}));
        w.chain_id = "W" + std::to_string(c);
        // Equal to the atom count because each water is a single oxygen.
        w.molecule_count = kWatersPerChain;
        w.id = id++;
        w.molecule_type = MoleculeType::Water;
        w.residue_name = ResName::pad("HOH");
        out.emplace_back(std::move(w));
    }
    return out;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Returns 0, or 1 when a decode fails, and main passes that on as the exit code.
int run(const char* what, const Assembly& assembly) {
    std::size_t atoms = 0;
    for (const auto& h : assembly.entities()) atoms += h->atoms().size();

    // Each round re-encodes the decoded assembly too, as a check: the bytes
    // must come back equal unless residues share a number.
    double best_encode = 1e30, best_decode = 1e30;
    bool stable = true;
    ops::wire::Bytes bytes;
    for (int round = 0; round < kRounds; ++round) {
        auto t0 = std::chrono::steady_clock::now();
        bytes = ops::wire::serialize::serialize_assembly(assembly);
        best_encode = std::min(best_encode, seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        auto back = ops::wire::deserialize::deserialize_assembly(bytes);
        // The time is taken before the result is looked at, so neither the check nor the
        // re-encoding below counts as decoding.
        best_decode = std::min(best_decode, seconds_since(t0));
        if (!back) {
            std::fprintf(stderr, "%s: decode failed: %s\n", what, back.error().display().c_str());
            return 1;
        }
        // Once one round differs, the && skips the re-encoding in later rounds and the flag stays
        // false.
        stable = stable && ops::wire::serialize::serialize_assembly(*back) == bytes;
    }
    const double mb = double(bytes.size()) / 1e6;
    std::printf("%s: %zu entities, %zu atoms, %.2f MB snapshot%s\n", what, assembly.size(), atoms, mb,
                stable ? "" : " (re-encoding differs: residues share a number)");
    std::printf("  encode: %.4f s, %.0f MB/s\n", best_encode, mb / best_encode);
    std::printf("  decode: %.4f s, %.0f MB/s (Raw rebuild included)\n", best_decode, mb / best_decode);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // A non-zero code leaves here; zero falls through to the optional file.
    if (int rc = run("synthetic", Assembly(make_entities()))) return rc;
    if (argc < 2) return 0;
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto read = adapters::pdb::parse::parse_pdb_to_entities(text.str(), Completion::Heavy);
    // in stays false when the file could not be opened, while read reports text that did not
    // parse.
    if (!in || !read) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    return run(argv[1], Assembly(std::move(*read)));
}
