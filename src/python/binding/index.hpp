// Index arithmetic of the Python sequences of the model: negative indices
// count from the end once; anything still outside is out of range. The
// message keeps the index exactly as the caller passed it. Plain C++; the
// raising form `python::resolve_index` is in args.hpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/format.hpp"

namespace tavik::python {

inline std::optional<std::size_t> resolve_position(std::int64_t index, std::size_t len) noexcept {
    if (index >= 0) {
        auto pos = static_cast<std::uint64_t>(index);
        if (pos < len) return static_cast<std::size_t>(pos);
        return std::nullopt;
    }
    // |index| without overflow, also for INT64_MIN.
    std::uint64_t back = static_cast<std::uint64_t>(-(index + 1)) + 1;
    if (back > len) return std::nullopt;
    return static_cast<std::size_t>(len - back);
}

inline std::string index_out_of_range_text(std::string_view name, std::int64_t index, std::size_t len) {
    return fmt("{} index {} out of range (len={})", name, index, len);
}

}  // namespace tavik::python
