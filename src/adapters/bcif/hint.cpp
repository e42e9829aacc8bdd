// The BinaryCIF copy of the hint words; its debug records name this module.
#include "adapters/bcif/hint.hpp"

#include <cstdio>
#include <string>

#include "util/log.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::bcif::hint {

namespace {

constexpr std::string_view kLogTarget = "tavik::adapters::bcif::hint";

// The text in double quotes with quotes, backslashes and control characters escaped.
std::string quoted(std::string_view s) {
    std::string out = "\"";
    std::size_t i = 0;
    while (i < s.size()) {
        const char32_t cp = utf8::decode_at(s, i);
        switch (cp) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", unsigned(cp));
                    out += buf;
                } else {
                    utf8::append_utf8(out, cp);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

ExpectedEntityType resolve_hint(std::string_view entity_type, std::optional<std::string_view> polymer_type) {
    const std::string_view type = unicode::trim_white_space(entity_type);
    if (type == "water") return ExpectedEntityType::Water;
    if (type == "branched" || type == "macrolide" || type == "non-polymer") return ExpectedEntityType::NonPolymer;
    if (type != "polymer") {
        TAVIK_LOG(Debug, kLogTarget, "bcif: unrecognised _entity.type {}; falling back to Unknown", quoted(type));
        return ExpectedEntityType::Unknown;
    }
    const std::optional<std::string_view> poly =
        polymer_type ? std::optional(unicode::trim_white_space(*polymer_type)) : std::nullopt;
    if (poly) {
        if (*poly == "polypeptide(L)" || *poly == "polypeptide(D)") return ExpectedEntityType::Protein;
        if (*poly == "polyribonucleotide") return ExpectedEntityType::RNA;
        if (*poly == "polydeoxyribonucleotide" || *poly == "polydeoxyribonucleotide/polyribonucleotide hybrid")
            return ExpectedEntityType::DNA;
    }
    TAVIK_LOG(Debug, kLogTarget, "bcif: unrecognised _entity_poly.type {}; falling back to Unknown",
              poly ? "Some(" + quoted(*poly) + ")" : std::string("None"));
    return ExpectedEntityType::Unknown;
}

}  // namespace tavik::adapters::bcif::hint
