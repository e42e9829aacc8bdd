#include "python/assembly_class.hpp"
#include "python/types.hpp"

namespace tavik::python {

void add_assembly_format_methods(ClassSpec&) {}

}  // namespace tavik::python
