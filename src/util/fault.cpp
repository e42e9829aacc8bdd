/*
 * Throws InternalFault with the caller's message, so control never returns.
 */
#include "util/fault.hpp"

namespace tavik {

void internal_fault(const std::string& what) { throw InternalFault(what); }

}  // namespace tavik
