// Test input: the fixtures of tests/data, and the shared structure files
// beside the checkout (../shared/data, one level further up from a worktree,
// or where TAVIK_SHARED_DATA_DIR points). Tests that read shared files skip
// without the folder, except under CI=true: there a missing folder fails, so
// a CI run cannot pass without having read them.
#pragma once
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace tavik::test {

// The file's bytes as they are; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline std::filesystem::path fixture_path(std::string_view name) {
    return std::filesystem::path(TAVIK_TEST_DATA) / name;
}

// A fixture of tests/data; one that cannot be opened fails the test.
inline std::string read_fixture(std::string_view name) {
    const auto p = fixture_path(name);
    EXPECT_TRUE(std::ifstream(p, std::ios::binary).good()) << name;
    return read_file(p);
}

// A whole gzip stream inflated; a broken one fails the test.
inline std::string gunzip(const std::string& bytes) {
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, 16 + MAX_WBITS), Z_OK);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    zs.avail_in = uInt(bytes.size());
    std::string out;
    char buf[1 << 16];
    int rc;
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buf, sizeof buf - zs.avail_out);
    } while (rc == Z_OK);
    EXPECT_EQ(rc, Z_STREAM_END);
    inflateEnd(&zs);
    return out;
}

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
