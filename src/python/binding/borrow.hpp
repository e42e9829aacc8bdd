// The borrow flag every Python object of the module carries: any number of
// shared borrows, or one exclusive borrow. Plain C++ (no interpreter) so it
// can be tested alone; the raising guards `Shared`/`Exclusive` are in instance.hpp.
// A conflict can only come from re-entry: Python code the module runs during
// a call (item access, __float__, __index__) calling back into the object.
#pragma once
#include <cstdint>
#include <string_view>

namespace tavik::python {

// RuntimeError texts of a refused borrow.
inline constexpr std::string_view kAlreadyMutablyBorrowed = "Already mutably borrowed";  // shared refused
inline constexpr std::string_view kAlreadyBorrowed = "Already borrowed";                 // exclusive refused

class BorrowFlag {
   public:
    // Refused while an exclusive borrow is held.
    bool try_shared() noexcept {
        if (state_ < 0) return false;
        ++state_;
        return true;
    }
    void release_shared() noexcept { --state_; }
    // Refused while any borrow is held.
    bool try_exclusive() noexcept {
        if (state_ != 0) return false;
        state_ = -1;
        return true;
    }
    void release_exclusive() noexcept { state_ = 0; }

    bool is_free() const noexcept { return state_ == 0; }
    std::intptr_t shared_count() const noexcept { return state_ > 0 ? state_ : 0; }

   private:
    std::intptr_t state_ = 0;  // > 0: shared count; -1: exclusive
};

}  // namespace tavik::python
