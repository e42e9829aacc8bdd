// Which NumPy C API the module accepts, decided without an interpreter: the
// core package from the version text, and the refusals of an API table by its
// ABI version, feature version and byte order. Pre-release suffixes
// ("2.0.0rc1") do not matter: only the leading major number is read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavik::python::numpy {

// Slots of the `_ARRAY_API` table (the same in NumPy 1.x and 2.x).
inline constexpr std::size_t kSlotAbiVersion = 0;       // unsigned int (*)(void)
inline constexpr std::size_t kSlotArrayType = 2;        // PyTypeObject* (numpy.ndarray)
inline constexpr std::size_t kSlotEndianness = 210;     // int (*)(void)
inline constexpr std::size_t kSlotFeatureVersion = 211; // unsigned int (*)(void)

inline constexpr std::uint32_t kMaxAbiVersion = 0x02000000;     // NumPy 2.x
inline constexpr std::uint32_t kMinFeatureVersion = 0x0000000C; // NumPy 1.15
inline constexpr int kCpuLittleEndian = 1;

// The leading decimal number of a version text ("1.26.4" -> 1), or none.
inline std::optional<std::uint32_t> major_version(std::string_view version) {
    std::uint64_t v = 0;
    std::size_t i = 0;
    for (; i < version.size() && version[i] >= '0' && version[i] <= '9'; ++i) {
        v = v * 10 + std::uint64_t(version[i] - '0');
        if (v > 0xFFFFFFFFu) return std::nullopt;
    }
    if (i == 0) return std::nullopt;
    return std::uint32_t(v);
}

// NumPy 2 moved its core package; importing the old name there warns.
inline std::string_view core_package(std::uint32_t major) { return major > 1 ? "numpy._core" : "numpy.core"; }

inline std::string hex8(std::uint32_t v) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out = "0x";
    for (int shift = 28; shift >= 0; shift -= 4) out.push_back(kDigits[(v >> shift) & 0xF]);
    return out;
}

// The RuntimeError text for an API table the module cannot use, checked in
// this order; none when it can be used.
inline std::optional<std::string> api_refusal(std::uint32_t abi_version, std::uint32_t feature_version, int endianness) {
    if (abi_version > kMaxAbiVersion)
        return "NumPy C API ABI version " + hex8(abi_version) + " is newer than the supported " + hex8(kMaxAbiVersion);
    if (feature_version < kMinFeatureVersion)
        return "NumPy C API feature version " + hex8(feature_version) + " is older than NumPy 1.15 (" +
               hex8(kMinFeatureVersion) + ")";
    if (endianness != kCpuLittleEndian) return std::string("NumPy reports a byte order other than little-endian");
    return std::nullopt;
}

}  // namespace tavik::python::numpy
