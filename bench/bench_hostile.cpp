// Forged inputs that a quadratic step would turn into a hang: one ALA residue
// of many distinct atom names, one small molecule of coincident atoms, and an
// assembly of many single-residue ligands. Prints seconds per size; each
// line should grow about linearly with the size.
#include <chrono>
#include <cstdio>
#include <vector>

#include "analysis/bonds/covalent.hpp"
#include "assembly.hpp"
#include "entity/molecule/protein.hpp"

using namespace tavik;
using namespace tavik::entity::molecule;

namespace {
double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}
}  // namespace

int main() {
    for (int n : {25'000, 100'000, 400'000}) {
        std::vector<Atom> atoms;
        for (const char* name : {"N", "CA", "C", "O"}) {
            Atom a;
            a.name = AtomName::pad(name);
            a.position = {float(atoms.size()), 0, 0};
            atoms.push_back(a);
        }
        for (int i = 0; i < n; ++i) {
            Atom a;
            const char name[4] = {'X', char(33 + i % 90), char(33 + i / 90 % 90), char(33 + i / 8100 % 90)};
            a.name = AtomName::raw(name);
            a.element = Element::C;
            a.position = {float(i), 1, 0};
            atoms.push_back(a);
        }
        Residue r;
        r.name = ResName::pad("ALA");
        r.atom_range = {0, std::uint32_t(atoms.size())};
        auto t0 = std::chrono::steady_clock::now();
        ProteinEntity p = build_protein(0, std::move(atoms), {r}, "A", Completion::Raw);
        std::printf("one residue of %d names: %.3f s (%zu bonds)\n", n, seconds_since(t0), p.bonds.size());

        std::vector<Atom> pile(static_cast<std::size_t>(n));
        for (Atom& a : pile) a.element = Element::C;
        t0 = std::chrono::steady_clock::now();
        auto bonds = analysis::bonds::infer_bonds(pile, 0.4f);
        std::printf("%d coincident atoms: %.3f s (%zu bonds)\n", n, seconds_since(t0), bonds.size());

        std::vector<MoleculeEntity> ligands;
        for (int i = 0; i < n; ++i) {
            SmallMoleculeEntity s;
            s.id = EntityId(i);
            ligands.emplace_back(std::move(s));
        }
        Assembly assembly(std::move(ligands));
        t0 = std::chrono::steady_clock::now();
        auto texts = assembly.secondary_structure();
        std::printf("secondary_structure of %d entities: %.3f s\n", n, seconds_since(t0));
    }
}
