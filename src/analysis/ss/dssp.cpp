#include "analysis/ss/dssp.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "util/poll.hpp"

namespace tavik::analysis::ss::dssp {

namespace {
// HB(d, a) lookups: the bond list is sorted by donor, then acceptor, so
// each donor's bonds form one run that can be binary-searched.
class BondIndex {
public:
    BondIndex(std::span<const bonds::hydrogen::HBond> bonds, std::size_t n) : bonds_(bonds), first_(n + 1, 0) {
        for (const auto& b : bonds)
            if (b.donor < n) ++first_[b.donor + 1];
        for (std::size_t d = 0; d < n; ++d) first_[d + 1] += first_[d];
    }
    bool hb(std::size_t donor, std::size_t acceptor) const {
        if (donor + 1 >= first_.size()) return false;
        auto lo = bonds_.begin() + std::ptrdiff_t(first_[donor]);
        auto hi = bonds_.begin() + std::ptrdiff_t(first_[donor + 1]);
        auto it = std::lower_bound(lo, hi, acceptor, [](const auto& b, std::size_t a) { return b.acceptor < a; });
        return it != hi && it->acceptor == acceptor;
    }

private:
    std::span<const bonds::hydrogen::HBond> bonds_;
    std::vector<std::size_t> first_;
};
}  // namespace

std::vector<SSType> classify(std::span<const bonds::hydrogen::HBond> bonds, std::size_t n) {
    if (n == 0) return {};
    std::vector<SSType> out(n, SSType::Coil);
    if (n == 1) return out;
    const BondIndex idx(bonds, n);
    auto HB = [&](std::size_t d, std::size_t a) { return idx.hb(d, a); };

    for (std::size_t s : {std::size_t(4), std::size_t(3), std::size_t(5)}) {
        if (s >= n) continue;
        const std::size_t turns = n - s;
        std::size_t k = 0;
        while (k < turns) {
            util::poll(16);
            if (!HB(k + s, k)) { ++k; continue; }
            std::size_t b = k;
            while (b + 1 < turns && HB(b + 1 + s, b + 1)) ++b;
            if (b >= k + 1) {
                const std::size_t stop = std::min(n, b + s);
                for (std::size_t e = k + 1; e < stop; ++e)
                    if (out[e] == SSType::Coil) out[e] = SSType::Helix;
            }
            k = b + 1;
        }
    }

    // Each bridge test starts with one bond whose ends fix (i, j): (j, i-1),
    // (i, j-1), (j, i) or (j+1, i-1). So only the pairs some bond names can
    // be bridges; they are tested in (i, j) order, as a walk over all pairs
    // would test them, and give the same list.
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    auto candidate = [&](std::size_t i, std::size_t j) {
        if (i < n && j < n && j >= i + 3) pairs.emplace_back(i, j);
    };
    for (const auto& b : bonds) {
        if (b.donor >= n || b.acceptor >= n) continue;  // HB never sees such a bond
        const std::size_t d = b.donor, a = b.acceptor;
        candidate(a + 1, d);
        candidate(d, a + 1);
        candidate(a, d);
        if (d >= 1) candidate(a + 1, d - 1);
    }
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
    std::vector<Bridge> bridges;
    for (const auto& [i, j] : pairs) {
        util::poll(64);
        const bool par = (i >= 1 && i + 1 < n && HB(j, i - 1) && HB(i + 1, j)) ||
                         (j + 1 < n && HB(i, j - 1) && HB(j + 1, i));
        const bool anti = (HB(j, i) && HB(i, j)) ||
                          (i >= 1 && i + 1 < n && j + 1 < n && HB(j + 1, i - 1) && HB(i + 1, j - 1));
        if (par) bridges.push_back({i, j, Bridge::Kind::Parallel});
        if (anti) bridges.push_back({i, j, Bridge::Kind::Antiparallel});
    }

    std::vector<bool> strand(n, false);
    for (const Bridge& b : bridges) strand[b.i] = strand[b.j] = true;

    // Bridges are appended by i, then j, parallel before antiparallel, so
    // each i's bridges form one block sorted by (j, kind); each key occurs
    // once, so a binary search finds the bridge a search from the start of
    // the list would.
    std::vector<std::size_t> row_start(n + 1, 0);
    for (const Bridge& b : bridges) ++row_start[b.i + 1];
    for (std::size_t i = 0; i < n; ++i) row_start[i + 1] += row_start[i];
    auto find = [&](std::size_t i, std::size_t j, Bridge::Kind k) -> std::optional<std::size_t> {
        if (i >= n) return std::nullopt;
        const auto lo = bridges.begin() + std::ptrdiff_t(row_start[i]);
        const auto hi = bridges.begin() + std::ptrdiff_t(row_start[i + 1]);
        auto before = [](const Bridge& b, std::pair<std::size_t, Bridge::Kind> key) {
            return std::pair(b.j, b.kind) < key;
        };
        auto it = std::lower_bound(lo, hi, std::pair(j, k), before);
        if (it == hi || it->j != j || it->kind != k) return std::nullopt;
        return std::size_t(it - bridges.begin());
    };
    std::vector<bool> used(bridges.size(), false);
    for (std::size_t q = 0; q < bridges.size(); ++q) {
        util::poll(16);
        if (used[q]) continue;
        used[q] = true;
        const Bridge::Kind kind = bridges[q].kind;
        std::size_t lo_i = bridges[q].i, hi_i = lo_i, lo_j = bridges[q].j, hi_j = lo_j, count = 1;
        std::size_t ci = bridges[q].i, cj = bridges[q].j;
        while (true) {
            std::size_t ni, nj;
            if (kind == Bridge::Kind::Parallel) {
                ni = ci + 1;
                nj = cj + 1;
            } else {
                if (cj == 0) break;
                ni = ci + 1;
                nj = cj - 1;
            }
            auto at = find(ni, nj, kind);
            if (!at || used[*at]) break;
            used[*at] = true;
            ci = ni;
            cj = nj;
            ++count;
            lo_i = std::min(lo_i, ci);
            hi_i = std::max(hi_i, ci);
            lo_j = std::min(lo_j, cj);
            hi_j = std::max(hi_j, cj);
        }
        if (count >= 2) {
            for (std::size_t e = lo_i; e <= hi_i; ++e) strand[e] = true;
            for (std::size_t e = lo_j; e <= hi_j; ++e) strand[e] = true;
        }
    }

    for (std::size_t e = 0; e < n; ++e)
        if (strand[e] && out[e] != SSType::Helix) out[e] = SSType::Strand;
    return out;
}

}  // namespace tavik::analysis::ss::dssp
