// Disulfide candidates are the atoms named SG (spaces and NUL bytes trimmed)
// of residues named exactly "CYS"; the pair test is quadratic in their number,
// which is small. A residue range past the atom columns is a broken model.
#include "analysis/bonds/disulfide.hpp"

#include <cmath>
#include <string_view>

#include "util/fault.hpp"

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
}  // namespace

std::vector<CovalentBond> detect_disulfides(std::span<const std::shared_ptr<const MoleculeEntity>> entities) {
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
    }
    std::vector<CovalentBond> bonds;
    for (std::size_t a = 0; a < sg.size(); ++a)
        for (std::size_t b = a + 1; b < sg.size(); ++b) {
            const Vec3 p = sg[a].position, q = sg[b].position;
            const float dx = p.x - q.x, dy = p.y - q.y, dz = p.z - q.z;
            const float d = std::sqrt((dx * dx + dy * dy) + dz * dz);
            if (d >= kMinDistance && d <= kMaxDistance) bonds.push_back({sg[a].atom, sg[b].atom, 0});
        }
    return bonds;
}

}  // namespace tavik::analysis::bonds::disulfide
