// What callers run on a decoded or edited assembly, with every result
// consumed so nothing is optimised away. Readers' and analyses' own checks
// stay armed: an InternalFault escaping here is a finding.
#pragma once
#include <cstddef>

#include "adapters/pdb/refuse.hpp"
#include "adapters/pdb/write.hpp"
#include "analysis/secondary_structure.hpp"
#include "assembly.hpp"
#include "ops/wire/serialize.hpp"

namespace tavik::fuzz {

inline volatile std::size_t sink = 0;

inline void exercise(Assembly& a) {
    analysis::recompute_ss(a);
    for (const auto& s : a.secondary_structure()) sink = sink + s.size();
    for (const auto& h : a.entities())
        if (const auto* p = h->as_protein()) sink = sink + p->phi_psi().size();
    sink = sink + a.covalent_bonds().size();
    sink = sink + ops::wire::serialize::serialize_assembly(a).size();
    const auto& handles = a.entities();
    if (adapters::pdb::refuse::validate_writable(handles))
        sink = sink + adapters::pdb::write::write_pdb_document(handles).size();
}

}  // namespace tavik::fuzz
