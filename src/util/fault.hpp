// The one exception the core throws: a broken precondition, i.e. a bug.
// Expected failures are std::expected values, never exceptions.
#pragma once
#include <stdexcept>
#include <string>

namespace tavik {

struct InternalFault : std::logic_error {
    using std::logic_error::logic_error;
};

[[noreturn]] void internal_fault(const std::string& what);

#define TAVIK_REQUIRE(cond, what)                 \
    do {                                          \
        if (!(cond)) ::tavik::internal_fault(what); \
    } while (0)

}  // namespace tavik
