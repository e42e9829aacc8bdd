// Throughput of the mmCIF readers on one file: the fast reader's row scan
// alone (cells only, no builder), the whole fast reader at Raw and Heavy,
// the document reader at Raw, and the writer. Best of N runs, MB/s per line.
// Build (from the worktree root, after building the core library in build/):
//   g++ -std=c++23 -O2 -ffp-contract=off -fno-fast-math -Isrc bench/bench_cif.cpp build/libtavik_core.a -lz -o build/bench_cif
// Run: build/bench_cif path/to/file.cif [repeats]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "adapters/cif/dom_build.hpp"
#include "adapters/cif/scan.hpp"
#include "adapters/cif/write.hpp"
#include "assembly.hpp"

using namespace tavik;
using Clock = std::chrono::steady_clock;

template <class F>
double best_seconds(int repeats, F&& f) {
    double best = 1e300;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s file.cif [repeats]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const double mb = double(text.size()) / 1e6;
    std::printf("%s: %.2f MB\n", argv[1], mb);

    const std::size_t loop_at = text.find("loop_\n_atom_site.");
    if (loop_at != std::string::npos) {
        std::size_t rows = 0;
        const double s = best_seconds(repeats, [&] {
            adapters::cif::scan::Scanner scanner(std::string_view(text).substr(loop_at));
            scanner.skip_blank();
            scanner.scan_value_borrowed();  // loop_
            const std::size_t n = scanner.scan_loop_tags().size();
            rows = 0;
            while (scanner.read_loop_row(n) == adapters::cif::scan::Scanner::RowRead::Row) ++rows;
        });
        const double loop_mb = double(text.size() - loop_at) / 1e6;
        std::printf("row scan          %8.1f MB/s  %7.1f ms  %zu rows (%.2f MB from the loop on)\n", loop_mb / s,
                    s * 1e3, rows, loop_mb);
    }

    std::size_t atoms = 0;
    for (Completion level : {Completion::Raw, Completion::Heavy}) {
        const double s = best_seconds(repeats, [&] {
            auto out = adapters::cif::scan::parse_mmcif_scan(text, level);
            if (!out.entities()) std::abort();
            atoms = 0;
            for (const auto& e : *out.entities()) atoms += e.atoms().size();
        });
        std::printf("fast reader %-5s %8.1f MB/s  %7.1f ms  %zu atoms\n", level == Completion::Raw ? "Raw" : "Heavy",
                    mb / s, s * 1e3, atoms);
    }
    const double sd = best_seconds(repeats, [&] {
        if (!adapters::cif::dom_build::parse_mmcif_dom_to_entities(text, Completion::Raw)) std::abort();
    });
    std::printf("document    Raw   %8.1f MB/s  %7.1f ms\n", mb / sd, sd * 1e3);

    auto entities = adapters::cif::scan::parse_mmcif_scan(text, Completion::Raw);
    Assembly assembly(std::move(*entities.entities()));
    std::size_t written = 0;
    const double sw = best_seconds(repeats, [&] { written = adapters::cif::write::assembly_to_mmcif(assembly).value().size(); });
    std::printf("writer            %8.1f MB/s  %7.1f ms  (%.2f MB out)\n", double(written) / 1e6 / sw, sw * 1e3,
                double(written) / 1e6);
    return 0;
}
