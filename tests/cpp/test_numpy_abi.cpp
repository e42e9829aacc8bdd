// The interpreter-free NumPy API decisions: the major version read from a
// version text, the core package it selects, and which refusal wins.
#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "python/binding/numpy_abi.hpp"

using namespace tavik::python::numpy;

TEST(NumpyAbi, MajorVersionIsTheLeadingNumber) {
    struct Case {
        std::string_view text;
        std::optional<std::uint32_t> major;
    };
    // Digits are read up to the first character that is not one, so "2.0.0rc1" gives 2. Text that
    // does not start with a digit has no major version, and neither does 99999999999, which does
    // not fit in 32 bits.
    const Case cases[] = {{"1.26.4", 1},      {"2.0.0rc1", 2},        {"10.1", 10}, {"2", 2},
                          {"", std::nullopt}, {"v2.0", std::nullopt}, {".1", std::nullopt},
                          {"99999999999.0", std::nullopt}};
    for (const Case& c : cases) EXPECT_EQ(major_version(c.text), c.major) << c.text;
    EXPECT_EQ(core_package(1), "numpy.core");
    EXPECT_EQ(core_package(0), "numpy.core");
    EXPECT_EQ(core_package(2), "numpy._core");
}

TEST(NumpyAbi, RefusalsAtTheLimitsAndInOrder) {
    // Both limits are inclusive: ABI 0x02000000 is the highest accepted and feature version
    // 0x0000000c the lowest.
    EXPECT_EQ(api_refusal(0x02000000, 0x0000000C, 1), std::nullopt);
    EXPECT_EQ(api_refusal(0x01000009, 0x00000012, 1), std::nullopt);
    // All three values are bad here and the ABI refusal wins. With the ABI corrected, the feature
    // version is reported before the byte order.
    EXPECT_EQ(api_refusal(0x02000001, 0x0000000B, 2),
              "NumPy C API ABI version 0x02000001 is newer than the supported 0x02000000");
    EXPECT_EQ(api_refusal(0x02000000, 0x0000000B, 2),
              "NumPy C API feature version 0x0000000b is older than NumPy 1.15 (0x0000000c)");
    EXPECT_EQ(api_refusal(0x02000000, 0x0000000C, 2), "NumPy reports a byte order other than little-endian");
    // Only 1 passes as little-endian; 0 is refused just like 2.
    EXPECT_EQ(api_refusal(0x02000000, 0x0000000C, 0), "NumPy reports a byte order other than little-endian");
}
