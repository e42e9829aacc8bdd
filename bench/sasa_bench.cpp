// Times the surface area and the covalent bond inference on synthetic atom
// clouds at protein packing density (about one heavy atom per 11 cubic Angstrom).
// Build from the repository root after building the core library:
//   g++ -std=c++23 -O2 -ffp-contract=off -Isrc bench/sasa_bench.cpp build/libtavik_core.a -o build/sasa_bench
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

#include "analysis/bonds/covalent.hpp"
#include "analysis/sasa.hpp"

int main() {
    using clock = std::chrono::steady_clock;
    for (std::size_t n : {1000u, 10000u, 100000u}) {
        std::mt19937 rng(1);
        const float side = std::cbrt(11.0f * float(n));
        std::uniform_real_distribution<float> u(0.0f, side);
        std::vector<tavik::Vec3> pos(n);
        std::vector<float> radii(n, 1.70f + 1.4f);
        std::vector<tavik::Atom> atoms(n);
        for (std::size_t i = 0; i < n; ++i) {
            pos[i] = {u(rng), u(rng), u(rng)};
            atoms[i].position = pos[i];
            atoms[i].element = tavik::Element::C;
        }
        auto t0 = clock::now();
        const float area = tavik::analysis::sasa::atoms_sasa(pos, radii, 960).value_or(-1.0f);
        auto t1 = clock::now();
        const auto bonds = tavik::analysis::bonds::infer_bonds(atoms, 0.4f);
        auto t2 = clock::now();
        std::printf("%7zu atoms: sasa %8.1f ms (%.0f A^2), infer_bonds %7.1f ms (%zu bonds)\n", n,
                    std::chrono::duration<double, std::milli>(t1 - t0).count(), double(area),
                    std::chrono::duration<double, std::milli>(t2 - t1).count(), bonds.size());
    }
}
