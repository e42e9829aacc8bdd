// What callers run on a decoded or edited assembly, with every result
// consumed so nothing is optimised away. Readers' and analyses' own checks
// stay armed: an InternalFault escaping here is a finding.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdlib>

#include "adapters/cif/scan.hpp"
#include "adapters/cif/write.hpp"
#include "adapters/pdb/document.hpp"
#include "analysis/bonds/disulfide.hpp"
#include "analysis/sasa.hpp"
#include "analysis/secondary_structure.hpp"
#include "assembly.hpp"
#include "ops/wire/serialize.hpp"

namespace tavik::fuzz {

inline volatile std::size_t sink = 0;

// Whether the mmCIF writer puts at least one atom row into its text.
inline bool writes_rows(const Assembly& a) {
    for (const auto& h : a.entities()) {
        const std::size_t n = h->atoms().size();
        const auto* residues = h->residues();
        if (!residues && n > 0) return true;
        if (residues)
            for (const Residue& r : *residues)
                if (std::min<std::size_t>(r.atom_range.end, n) > r.atom_range.start) return true;
    }
    return false;
}

inline void exercise(Assembly& a) {
    sink = sink + std::size_t(analysis::recompute_ss(a).has_value());
    for (const auto& s : a.secondary_structure()) sink = sink + s.size();
    for (const auto& h : a.entities())
        if (const auto* p = h->as_protein()) sink = sink + p->phi_psi().size();
    sink = sink + a.covalent_bonds().size();
    sink = sink + ops::wire::serialize::serialize_assembly(a).size();
    const auto& handles = a.entities();
    // Few test points: the count only scales the inner loop, and the
    // default 960 would make it the bulk of every run.
    sink = sink + std::size_t(analysis::sasa::assembly_sasa(a, 32, analysis::sasa::kDefaultProbe).value_or(0.0f) > 0.0f);
    sink = sink + analysis::bonds::disulfide::detect_disulfides(handles).value_or(std::vector<CovalentBond>{}).size();
    if (auto pdb = adapters::pdb::write_pdb(handles)) sink = sink + pdb->size();
    // Whatever the writer writes reads back: every row it holds is one the
    // reader keeps. A non-finite coordinate refuses the write instead.
    if (auto cif = adapters::cif::write::assembly_to_mmcif(a)) {
        auto back = adapters::cif::scan::parse_mmcif_scan(*cif, Completion::Raw);
        const bool empty = back.error() && back.error()->message == "No atoms found in CIF" && !writes_rows(a);
        if (!back.entities() && !empty) std::abort();
        sink = sink + back.value.index();
    }
    // The projection a caller may ask for: every residue completed from templates.
    sink = sink + ops::wire::serialize::serialize_assembly(a.complete(Completion::AllAtom)).size();
}

}  // namespace tavik::fuzz
