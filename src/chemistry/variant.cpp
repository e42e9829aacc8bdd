/*
 * Keeps a tag's text in one heap block, length first, which a single TagText owns; null stands for
 * empty text, so empty tags allocate nothing.
 */
#include "chemistry/variant.hpp"

#include <cstring>
#include <utility>

namespace tavik::chemistry {

TagText::TagText(std::string_view s) {
    if (s.empty()) return;
    const std::size_t n = s.size();
    p_ = new char[sizeof n + n];
    std::memcpy(p_, &n, sizeof n);
    std::memcpy(p_ + sizeof n, s.data(), n);
}

TagText::TagText(const TagText& o) : TagText(o.view()) {}

TagText::TagText(TagText&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}

// The by-value `o` takes the old block away and frees it, self-assignment included.
TagText& TagText::operator=(TagText o) noexcept {
    std::swap(p_, o.p_);
    return *this;
}

TagText::~TagText() { delete[] p_; }

std::string_view TagText::view() const {
    if (!p_) return {};
    std::size_t n;
    std::memcpy(&n, p_, sizeof n);
    return {p_ + sizeof n, n};
}

}  // namespace tavik::chemistry
