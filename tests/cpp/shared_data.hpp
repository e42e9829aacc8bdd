// The shared structure files beside the checkout (../shared/data, one level
// further up from a worktree, or where TAVIK_SHARED_DATA_DIR points). Tests
// that read them skip without the folder, except under CI=true: there a
// missing folder fails, so a CI run cannot pass without having read them.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace tavik::test {

inline bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci && std::string_view(ci) == "true";
}

inline std::optional<std::filesystem::path> shared_structures() {
    std::vector<std::filesystem::path> roots;
    if (const char* env = std::getenv("TAVIK_SHARED_DATA_DIR")) roots.emplace_back(env);
    roots.emplace_back(TAVIK_SHARED_DATA);
    roots.push_back((std::filesystem::path(TAVIK_SHARED_DATA) / "../../../shared/data").lexically_normal());
    for (const auto& r : roots)
        if (std::filesystem::is_directory(r / "structures")) return r / "structures";
    return std::nullopt;
}

// One file of the folder, or nothing (a failure under CI when the folder is missing).
inline std::optional<std::filesystem::path> shared_structure(std::string_view name) {
    const auto dir = shared_structures();
    if (!dir) {
        if (in_ci()) ADD_FAILURE() << "CI=true but no shared structure folder beside the checkout";
        return std::nullopt;
    }
    auto p = *dir / name;
    if (!std::filesystem::exists(p)) return std::nullopt;
    return p;
}

}  // namespace tavik::test

// Binds `var` to the shared structure folder, or ends the test: skipped, or
// failed under CI=true.
#define TAVIK_SHARED_STRUCTURES_OR_SKIP(var)                                                   \
    const auto var##_found = ::tavik::test::shared_structures();                              \
    if (!var##_found) {                                                                       \
        if (::tavik::test::in_ci()) FAIL() << "CI=true but no shared structure folder beside the checkout"; \
        GTEST_SKIP() << "no shared structure data";                                           \
    }                                                                                         \
    const std::filesystem::path var = *var##_found
