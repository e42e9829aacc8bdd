#include "analysis/secondary_structure.hpp"

#include "analysis/bonds/hydrogen.hpp"
#include "analysis/ss/dssp.hpp"

namespace tavik::analysis {

void recompute_ss(Assembly& assembly) {
    Assembly::SSStore store;
    for (const auto& handle : assembly.entities()) {
        const auto* p = handle->as_protein();
        if (!p) continue;
        const auto backbone = p->to_backbone();
        if (backbone.empty()) continue;
        std::vector<bonds::hydrogen::HBond> hb;
        if (backbone.size() >= 2) hb = bonds::hydrogen::hbond_list(backbone, bonds::hydrogen::detect_hbonds(backbone));
        store[p->id] = std::make_shared<const std::vector<SSType>>(ss::dssp::classify(hb, backbone.size()));
    }
    assembly.set_ss(std::move(store));
}

}  // namespace tavik::analysis
