// Per-residue annotations. The model only stores and copies them; they
// arrive through the wire's variants section and edits.
#pragma once
#include <string>
#include <string_view>
#include <variant>

namespace tavik::chemistry {

// The text of a custom protonation or an "other" tag. One pointer wide, so
// a tag takes 24 bytes rather than the 48 a std::string member gives it;
// most tags carry no text at all. Copying and moving live in the .cpp, so
// the compiler does not follow them into variant alternatives that are not
// active and warn about them.
class TagText {
public:
    TagText() = default;
    TagText(std::string_view s);
    TagText(const std::string& s) : TagText(std::string_view(s)) {}
    TagText(const char* s) : TagText(std::string_view(s)) {}
    TagText(const TagText& o);
    TagText(TagText&& o) noexcept;
    TagText& operator=(TagText o) noexcept;
    ~TagText();

    std::string_view view() const;
    friend bool operator==(const TagText& a, const TagText& b) { return a.view() == b.view(); }

private:
    char* p_ = nullptr;  // the length, then the bytes; none for the empty text
};

struct HisDelta { friend bool operator==(HisDelta, HisDelta) = default; };
struct HisEpsilon { friend bool operator==(HisEpsilon, HisEpsilon) = default; };
struct HisDoubly { friend bool operator==(HisDoubly, HisDoubly) = default; };
struct CustomProtonation {
    TagText name;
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
    TagText text;
    friend bool operator==(const OtherVariant&, const OtherVariant&) = default;
};

// Alternatives in the order NTerminus, CTerminus, Disulfide, Protonation, Other.
using VariantTag = std::variant<NTerminus, CTerminus, Disulfide, Protonation, OtherVariant>;

}  // namespace tavik::chemistry

namespace tavik {
using chemistry::VariantTag;
using chemistry::ProtonationState;
}
