// Assembly methods of the analysis group: recompute_ss (exclusive borrow;
// the generation stays), sasa (shared borrow taken before probe_radius is
// converted, so re-entrant use of the assembly from a __float__ conflicts),
// disulfides, and the bond lists of disulfides and covalent_bonds as pairs
// of flat atom indices. Packing past an analysis's fuse is a ValueError. A
// bond end without a flat row drops the bond silently; with repeated entity
// ids the later row wins.
#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "adapters/table.hpp"
#include "analysis/bonds/disulfide.hpp"
#include "analysis/sasa.hpp"
#include "analysis/secondary_structure.hpp"
#include "python/assembly_class.hpp"
#include "python/binding/class_builder.hpp"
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

// Rows of the canonical flat atom order by (entity id, atom index): one
// dense column per id that some bond names (atom index -> row), filled
// entity by entity in flat order. Of two entities sharing an id the later
// one's row overwrites, which is what a map keyed by the pair and filled in
// row order holds; indices with no row in any of them stay kNoRow. Row
// numbers are unsigned 32-bit; kNoRow would be row 2^32 - 1, which no
// assembly that fits in memory reaches.
class FlatRows {
public:
    FlatRows(const Assembly& assembly, std::vector<EntityId> ids) : ids_(std::move(ids)) {
        std::sort(ids_.begin(), ids_.end());
        ids_.erase(std::unique(ids_.begin(), ids_.end()), ids_.end());
        columns_.resize(ids_.size());
        std::uint32_t row = 0;
        for (const auto& handle : assembly.entities()) {
            const MoleculeEntity& e = *handle;
            const std::size_t count = adapters::table::flat_row_count(e);
            const std::size_t slot = slot_of(e.id());
            if (slot == kNoSlot) {
                util::poll(16);
                row += static_cast<std::uint32_t>(count);
                continue;
            }
            util::poll(16 + 2 * count);
            std::vector<std::uint32_t>& column = columns_[slot];
            if (column.size() < e.atoms().size()) column.resize(e.atoms().size(), kNoRow);
            adapters::table::walk_entity_rows(e, [&](std::uint32_t i, const ResName&, std::int32_t) {
                column[i] = row++;
            });
        }
    }

    // The row of `atom`, or kNoRow.
    std::uint32_t row(AtomId atom) {
        if (atom.entity != last_id_ || last_slot_ == kNoSlot) {
            last_id_ = atom.entity;
            last_slot_ = slot_of(atom.entity);
            if (last_slot_ == kNoSlot) return kNoRow;
        }
        const std::vector<std::uint32_t>& column = columns_[last_slot_];
        return atom.index < column.size() ? column[atom.index] : kNoRow;
    }

    static constexpr std::uint32_t kNoRow = std::numeric_limits<std::uint32_t>::max();

private:
    static constexpr std::size_t kNoSlot = std::numeric_limits<std::size_t>::max();
    std::size_t slot_of(EntityId id) const {
        auto it = std::lower_bound(ids_.begin(), ids_.end(), id);
        return it != ids_.end() && *it == id ? std::size_t(it - ids_.begin()) : kNoSlot;
    }

    std::vector<EntityId> ids_;  // ascending, one slot each
    std::vector<std::vector<std::uint32_t>> columns_;
    EntityId last_id_ = 0;
    std::size_t last_slot_ = kNoSlot;
};

// Bond lists name their ends entity by entity, so consecutive ends mostly
// share an id: the distinct runs are few.
std::vector<EntityId> ids_named(std::span<const std::span<const CovalentBond>> lists) {
    std::vector<EntityId> ids;
    for (std::span<const CovalentBond> bonds : lists)
        for (const CovalentBond& b : bonds)
            for (EntityId id : {b.atom_a.entity, b.atom_b.entity})
                if (ids.empty() || ids.back() != id) ids.push_back(id);
    return ids;
}

// One int object per row number, shared by the tuples that name it: bonds
// are local (an atom's bonds name rows a few apart), so a small table of the
// latest ints by the row's low bits spares most allocations.
class RowInts {
public:
    PyObject* get(std::uint32_t row) {
        Slot& s = slots_[row % kSlots];
        if (!s.value || s.row != row) {
            // A long holds every row number, and PyLong_FromLong has a fast path for
            // one-digit values that PyLong_FromUnsignedLongLong lacks.
            s.value = own(PyLong_FromLong(static_cast<long>(row)));
            s.row = row;
        }
        return Ref(s.value).release();
    }

private:
    static constexpr std::size_t kSlots = 256;
    struct Slot {
        std::uint32_t row = 0;
        Ref value;
    };
    std::array<Slot, kSlots> slots_;
};

}  // namespace

Ref flat_bond_pairs(const Assembly& assembly, std::span<const std::span<const CovalentBond>> lists) {
    FlatRows rows(assembly, ids_named(lists));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs;
    std::size_t total = 0;
    for (std::span<const CovalentBond> bonds : lists) total += bonds.size();
    pairs.reserve(total);
    for (std::span<const CovalentBond> bonds : lists) {
        util::poll(16 + 4 * bonds.size());
        for (const CovalentBond& b : bonds) {
            const std::uint32_t first = rows.row(b.atom_a);
            if (first == FlatRows::kNoRow) continue;
            const std::uint32_t second = rows.row(b.atom_b);
            if (second == FlatRows::kNoRow) continue;
            pairs.emplace_back(first, second);
        }
    }
    std::vector<Ref> tuples;
    tuples.reserve(pairs.size());
    RowInts ints;
    for (const auto& [first, second] : pairs) {
        util::poll(64);
        Ref pair = own(PyTuple_New(2));
        check(PyTuple_SetItem(pair.get(), 0, ints.get(first)));
        check(PyTuple_SetItem(pair.get(), 1, ints.get(second)));
        // Two ints can never be part of a reference cycle, so the collector
        // need not track the pair; it would untrack it at its next pass
        // anyway, after paying to look at it.
        PyObject_GC_UnTrack(pair.get());
        tuples.push_back(std::move(pair));
    }
    // Filled at its final length with nothing in between that could run
    // Python code, so no one sees the list with items still unset.
    Ref list = own(PyList_New(static_cast<Py_ssize_t>(tuples.size())));
    for (std::size_t k = 0; k < tuples.size(); ++k)
        check(PyList_SetItem(list.get(), static_cast<Py_ssize_t>(k), tuples[k].release()));
    return list;
}

Ref flat_bond_pairs(const Assembly& assembly, std::span<const CovalentBond> bonds) {
    return flat_bond_pairs(assembly, std::span<const std::span<const CovalentBond>>(&bonds, 1));
}

namespace {

Ref disulfides(PyObject* self, const FastCall& call) {
    bind<0>(kDisulfides, call);
    Shared<PyAssembly> assembly(self);
    const auto bonds = analysis::bonds::disulfide::detect_disulfides(assembly->value.entities());
    if (!bonds) throw value_err(bonds.error());
    return flat_bond_pairs(assembly->value, *bonds);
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
