// Propagation helper for std::expected: TAVIK_TRY(v, expr) binds the value or
// returns the error from the enclosing function.
#pragma once
#include <expected>
#include <utility>

#define TAVIK_CONCAT_(a, b) a##b
#define TAVIK_CONCAT(a, b) TAVIK_CONCAT_(a, b)

#define TAVIK_TRY_IMPL(tmp, decl, expr)                         \
    auto tmp = (expr);                                          \
    if (!tmp) return std::unexpected(std::move(tmp).error());   \
    decl = std::move(*tmp)

#define TAVIK_TRY(decl, expr) TAVIK_TRY_IMPL(TAVIK_CONCAT(tavik_try_, __LINE__), decl, expr)

#define TAVIK_TRY_VOID(expr)                                                   \
    do {                                                                       \
        auto tavik_try_v = (expr);                                             \
        if (!tavik_try_v) return std::unexpected(std::move(tavik_try_v).error()); \
    } while (0)
