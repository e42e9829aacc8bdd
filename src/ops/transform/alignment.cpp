// Kabsch fit: the eigenvectors of H^T H by Jacobi rotations (each on the
// largest off-diagonal element, the earlier pair on ties), left vectors from
// H e / sigma. The third left vector is always u0 x u1: for planar points
// its singular value is float noise well above any threshold, and H e2 /
// sigma2 would be noise too. A vanishing u1 (collinear points) is rebuilt
// from an axis, a vanishing u0 (coincident points) gives the identity, so R
// is always a proper rotation. Every sum starts from -0.0 and runs in list order.
#include "ops/transform/alignment.hpp"

#include <cmath>
#include <numbers>
#include <vector>

#include "util/poll.hpp"

namespace tavik::ops::transform {

namespace {

using Mat3 = std::array<std::array<float, 3>, 3>;

constexpr float kTiny = 1e-10f;
constexpr int kMaxSweeps = 50;

Vec3 centroid(std::span<const Vec3> points) {
    Vec3 sum{-0.0f, -0.0f, -0.0f};
    for (const Vec3& p : points) sum += p;
    return sum / static_cast<float>(points.size());
}

// Eigen-decomposition of the symmetric `a` in place; the eigenvectors end up
// in the columns of the returned matrix.
Mat3 jacobi_eigen(Mat3& a) {
    Mat3 v{};
    for (int k = 0; k < 3; ++k) v[k][k] = 1.0f;
    static constexpr int kPairs[3][3] = {{0, 1, 2}, {0, 2, 1}, {1, 2, 0}};  // p, q, third index
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        int best = 0;
        float best_mag = std::fabs(a[0][1]);
        for (int k = 1; k < 3; ++k) {
            float mag = std::fabs(a[kPairs[k][0]][kPairs[k][1]]);
            if (mag > best_mag) {
                best = k;
                best_mag = mag;
            }
        }
        if (best_mag < kTiny) break;
        const int p = kPairs[best][0], q = kPairs[best][1], r = kPairs[best][2];
        const float app = a[p][p], aqq = a[q][q], apq = a[p][q], arp = a[r][p], arq = a[r][q];
        float theta;
        if (std::fabs(aqq - app) < kTiny)
            theta = std::numbers::pi_v<float> / 4.0f;
        else
            theta = 0.5f * std::atan(2.0f * apq / (aqq - app));
        const float c = std::cos(theta), s = std::sin(theta);
        a[p][p] = c * c * app - 2.0f * s * c * apq + s * s * aqq;
        a[q][q] = s * s * app + 2.0f * s * c * apq + c * c * aqq;
        a[p][q] = a[q][p] = 0.0f;
        a[r][p] = a[p][r] = c * arp - s * arq;
        a[r][q] = a[q][r] = s * arp + c * arq;
        for (int k = 0; k < 3; ++k) {
            const float vkp = v[k][p], vkq = v[k][q];
            v[k][p] = c * vkp - s * vkq;
            v[k][q] = s * vkp + c * vkq;
        }
    }
    return v;
}

Vec3 column(const Mat3& m, int j) { return {m[0][j], m[1][j], m[2][j]}; }

Mat3 outer_sum(const Vec3 (&e)[3], const Vec3 (&u)[3], float sign2) {
    Mat3 r{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            float sum = -0.0f;
            sum += e[0][a] * u[0][b];
            sum += e[1][a] * u[1][b];
            if (sign2 < 0.0f)
                sum -= e[2][a] * u[2][b];
            else
                sum += e[2][a] * u[2][b];
            r[a][b] = sum;
        }
    return r;
}

// u2 from u0 and u1, u1 first from an axis when it vanished: right-handed, orthonormal.
void complete_basis(Vec3 (&u)[3], bool u1_missing) {
    if (u1_missing) {
        int j = 0;
        for (int k = 1; k < 3; ++k)
            if (std::fabs(u[0][k]) < std::fabs(u[0][j])) j = k;
        Vec3 axis{};
        axis[j] = 1.0f;
        Vec3 w = cross(u[0], axis);
        u[1] = w / length(w);
    }
    u[2] = cross(u[0], u[1]);
}

}  // namespace

std::optional<Alignment> kabsch_alignment(std::span<const Vec3> first, std::span<const Vec3> second) {
    if (first.size() != second.size() || first.size() < 3) return std::nullopt;
    const std::size_t n = first.size();
    const Vec3 c1 = centroid(first);
    const Vec3 c2 = centroid(second);
    std::vector<Vec3> f(n), s(n);
    for (std::size_t i = 0; i < n; ++i) {
        f[i] = first[i] - c1;
        s[i] = second[i] - c2;
    }

    Mat3 h{};
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 3; ++b) {
            float sum = -0.0f;
            for (std::size_t i = 0; i < n; ++i) sum += s[i][a] * f[i][b];
            h[a][b] = sum;
            util::poll(4 * n);
        }
    Mat3 ata{};
    for (int b = 0; b < 3; ++b)
        for (int c = 0; c < 3; ++c) {
            float sum = -0.0f;
            for (int a = 0; a < 3; ++a) sum += h[a][b] * h[a][c];
            ata[b][c] = sum;
        }

    const Mat3 v = jacobi_eigen(ata);

    // Largest eigenvalue first; an element moves left only past a strictly
    // smaller one, so equal (and NaN) eigenvalues keep index order.
    int order[3] = {0, 1, 2};
    for (int i = 1; i < 3; ++i)
        for (int j = i; j > 0 && ata[order[j]][order[j]] > ata[order[j - 1]][order[j - 1]]; --j)
            std::swap(order[j], order[j - 1]);

    Vec3 e[3], u[3];
    bool missing[2];
    for (int k = 0; k < 3; ++k) e[k] = column(v, order[k]);
    for (int k = 0; k < 2; ++k) {
        const float l = ata[order[k]][order[k]];
        const float sigma = std::sqrt(l > 0.0f ? l : 0.0f);
        missing[k] = !(sigma > kTiny);
        if (!missing[k]) {
            Vec3 he;
            for (int a = 0; a < 3; ++a) {
                float sum = -0.0f;
                for (int b = 0; b < 3; ++b) sum += h[a][b] * e[k][b];
                he[a] = sum;
            }
            u[k] = he / sigma;
        }
    }

    // Gram-Schmidt in order; a vector not longer than kTiny stays unscaled.
    auto normalise = [&](int k) {
        const float len = length(u[k]);
        if (len > kTiny)
            u[k] = u[k] / len;
        else
            missing[k] = true;
    };
    normalise(0);
    u[1] = u[1] - dot(u[1], u[0]) * u[0];
    normalise(1);

    Alignment result;
    if (missing[0]) {
        for (int k = 0; k < 3; ++k) result.rotation.m[k][k] = 1.0f;
    } else {
        complete_basis(u, missing[1]);
        Mat3 r = outer_sum(e, u, 1.0f);
        const float det = dot(column(r, 2), cross(column(r, 0), column(r, 1)));
        if (det < 0.0f) r = outer_sum(e, u, -1.0f);
        result.rotation.m = r;
    }
    result.translation = c1 - result.rotation.apply(c2);
    return result;
}

std::optional<float> rmsd(std::span<const Vec3> a, std::span<const Vec3> b) {
    const auto fit = kabsch_alignment(b, a);
    if (!fit) return std::nullopt;
    float sum = -0.0f;
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) sum += distance_sq(fit->apply(a[i]), b[i]);
    return std::sqrt(sum / static_cast<float>(a.size()));
}

}  // namespace tavik::ops::transform
