#include "analysis/secondary_structure.hpp"

#include "analysis/bonds/hydrogen.hpp"
#include "analysis/ss/dssp.hpp"

namespace tavik::analysis {

std::expected<void, PackingError> recompute_ss(Assembly& assembly) {
    // The new store is built aside and replaces the old one only at the end,
    // so a refusal (or an interruption) leaves the assembly as it was.
    Assembly::SSStore store;
    for (const auto& handle : assembly.entities()) {
        const auto* p = handle->as_protein();
        if (!p) continue;
        const auto backbone = p->to_backbone();
        if (backbone.empty()) continue;
        std::vector<bonds::hydrogen::HBond> hb;
        if (backbone.size() >= 2) {
            auto found = bonds::hydrogen::hbond_list(backbone, bonds::hydrogen::detect_hbonds(backbone));
            if (!found) return std::unexpected(found.error());
            hb = std::move(*found);
        }
        store[p->id] = std::make_shared<const std::vector<SSType>>(ss::dssp::classify(hb, backbone.size()));
    }
    assembly.set_ss(std::move(store));
    return {};
}

}  // namespace tavik::analysis
