// Disulfide candidates are the atoms named SG (spaces and NUL bytes trimmed)
// of residues named exactly "CYS". Pairs come from a grid whose edge is the
// longest bond, so each SG sees only its neighbourhood; each SG's partners
// are sorted, so the list equals the all-pairs loop's (a NaN or infinite
// position bonds with nothing either way). A residue range past the atom
// columns is a broken model.
#include "analysis/bonds/disulfide.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "analysis/grid.hpp"
#include "util/fault.hpp"
#include "util/poll.hpp"

namespace tavik::analysis::bonds::disulfide {

namespace {
struct Candidate {
    AtomId atom;
    Vec3 position;
};

bool is_sg(const AtomName& name) {
    std::string_view s = name.view();
    auto blank = [](char c) { return c == ' ' || c == '\0'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s == "SG";
}

[[gnu::cold]] std::unexpected<PackingError> too_dense() {
    return std::unexpected(PackingError{PackingError::Kind::Disulfides});
}
}  // namespace

std::expected<std::vector<CovalentBond>, PackingError> detect_disulfides(
    std::span<const std::shared_ptr<const MoleculeEntity>> entities) {
    static constexpr ResName kCys = ResName::pad("CYS");
    std::vector<Candidate> sg;
    for (const auto& handle : entities) {
        const ProteinEntity* protein = handle->as_protein();
        if (!protein) continue;
        const AtomColumns& atoms = protein->atoms;
        for (const Residue& residue : protein->residues) {
            if (residue.name != kCys) continue;
            const AtomRange range = residue.atom_range;
            TAVIK_REQUIRE(range.start <= range.end && range.end <= atoms.size(),
                          "disulfide: residue atom range outside the entity's atoms");
            for (std::uint32_t k = range.start; k < range.end; ++k)
                if (is_sg(atoms.names[k])) sg.push_back({{protein->id, k}, atoms.positions[k]});
        }
        util::poll(16 + protein->residues.size());
    }
    std::vector<CovalentBond> bonds;
    if (sg.size() < 2) return bonds;
    std::vector<Vec3> positions(sg.size());
    for (std::size_t a = 0; a < sg.size(); ++a) positions[a] = sg[a].position;
    // The margin covers the rounding between float distances and cell indices.
    const auto grid = grid::SpatialGrid::build(positions, double(kMaxDistance) * (1.0 + 1e-5));
    if (grid.self_candidate_total() > kDisulfideCandidates.limit(sg.size())) return too_dense();
    const std::uint64_t bond_limit = kDisulfideBonds.limit(sg.size());
    std::vector<std::uint32_t> partners;
    for (std::size_t a = 0; a < sg.size(); ++a) {
        const Vec3 p = sg[a].position;
        partners.clear();
        grid.for_each_candidate(p, [&](std::uint32_t b) {
            if (b <= a) return;
            const Vec3 q = sg[b].position;
            const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
            const float d = std::sqrt((dx * dx + dy * dy) + dz * dz);
            if (d >= kMinDistance && d <= kMaxDistance) partners.push_back(b);
        });
        std::sort(partners.begin(), partners.end());
        for (std::uint32_t b : partners) bonds.push_back({sg[a].atom, sg[b].atom, 0});
        if (bonds.size() > bond_limit) return too_dense();
        util::poll(64 + 8 * partners.size());
    }
    return bonds;
}

}  // namespace tavik::analysis::bonds::disulfide
