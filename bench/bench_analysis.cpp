// Analyses and snapshot bytes on one structure file (.pdb or .cif, read at
// Heavy like the Python constructors): surface area (probe 1.4, 960 points),
// secondary-structure recomputation, snapshot encode and decode. Median of N
// runs per line; the same figures bench/compare.py gets through Python.
// Run: build/bench_analysis FILE [repeats]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "adapters/cif/read.hpp"
#include "adapters/pdb/parse.hpp"
#include "analysis/sasa.hpp"
#include "analysis/secondary_structure.hpp"
#include "assembly.hpp"
#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"

using namespace tavik;
using Clock = std::chrono::steady_clock;

namespace {
// Times one step after another on a shared Assembly and prints the middle duration of each step's
// runs. main reads the whole file into memory, lets the file ending choose the reader, and moves
// the entities into the Assembly before any of these clocks start. The encode step leaves its
// bytes in a buffer that the decode step reads, so encode has to run first.
template <class F>
double median_ms(int repeats, F&& f) {
    std::vector<double> t;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = Clock::now();
        f();
        t.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    // With 5 runs this is t[2]; with 4 runs it is also t[2], the upper of the two middle times. An
    // empty t has no element to return, so repeats must be at least 1.
    return t[t.size() / 2];
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [repeats]\n", argv[0]);
        return 2;
    }
    // atoi gives 0 for text that is not a number; the clamp turns that into one run.
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    const std::string path = argv[1];
    // The length test keeps size() - 4 from wrapping on short paths. The match is case-sensitive,
    // and any other ending goes to the PDB reader.
    const bool cif = path.size() > 4 && path.substr(path.size() - 4) == ".cif";
    auto read = cif ? adapters::cif::read::read_mmcif(text, Completion::Heavy)
                    : adapters::pdb::parse::parse_pdb_to_entities(text, Completion::Heavy);
    if (!read) {
        std::fprintf(stderr, "read failed: %s\n", read.error().display().c_str());
        return 1;
    }
    Assembly assembly(std::move(*read));
    std::printf("%s: %zu entities, median of %d\n", argv[1], assembly.size(), repeats);

    float area = 0;
    const double sasa = median_ms(repeats, [&] { area = analysis::sasa::assembly_sasa(assembly, 960, 1.4f).value_or(-1.0f); });
    std::printf("  sasa          %9.3f ms  (%.1f A^2)\n", sasa, double(area));
    std::printf("  recompute_ss  %9.3f ms\n", median_ms(repeats, [&] { (void)analysis::recompute_ss(assembly); }));
    std::vector<std::uint8_t> bytes;
    const double enc = median_ms(repeats, [&] { bytes = ops::wire::serialize::serialize_assembly(assembly); });
    // Bytes per millisecond divided by 1e3 is MB/s: 2,000,000 bytes in 4 ms give 500,000, printed
    // as 500.0.
    std::printf("  encode        %9.3f ms  %7.1f MB/s  %zu bytes\n", enc, double(bytes.size()) / enc / 1e3, bytes.size());
    const double dec = median_ms(repeats, [&] {
        // Stopping here keeps a failed decode from being counted as a quick one.
        if (!ops::wire::deserialize::deserialize_assembly(bytes)) std::abort();
    });
    std::printf("  decode        %9.3f ms  %7.1f MB/s\n", dec, double(bytes.size()) / dec / 1e3);
    return 0;
}
