// The Python-free value behind an `Assembly` object, and the hooks through
// which each group of Assembly methods joins the class (one file per group).
#pragma once
#include "assembly.hpp"

namespace tavik::python {

struct PyAssembly {
    Assembly value;
};

class ClassSpec;
// Each adds its group's methods to the Assembly class being built.
void add_assembly_edit_methods(ClassSpec& spec);      // assembly_edits.cpp: apply_edits, apply_delta
void add_assembly_analysis_methods(ClassSpec& spec);  // assembly_analysis.cpp: recompute_ss, sasa, disulfides
void add_assembly_format_methods(ClassSpec& spec);    // assembly_formats.cpp: from_mmcif, to_mmcif, from_bcif

}  // namespace tavik::python
