// Entity-type hints of mmCIF input: the _entity.type word, with the
// _entity_poly.type word for polymers, gives one hint per entity id. Words
// are compared exactly after trimming Unicode white space; anything not
// recognised gives Unknown and a debug record.
#pragma once
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "entity/molecule/builder/builder.hpp"
#include "util/hash.hpp"

namespace tavik::adapters::cif::hint {

using entity::molecule::builder::EntityBuilder;
using entity::molecule::builder::ExpectedEntityType;

struct EntityRecord {
    std::string id;
    std::string type;
};

// Entity id to polymer type; a later entry for an id replaces the earlier.
// Entries keep their first insertion order so that registration never
// depends on hashing.
class PolymerMap {
public:
    void put(std::string_view id, std::string_view type);
    // Sets the type of the most recently put id; nothing when there is none.
    void set_last_type(std::string_view type);
    const std::string* find(std::string_view id) const;
    std::span<const std::pair<std::string, std::string>> entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }

private:
    std::vector<std::pair<std::string, std::string>> entries_;
    FastMap<std::string, std::size_t> index_;
    std::optional<std::size_t> last_;
};

// The word a hint could not be resolved from.
enum class UnknownWord : std::uint8_t { EntityType, PolymerType };

// The rules of resolve_hint over words already trimmed; both mmCIF readers and
// the BinaryCIF reader share them, each writing its own debug record.
std::expected<ExpectedEntityType, UnknownWord> hint_of_words(std::string_view entity_type,
                                                             std::optional<std::string_view> polymer_type);

ExpectedEntityType resolve_hint(std::string_view entity_type, std::optional<std::string_view> polymer_type);

// Records in file order first, then polymer entries whose id no record named.
void register_hints(EntityBuilder& builder, std::span<const EntityRecord> records, const PolymerMap& polymers);

}  // namespace tavik::adapters::cif::hint
