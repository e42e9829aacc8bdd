// Times secondary-structure recomputation and the surface area (probe 1.4,
// 960 points, and 100 points) on one PDB file read at completion level Heavy.
// Prints figures only.
//   cmake -S . -B build/bench -DTAVIK_BUILD_BENCH=ON -DTAVIK_BUILD_TESTS=OFF -DTAVIK_BUILD_MODULE=OFF
//   cmake --build build/bench -j2 && build/bench/bench_analysis ../shared/data/structures/1hv4.pdb [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "adapters/pdb/parse.hpp"
#include "analysis/sasa.hpp"
#include "analysis/secondary_structure.hpp"
#include "assembly.hpp"

using Clock = std::chrono::steady_clock;

template <class F>
double best_ms(int repeats, F&& f) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.pdb [repeats]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    auto entities = tavik::adapters::pdb::parse::parse_pdb_to_entities(ss.str(), tavik::Completion::Heavy);
    if (!entities) {
        std::fprintf(stderr, "read failed: %s\n", entities.error().display().c_str());
        return 1;
    }
    tavik::Assembly assembly(std::move(*entities));
    std::size_t residues = 0, protein_atoms = 0;
    for (const auto& e : assembly.entities()) {
        if (e->molecule_type() != tavik::MoleculeType::Protein) continue;
        protein_atoms += e->atoms().size();
        if (const auto* r = e->residues()) residues += r->size();
    }
    std::printf("%s: %zu protein residues, %zu protein atoms, best of %d\n", argv[1], residues, protein_atoms,
                repeats);

    std::size_t helix = 0, strand = 0;
    const double ss_ms = best_ms(repeats, [&] { tavik::analysis::recompute_ss(assembly); });
    for (const std::string& s : assembly.secondary_structure()) {
        helix += std::size_t(std::count(s.begin(), s.end(), 'H'));
        strand += std::size_t(std::count(s.begin(), s.end(), 'E'));
    }
    std::printf("  recompute_ss      %9.2f ms  (%zu H, %zu E)\n", ss_ms, helix, strand);

    for (std::uint64_t points : {std::uint64_t(960), std::uint64_t(100)}) {
        float area = 0.0f;
        const double ms = best_ms(repeats, [&] { area = tavik::analysis::sasa::assembly_sasa(assembly, points, 1.4f); });
        std::printf("  sasa %4llu points %9.2f ms  (%.1f A^2)\n", static_cast<unsigned long long>(points), ms,
                    double(area));
    }
}
