// Three-float vector for positions. Every operation is plain float arithmetic
// in the written order, so results do not depend on the compiler's choices.
#pragma once
#include <cmath>

namespace tavik {

// The defaults make Vec3{} the origin, and the three-float constructor lets the operators below
// return a braced list.
struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Vec3() = default;
    constexpr Vec3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    // An index other than 0 or 1 reads z, so nothing here rejects a 3 or a -1.
    constexpr float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }

    friend constexpr Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend constexpr Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend constexpr Vec3 operator-(Vec3 a) { return {-a.x, -a.y, -a.z}; }
    friend constexpr Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
    friend constexpr Vec3 operator*(float s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
    friend constexpr Vec3 operator/(Vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
    constexpr Vec3& operator+=(Vec3 b) { x += b.x; y += b.y; z += b.z; return *this; }
    constexpr Vec3& operator-=(Vec3 b) { x -= b.x; y -= b.y; z -= b.z; return *this; }
    // Exact float comparison: 0.0f equals -0.0f, and a vector holding a NaN is not equal to
    // itself.
    friend constexpr bool operator==(Vec3 a, Vec3 b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
};

constexpr float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Right-handed: x cross y is z, and swapping the arguments flips the sign.
constexpr Vec3 cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The squares are summed in float, so components near 2e19 already overflow to infinity.
inline float length(Vec3 a) { return std::sqrt(dot(a, a)); }
// Needs no square root and so stays constexpr. (0,0,0) and (3,4,0) give 25, where distance gives
// 5.
constexpr float distance_sq(Vec3 a, Vec3 b) { Vec3 d = a - b; return dot(d, d); }
inline float distance(Vec3 a, Vec3 b) { return std::sqrt(distance_sq(a, b)); }
inline bool is_finite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

}  // namespace tavik
