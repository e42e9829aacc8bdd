// The value behind an `Assembly` object, the hooks through which each group
// of Assembly methods joins the class (one file per group), and what those
// groups share: making a new object from a model value, reaching the value
// from `self` under a borrow, and bond lists in flat atom indices.
//
// In a method body (self is always an Assembly there):
//   SharedAssembly a(self);     const Assembly& m = a->value;  // reading members
//   ExclusiveAssembly a(self);  Assembly& m = a->value;        // apply_edits, apply_delta, recompute_ss
// Both raise RuntimeError on a borrow conflict and release on every exit.
#pragma once
#include <span>
#include <string_view>

#include "assembly.hpp"
#include "bond.hpp"
#include "python/binding/instance.hpp"

namespace tavik::python {

struct PyAssembly {
    Assembly value;
};

template <>
struct PyClass<PyAssembly> {
    static constexpr std::string_view name = "Assembly";
    static PyTypeObject* type();
};

using SharedAssembly = Shared<PyAssembly>;
using ExclusiveAssembly = Exclusive<PyAssembly>;

// A new Assembly object owning `value` (readers, decoders, projections).
Ref assembly_object(Assembly value);

// The list of 2-tuples (flat index of one end, flat index of the other) for
// `bonds`, in bond order: flat indices follow the canonical flat atom order
// of `assembly`; a bond with an end that has no row is dropped; of two rows
// with the same (entity id, atom index) the later one counts. Used by
// covalent_bonds (one list per entity) and disulfides (assembly_analysis.cpp).
Ref flat_bond_pairs(const Assembly& assembly, std::span<const std::span<const CovalentBond>> lists);
Ref flat_bond_pairs(const Assembly& assembly, std::span<const CovalentBond> bonds);

class ClassSpec;
// Each adds its group's methods to the Assembly class being built.
void add_assembly_edit_methods(ClassSpec& spec);      // assembly_edits.cpp: apply_edits, apply_delta
void add_assembly_analysis_methods(ClassSpec& spec);  // assembly_analysis.cpp: recompute_ss, sasa, disulfides
void add_assembly_format_methods(ClassSpec& spec);    // assembly_formats.cpp: from_mmcif, to_mmcif, from_bcif


}  // namespace tavik::python
