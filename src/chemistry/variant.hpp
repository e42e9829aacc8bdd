// Per-residue annotations. The model only stores and copies them; they
// arrive through the wire's variants section and edits.
#pragma once
#include <string>
#include <variant>

namespace tavik::chemistry {

struct HisDelta { friend bool operator==(HisDelta, HisDelta) = default; };
struct HisEpsilon { friend bool operator==(HisEpsilon, HisEpsilon) = default; };
struct HisDoubly { friend bool operator==(HisDoubly, HisDoubly) = default; };
struct CustomProtonation {
    std::string name;
    friend bool operator==(const CustomProtonation&, const CustomProtonation&) = default;
};
using ProtonationState = std::variant<HisDelta, HisEpsilon, HisDoubly, CustomProtonation>;

struct NTerminus { friend bool operator==(NTerminus, NTerminus) = default; };
struct CTerminus { friend bool operator==(CTerminus, CTerminus) = default; };
struct Disulfide { friend bool operator==(Disulfide, Disulfide) = default; };
struct Protonation {
    ProtonationState state;
    friend bool operator==(const Protonation&, const Protonation&) = default;
};
struct OtherVariant {
    std::string text;
    friend bool operator==(const OtherVariant&, const OtherVariant&) = default;
};

// Alternatives in the order NTerminus, CTerminus, Disulfide, Protonation, Other.
using VariantTag = std::variant<NTerminus, CTerminus, Disulfide, Protonation, OtherVariant>;

}  // namespace tavik::chemistry

namespace tavik {
using chemistry::VariantTag;
using chemistry::ProtonationState;
}
