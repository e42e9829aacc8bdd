// Times the PDB reader at completion levels Raw and Heavy on one file, and
// the legacy-limit check plus the writer on what was read. Prints figures
// only. Build after the library (from the repository root):
//   g++ -std=c++23 -O2 -ffp-contract=off -Isrc bench/bench_pdb.cpp build/libtavik_core.a -lz -o build/bench_pdb
//   ./build/bench_pdb ../shared/data/structures/1hv4.pdb [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/pdb/parse.hpp"
#include "adapters/pdb/refuse.hpp"
#include "adapters/pdb/write.hpp"

namespace pdb = tavik::adapters::pdb;
using Clock = std::chrono::steady_clock;

// Runs a callable several times and keeps the shortest time, which main uses for reading,
// validating and writing one file held in memory. The timed reads throw their entities away, so
// main reads once more at Raw and wraps each entity in a shared handle. The validate and write
// steps both work on that one list of handles.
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
    // At least one run is needed: with none, best_ms would return its 1e300 starting value.
    int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot open %s\n", argv[1]);
        return 2;
    }
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    std::printf("%s: %zu bytes, best of %d\n", argv[1], text.size(), repeats);

    for (auto level : {tavik::Completion::Raw, tavik::Completion::Heavy}) {
        std::size_t atoms = 0, entities = 0;
        double ms = best_ms(repeats, [&] {
            auto r = pdb::parse::parse_pdb_to_entities(text, level);
            if (!r) {
                std::printf("  read failed: %s\n", r.error().display().c_str());
                // The lambda's return value is not looked at, so a failed read ends the whole
                // program from here.
                std::exit(1);
            }
            entities = r->size();
            // Reset in each run, otherwise the printed count would be the atoms times the number
            // of runs.
            atoms = 0;
            for (const auto& e : *r) atoms += e.atoms().size();
        });
        std::printf("  read %-5s %9.3f ms  %7.1f MB/s  %zu entities, %zu atoms\n",
                    level == tavik::Completion::Raw ? "Raw" : "Heavy", ms, text.size() / ms / 1e3, entities, atoms);
    }

    // The same text has already been read at Raw in the loop above, where a failure ends the
    // program.
    auto read = pdb::parse::parse_pdb_to_entities(text, tavik::Completion::Raw);
    std::vector<pdb::write::EntityHandle> handles;
    // Each entity is moved out of the read result, so from here on only the handles hold the data.
    for (auto& e : *read) handles.push_back(std::make_shared<const tavik::MoleculeEntity>(std::move(e)));
    // This untimed call supplies the verdict for the printed line; the timed calls discard theirs.
    auto ok = pdb::refuse::validate_writable(handles);
    std::printf("  validate  %9.3f ms  (%s)\n", best_ms(repeats, [&] { (void)pdb::refuse::validate_writable(handles); }),
                ok ? "writable" : ok.error().display().c_str());
    std::size_t bytes = 0;
    double ms = best_ms(repeats, [&] { bytes = pdb::write::write_pdb_document(handles).size(); });
    std::printf("  write     %9.3f ms  %7.1f MB/s  %zu bytes\n", ms, bytes / ms / 1e3, bytes);
    return 0;
}
