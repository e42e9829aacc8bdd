// Assembly methods of the analysis group: recompute_ss (exclusive borrow;
// the generation stays), sasa (shared borrow taken before probe_radius is
// converted, so re-entrant use of the assembly from a __float__ conflicts),
// and disulfides as pairs of flat atom indices. Packing past an analysis's
// fuse is a ValueError. A bond end without a flat row drops the bond
// silently; with repeated entity ids the later row wins.
#include "adapters/table.hpp"
#include "analysis/bonds/disulfide.hpp"
#include "analysis/sasa.hpp"
#include "analysis/secondary_structure.hpp"
#include "python/assembly_class.hpp"
#include "python/classes.hpp"
#include "util/hash.hpp"
#include "util/poll.hpp"

namespace tavik::python {

namespace {

constexpr Signature kRecomputeSs{"Assembly", "recompute_ss", {}, true};
constexpr Param kSasaParams[] = {opt("probe_radius"), opt("n_points")};
constexpr Signature kSasa{"Assembly", "sasa", kSasaParams, true};
constexpr Signature kDisulfides{"Assembly", "disulfides", {}, true};

Ref recompute_ss(PyObject* self, const FastCall& call) {
    bind<0>(kRecomputeSs, call);
    Exclusive<PyAssembly> assembly(self);
    if (auto r = analysis::recompute_ss(assembly->value); !r) throw value_err(r.error());
    return py_none();
}

Ref sasa(PyObject* self, const FastCall& call) {
    auto args = bind<2>(kSasa, call);
    Shared<PyAssembly> assembly(self);
    const float probe = args.get_or(0, to_f32, analysis::sasa::kDefaultProbe);
    const std::uint64_t n_points = args.get_or(1, to_int<std::uint64_t>, analysis::sasa::kDefaultPoints);
    // More points than memory can hold throws std::bad_alloc: MemoryError.
    auto area = analysis::sasa::assembly_sasa(assembly->value, n_points, probe);
    if (!area) throw value_err(area.error());
    return py_float(*area);
}

std::uint64_t atom_key(std::uint32_t entity, std::uint32_t atom) { return (std::uint64_t(entity) << 32) | atom; }

// Bonds as (row, row) of the canonical flat atom order.
Ref flat_pairs(const Assembly& assembly, const std::vector<CovalentBond>& bonds) {
    const auto sources = adapters::table::AtomTable::flat_source_indices(assembly.entities());
    FastMap<std::uint64_t, std::uint32_t> row_of;
    row_of.reserve(sources.size());
    for (std::size_t row = 0; row < sources.size(); ++row)
        row_of[atom_key(sources[row].first, sources[row].second)] = static_cast<std::uint32_t>(row);
    Ref list = own(PyList_New(0));
    for (const CovalentBond& bond : bonds) {
        auto a = row_of.find(atom_key(bond.atom_a.entity, bond.atom_a.index));
        if (a == row_of.end()) continue;
        auto b = row_of.find(atom_key(bond.atom_b.entity, bond.atom_b.index));
        if (b == row_of.end()) continue;
        util::poll(64);
        Ref pair = py_tuple(py_int(a->second), py_int(b->second));
        check(PyList_Append(list.get(), pair.get()));
    }
    return list;
}

Ref disulfides(PyObject* self, const FastCall& call) {
    bind<0>(kDisulfides, call);
    Shared<PyAssembly> assembly(self);
    const auto bonds = analysis::bonds::disulfide::detect_disulfides(assembly->value.entities());
    if (!bonds) throw value_err(bonds.error());
    return flat_pairs(assembly->value, *bonds);
}

}  // namespace

void add_assembly_analysis_methods(ClassSpec& spec) {
    spec.method(kRecomputeSs, method_entry<recompute_ss>,
                "Recompute the secondary structure of every protein entity from its backbone hydrogen "
                "bonds and store it (read it with secondary_structure()). The generation is unchanged. A backbone "
                "packed far beyond any real structure raises ValueError and leaves the store as it was.")
        .method(kSasa, method_entry<sasa>,
                "Solvent-accessible surface area of the protein atoms in square Angstrom (Shrake-Rupley, "
                "Bondi radii; probe_radius defaults to 1.4, n_points to 960). Atoms packed far beyond any real "
                "structure (or a huge probe) raise ValueError.")
        .method(kDisulfides, method_entry<disulfides>,
                "Disulfide bonds (SG-SG of cysteines at 1.5 to 2.5 Angstrom, within and across entities) "
                "as (i, j) pairs of flat atom indices. SG atoms packed far beyond any real structure raise "
                "ValueError.");
}

}  // namespace tavik::python
