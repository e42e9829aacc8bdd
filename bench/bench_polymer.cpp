// Protein construction throughput: a 10,000-residue chain of ALA residues
// missing their CB and OXT, built at Raw, Heavy and AllAtom (completion,
// canonical order, breaks and bonds). Prints residues per second.
#include <chrono>
#include <cstdio>
#include <vector>

#include "entity/molecule/protein.hpp"

using namespace tavik;
using namespace tavik::entity::molecule;

// Builds one long chain from four backbone atoms per residue, then hands the same atoms and
// residues to build_protein once per completion level and times each call. The input is made
// before the clock starts, and the atom and bond counts of the result are printed beside the time.
int main() {
    constexpr int kResidues = 10'000;
    std::vector<Atom> atoms;
    std::vector<Residue> residues;
    const char* names[] = {"N", "CA", "C", "O"};
    const Vec3 offs[] = {{-0.966f, 0.493f, 1.5f}, {0.257f, 0.418f, 0.692f}, {-0.094f, 0.017f, -0.716f},
                         {-1.056f, -0.651f, -0.992f}};
    for (int r = 0; r < kResidues; ++r) {
        Residue res;
        res.name = ResName::pad("ALA");
        res.label_seq = r + 1;
        // The range is half-open and taken before the residue's atoms are pushed: residue 0 gets 0
        // to 4, residue 2 gets 8 to 12.
        res.atom_range = {std::uint32_t(atoms.size()), std::uint32_t(atoms.size() + 4)};
        residues.push_back(res);
        for (int k = 0; k < 4; ++k) {
            Atom a;
            a.name = AtomName::pad(names[k]);
            a.element = Element::from_atom_name(names[k]);
            // Each residue repeats the same shape 3.8 further along x, so residue 2 is shifted by
            // 7.6.
            a.position = offs[k] + Vec3{3.8f * float(r), 0, 0};
            atoms.push_back(a);
        }
    }
    for (Completion level : {Completion::Raw, Completion::Heavy, Completion::AllAtom}) {
        auto t0 = std::chrono::steady_clock::now();
        // Both vectors are passed without a move because the next level needs them again.
        ProteinEntity p = build_protein(0, atoms, residues, "A", level);
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("level %d: %zu atoms, %zu bonds, %.3f s, %.0f residues/s\n", int(level), p.atoms.size(),
                    p.bonds.size(), s, kResidues / s);
    }
}
