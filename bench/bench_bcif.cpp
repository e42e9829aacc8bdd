// BinaryCIF decoding throughput: reads the file named on the command line,
// decodes it to entities (Raw and Heavy) a few times and prints MB/s of
// input together with the phase times of the best run.
// Build after the library:
//   g++ -std=c++23 -O2 -ffp-contract=off -Isrc bench/bench_bcif.cpp build/libtavik_core.a -lz -o build/bench_bcif
//   ./build/bench_bcif tests/data/1crr.bcif [repeats]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "adapters/bcif/decode.hpp"

using namespace tavik;
namespace bcif = tavik::adapters::bcif;

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE.bcif[.gz] [repeats]\n", argv[0]);
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    std::ifstream in(argv[1], std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    const double mb = double(bytes.size()) / 1e6;

    // Phases of one read: inflation, block walk, column decoding.
    {
        double best_walk = 1e9, best_cols = 1e9;
        std::size_t atoms = 0;
        for (int k = 0; k < repeats; ++k) {
            std::string doc = bytes;
            if (bcif::decode::is_gzip(bytes)) doc = bcif::decode::inflate_gzip(bytes).value();
            auto t0 = std::chrono::steady_clock::now();
            bcif::codec::Reader r(doc);
            auto block = bcif::decode::read_block(r);
            if (!block) {
                std::fprintf(stderr, "%s\n", block.error().display().c_str());
                return 1;
            }
            best_walk = std::min(best_walk, seconds_since(t0));
            t0 = std::chrono::steady_clock::now();
            auto cols = bcif::decode::decode_atom_site(*block->find("_atom_site"), r.budget);
            if (!cols) {
                std::fprintf(stderr, "%s\n", cols.error().display().c_str());
                return 1;
            }
            best_cols = std::min(best_cols, seconds_since(t0));
            atoms = std::size_t(cols->row_count);
        }
        std::printf("%s: %.2f MB, %zu atom-site rows\n", argv[1], mb, atoms);
        std::printf("  block walk       %8.3f ms\n", best_walk * 1e3);
        std::printf("  column decoding  %8.3f ms\n", best_cols * 1e3);
    }

    for (Completion level : {Completion::Raw, Completion::Heavy}) {
        double best = 1e9;
        std::size_t entities = 0;
        for (int k = 0; k < repeats; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            auto out = bcif::decode::decode_to_entities(std::string_view(bytes), level);
            best = std::min(best, seconds_since(t0));
            if (!out) {
                std::fprintf(stderr, "%s\n", out.error().display().c_str());
                return 1;
            }
            entities = out->size();
        }
        std::printf("  decode_to_entities %-5s %8.3f ms  %8.1f MB/s  (%zu entities)\n",
                    level == Completion::Raw ? "Raw" : "Heavy", best * 1e3, mb / best, entities);
    }
    return 0;
}
