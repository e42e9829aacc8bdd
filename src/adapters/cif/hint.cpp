/*
 * Works out which kind of molecule each entity id stands for and tells the builder. PolymerMap
 * gathers polymer types by id while the input is read. register_hints then joins them with the
 * entity records, passing each pair through resolve_hint, which trims the words and leaves the
 * decision to hint_of_words.
 */
#include "adapters/cif/hint.hpp"

#include "util/log.hpp"
#include "util/quote.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::cif::hint {

namespace {

constexpr std::string_view kTarget = "tavik::adapters::cif::hint";

// Text that is not valid UTF-8 comes back untrimmed.
std::string_view trim(std::string_view s) { return utf8::is_valid(s) ? unicode::trim_white_space(s) : s; }

}  // namespace

// The index stores positions, not pointers, so it survives growth of the vector; entries are not
// erased, so positions hold. Putting ids 1, 2 and 1 again leaves two entries, the first with the
// newest type, and last_ at 0.
void PolymerMap::put(std::string_view id, std::string_view type) {
    auto it = index_.find(id);
    if (it != index_.end()) {
        entries_[it->second].second = std::string(type);
        last_ = it->second;
        return;
    }
    index_.emplace(std::string(id), entries_.size());
    // Taken before the append, when the size still equals the new entry's position.
    last_ = entries_.size();
    entries_.emplace_back(std::string(id), std::string(type));
}

void PolymerMap::set_last_type(std::string_view type) {
    if (last_) entries_[*last_].second = std::string(type);
}

// The pointer leads into the entry vector, so a later put of a new id can invalidate it.
const std::string* PolymerMap::find(std::string_view id) const {
    auto it = index_.find(id);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

// The polymer type matters only when the entity type is "polymer"; a "water" entity with a polymer
// type is still Water. A polymer with a missing or unlisted type ends in the PolymerType error.
std::expected<ExpectedEntityType, UnknownWord> hint_of_words(std::string_view type,
                                                             std::optional<std::string_view> poly) {
    if (type == "water") return ExpectedEntityType::Water;
    if (type == "branched" || type == "macrolide" || type == "non-polymer") return ExpectedEntityType::NonPolymer;
    if (type != "polymer") return std::unexpected(UnknownWord::EntityType);
    if (poly) {
        if (*poly == "polypeptide(L)" || *poly == "polypeptide(D)") return ExpectedEntityType::Protein;
        if (*poly == "polyribonucleotide") return ExpectedEntityType::RNA;
        if (*poly == "polydeoxyribonucleotide" || *poly == "polydeoxyribonucleotide/polyribonucleotide hybrid")
            return ExpectedEntityType::DNA;
    }
    return std::unexpected(UnknownWord::PolymerType);
}

ExpectedEntityType resolve_hint(std::string_view entity_type, std::optional<std::string_view> polymer_type) {
    const std::string_view type = trim(entity_type);
    std::optional<std::string_view> poly;
    if (polymer_type) poly = trim(*polymer_type);
    const auto hint = hint_of_words(type, poly);
    if (hint) return *hint;
    if (hint.error() == UnknownWord::EntityType)
        TAVIK_LOG(Debug, kTarget, "cif: unrecognised _entity.type {}; falling back to Unknown",
                  util::quoted_bytes(type));
    else
        TAVIK_LOG(Debug, kTarget, "cif: unrecognised _entity_poly.type {}; falling back to Unknown",
                  poly ? "Some(" + util::quoted_bytes(*poly) + ")" : std::string("None"));
    return ExpectedEntityType::Unknown;
}

// Records for ids 1 and 2 with polymer entries for 1 and 3 register in the order 1, 2, 3. A
// repeated record id is registered again each time.
void register_hints(EntityBuilder& builder, std::span<const EntityRecord> records, const PolymerMap& polymers) {
    FastSet<std::string> seen;
    for (const EntityRecord& r : records) {
        const std::string* poly = polymers.find(r.id);
        builder.register_entity(r.id, resolve_hint(r.type, poly ? std::optional<std::string_view>(*poly) : std::nullopt));
        seen.insert(r.id);
    }
    // An id known only from its polymer entry is taken to be a polymer, so its type alone decides
    // the hint.
    for (const auto& [id, type] : polymers.entries())
        if (!seen.contains(id)) builder.register_entity(id, resolve_hint("polymer", type));
}

}  // namespace tavik::adapters::cif::hint
