// The analyses' fuses. Surface area, secondary structure and disulfides look
// at atom pairs found through a spatial grid; how many pairs that is depends
// on how densely the atoms are packed. Each caps the pairs it looks at (and
// the bonds it keeps) per atom, at many times what the densest real
// structures reach, and refuses beyond that: only physically impossible
// packing (or a huge probe radius) gets there, and such input would
// otherwise cost time and memory growing with the square of its size.
#pragma once
#include <cstdint>
#include <string>

namespace tavik::analysis {

struct PackingError {
    enum class Kind : std::uint8_t { SurfaceArea, SecondaryStructure, Disulfides };
    Kind kind = Kind::SurfaceArea;
    std::string display() const;
};

// A fuse: `free` pairs, plus `per_item` for each of `items`.
struct Fuse {
    std::uint64_t free;
    std::uint64_t per_item;
    std::uint64_t limit(std::uint64_t items) const { return free + per_item * items; }
};

// Grid candidates per protein atom (the densest files: about 470 with
// hydrogens at probe 1.4; a large structure with hydrogens still passes at
// probe 8).
inline constexpr Fuse kSasaCandidates{std::uint64_t(1) << 22, 8192};
// Acceptor candidates per backbone residue (the densest files: under 400)
// and hydrogen bonds per residue (at most 3).
inline constexpr Fuse kHBondCandidates{std::uint64_t(1) << 22, 4096};
inline constexpr Fuse kHBonds{std::uint64_t(1) << 16, 8};
// Pair candidates and bonds per SG atom (about 2 candidates in real structures).
inline constexpr Fuse kDisulfideCandidates{std::uint64_t(1) << 20, 256};
inline constexpr Fuse kDisulfideBonds{std::uint64_t(1) << 16, 8};

}  // namespace tavik::analysis
