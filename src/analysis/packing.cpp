/*
 * Words the refusal for each analysis that hit a fuse. The figures are read from the fuses in
 * packing.hpp, so the text follows when a limit changes.
 */
#include "analysis/packing.hpp"

#include "util/format.hpp"

namespace tavik::analysis {

std::string PackingError::display() const {
    switch (kind) {
        case Kind::SurfaceArea:
            return fmt("sasa: atoms packed too densely for this probe radius (more than {} neighbour candidates "
                       "per atom)",
                       kSasaCandidates.per_item);
        case Kind::SecondaryStructure:
            return fmt("recompute_ss: backbone packed too densely (more than {} hydrogen-bond candidates or {} "
                       "bonds per residue)",
                       kHBondCandidates.per_item, kHBonds.per_item);
        case Kind::Disulfides:
            return fmt("disulfides: SG atoms packed too densely (more than {} pair candidates or {} bonds per SG "
                       "atom)",
                       kDisulfideCandidates.per_item, kDisulfideBonds.per_item);
    }
    // Reached only when `kind` matches no case; a new Kind needs its own case or its message is
    // empty.
    return {};
}

}  // namespace tavik::analysis
