// Entity builder throughput: one million synthetic rows (protein chains of
// eight-atom residues, each chain followed by its waters) pushed in file order,
// then finished. Prints rows per second for intake alone and with finish.
// Build after the library:
//   g++ -std=c++23 -O2 -ffp-contract=off -Isrc bench/bench_builder.cpp build/libtavik_core.a -lz -o build/bench_builder
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "entity/molecule/builder/builder.hpp"

using namespace tavik;
using namespace tavik::entity::molecule::builder;

namespace {

// Measures how fast an EntityBuilder takes in atom rows and turns them into entities. The rows are
// made once, outside the timed region, and main replays the same vector into a new builder in each
// of five rounds. Each round reads the clock after the last push and again after finish, both
// against one start time, and the lowest value of each is divided into the row count.
constexpr std::size_t kRows = 1'000'000;
constexpr int kResiduesPerChain = 400;
constexpr int kWatersPerChain = 200;

// A full chain gives 400 * 8 + 200 = 3,400 rows, so 294 chains make 999,600 and the next one stops
// after 50 residues. Each loop tests kRows itself, which is why the total is exact even when the
// limit falls inside a chain.
std::vector<AtomRow> make_rows() {
    static const char* const names[] = {"N", "CA", "C", "O", "CB", "CG", "CD", "CE"};
    static const Element elements[] = {Element::N, Element::C, Element::C, Element::O,
                                       Element::C, Element::C, Element::C, Element::C};
    std::vector<AtomRow> rows;
    rows.reserve(kRows);
    for (int chain = 0; rows.size() < kRows; ++chain) {
        const std::string id = "C" + std::to_string(chain);
        for (int r = 1; r <= kResiduesPerChain && rows.size() < kRows; ++r) {
            for (int a = 0; a < 8 && rows.size() < kRows; ++a) {
                AtomRow row;
                row.chain_id = id;
                row.entity_key = "1";
                row.res_name = ResName::pad("LYS");
                row.seq = r;
                row.auth_seq = r;
                row.name = AtomName::pad(names[a]);
                row.x = 3.8f * float(r) + 0.5f * float(a);
                row.y = float(chain);
                row.z = 0.25f * float(a);
                row.element = elements[a];
                rows.push_back(std::move(row));
            }
        }
        for (int w = 0; w < kWatersPerChain && rows.size() < kRows; ++w) {
            AtomRow row;
            row.chain_id = id;
            row.entity_key = "2";
            row.res_name = ResName::pad("HOH");
            // Waters share the chain id of their protein; numbering from 1000 keeps them clear of
            // residues 1 to 400.
            row.seq = 1000 + w;
            row.name = AtomName::pad("O");
            row.x = float(w);
            row.y = float(chain) + 50.0f;
            row.element = Element::O;
            rows.push_back(std::move(row));
        }
    }
    return rows;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
    const std::vector<AtomRow> rows = make_rows();
    double best_intake = 1e30, best_total = 1e30;
    std::size_t entities = 0;
    for (int round = 0; round < 5; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        // finish is called on an rvalue and uses the builder up, so a round cannot reuse the
        // previous one.
        EntityBuilder builder(Completion::Raw);
        for (const AtomRow& row : rows)
            if (!builder.push_atom(row)) return 1;
        const double intake = seconds_since(t0);
        const auto out = std::move(builder).finish();
        // Counted from the same t0, so this includes the intake. The two best figures may come
        // from different rounds.
        const double total = seconds_since(t0);
        entities = out.size();
        best_intake = std::min(best_intake, intake);
        best_total = std::min(best_total, total);
    }
    std::printf("rows: %zu  entities: %zu\n", rows.size(), entities);
    std::printf("intake:          %.3f s  %.0f rows/s\n", best_intake, double(rows.size()) / best_intake);
    std::printf("intake + finish: %.3f s  %.0f rows/s\n", best_total, double(rows.size()) / best_total);
    return 0;
}
