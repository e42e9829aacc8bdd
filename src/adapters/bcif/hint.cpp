// The BinaryCIF reader's resolve_hint: the word rules of cif::hint, with
// debug records of its own that name this module.
#include "adapters/bcif/hint.hpp"

#include <string>

#include "adapters/cif/hint.hpp"
#include "util/log.hpp"
#include "util/quote.hpp"
#include "util/unicode.hpp"

namespace tavik::adapters::bcif::hint {

namespace {

constexpr std::string_view kLogTarget = "tavik::adapters::bcif::hint";

}  // namespace

// Trims both words, lets the shared word rules decide, and turns their error into Unknown, so a
// strange word never stops a read.
ExpectedEntityType resolve_hint(std::string_view entity_type, std::optional<std::string_view> polymer_type) {
    // The trimmed words are used for both matching and logging, so the record shows exactly what
    // was compared.
    const std::string_view type = unicode::trim_white_space(entity_type);
    const std::optional<std::string_view> poly =
        polymer_type ? std::optional(unicode::trim_white_space(*polymer_type)) : std::nullopt;
    const auto hint = cif::hint::hint_of_words(type, poly);
    if (hint) return *hint;
    // The error tells which of the two words was not recognised, and only that one is logged. A
    // polymer type that is absent is written as None, which keeps it distinct from an empty word.
    if (hint.error() == cif::hint::UnknownWord::EntityType)
        TAVIK_LOG(Debug, kLogTarget, "bcif: unrecognised _entity.type {}; falling back to Unknown",
                  util::quoted_code_points(type));
    else
        TAVIK_LOG(Debug, kLogTarget, "bcif: unrecognised _entity_poly.type {}; falling back to Unknown",
                  poly ? "Some(" + util::quoted_code_points(*poly) + ")" : std::string("None"));
    return ExpectedEntityType::Unknown;
}

}  // namespace tavik::adapters::bcif::hint
