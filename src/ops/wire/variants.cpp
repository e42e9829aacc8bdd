/*
 * Encodes per-residue variant tags to bytes and reads them back. The section is one block per
 * entity in entity order, carrying neither entity ids nor an entity count, so a block belongs to
 * its entity purely by position and the reader must be told how many to expect. Writing goes from
 * write_section down to write_variant; reading goes from deserialize_variants_section through
 * read_entity_variants, read_variant and read_string on one shared Cursor, and the first error
 * ends the whole decode. apply_variants is a separate later step that matches the decoded records
 * to residues by number.
 */
#include "ops/wire/variants.hpp"

#include "util/expected.hpp"
#include "util/format.hpp"
#include "util/hash.hpp"
#include "util/log.hpp"
#include "util/poll.hpp"
#include "util/utf8.hpp"

namespace tavik::ops::wire::variants {

namespace {


// A template so that both public overloads, over entities and over shared pointers to them,
// produce the same bytes from one body.
template <class Entities>
void write_section(const Entities& entities, Bytes& out) {
    for (const auto& e : entities) {
        const auto* residues = e.residues();
        // Counts residues that carry variants, not tags. The test must stay the same as the skip
        // in the loop below, or the reader would lose its place in the stream.
        std::uint32_t count = 0;
        if (residues)
            for (const Residue& r : *residues) count += r.variants.empty() ? 0 : 1;
        // Written even when it is zero or the entity has no residues, because the reader expects a
        // count for each entity. One residue 57 tagged HisDelta gives count 1, number 57, tag
        // count 1, then the bytes 04 01.
        put_u32(out, count);
        if (!count) continue;
        for (const Residue& r : *residues) {
            if (r.variants.empty()) continue;
            put_i32(out, r.label_seq);
            put_u32(out, std::uint32_t(r.variants.size()));
            for (const VariantTag& t : r.variants) write_variant(t, out);
        }
    }
}

}  // namespace

void write_variant(const VariantTag& tag, Bytes& out) {
    using namespace chemistry;
    // The tag and sub-tag bytes chosen here must agree with the switches in read_variant.
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, NTerminus>) put_u8(out, 0x01);
            else if constexpr (std::is_same_v<T, CTerminus>) put_u8(out, 0x02);
            else if constexpr (std::is_same_v<T, Disulfide>) put_u8(out, 0x03);
            else if constexpr (std::is_same_v<T, Protonation>) {
                put_u8(out, 0x04);
                std::visit(
                    [&](const auto& p) {
                        using P = std::decay_t<decltype(p)>;
                        if constexpr (std::is_same_v<P, HisDelta>) put_u8(out, 0x01);
                        else if constexpr (std::is_same_v<P, HisEpsilon>) put_u8(out, 0x02);
                        else if constexpr (std::is_same_v<P, HisDoubly>) put_u8(out, 0x03);
                        else {
                            // A custom protonation is the one state with a payload: its name
                            // follows the sub-tag and is read back by read_string.
                            put_u8(out, 0xFF);
                            put_text(out, p.name.view());
                        }
                    },
                    t.state);
            } else {
                // The catch-all branch: a new alternative added to VariantTag lands here, and
                // compiles only if it has a suitable text member.
                put_u8(out, 0xFE);
                put_text(out, t.text.view());
            }
        },
        tag);
}

void serialize_variants_section(std::span<const std::shared_ptr<const MoleculeEntity>> entities, Bytes& out) {
    write_section(entity::molecule::DerefRange<std::shared_ptr<const MoleculeEntity>>{entities}, out);
}
void serialize_variants_section(std::span<const MoleculeEntity> entities, Bytes& out) { write_section(entities, out); }

// The u16 prefix counts bytes, not characters, so a payload is at most 65535 bytes.
std::expected<std::string, AdapterError> read_string(Cursor& in) {
    auto n = in.u16();
    if (!n) return std::unexpected(AdapterError::invalid_format("Truncated variants section (expected u16)"));
    auto bytes = in.bytes(*n);
    if (!bytes) return std::unexpected(AdapterError::invalid_format("Truncated variant string payload"));
    // Checked before the string is built, so a tag never receives malformed text.
    auto ok = utf8::validate(*bytes);
    if (!ok)
        return std::unexpected(
            AdapterError::invalid_format("Variant string is not valid UTF-8: " + ok.error().display()));
    return std::string(*bytes);
}

// Reads one tag with its payload. Tags carry no length of their own, so an unknown one cannot be
// skipped and has to be an error.
std::expected<VariantTag, AdapterError> read_variant(Cursor& in) {
    using namespace chemistry;
    auto tag = in.u8();
    if (!tag) return std::unexpected(AdapterError::invalid_format("Truncated variants section (expected u8)"));
    switch (*tag) {
        case 0x01: return NTerminus{};
        case 0x02: return CTerminus{};
        case 0x03: return Disulfide{};
        case 0x04: {
            auto sub = in.u8();
            if (!sub) return std::unexpected(AdapterError::invalid_format("Truncated variants section (expected u8)"));
            switch (*sub) {
                case 0x01: return Protonation{HisDelta{}};
                case 0x02: return Protonation{HisEpsilon{}};
                case 0x03: return Protonation{HisDoubly{}};
                case 0xFF: {
                    TAVIK_TRY(std::string s, read_string(in));
                    return Protonation{CustomProtonation{std::move(s)}};
                }
                default:
                    return std::unexpected(
                        AdapterError::invalid_format("Unknown protonation sub-tag: " + hex_byte(*sub)));
            }
        }
        case 0xFE: {
            TAVIK_TRY(std::string s, read_string(in));
            return OtherVariant{std::move(s)};
        }
        default: return std::unexpected(AdapterError::invalid_format("Unknown variant tag: " + hex_byte(*tag)));
    }
}

std::expected<std::vector<ResidueVariants>, AdapterError> read_entity_variants(Cursor& in) {
    auto count = in.u32();
    if (!count) return std::unexpected(AdapterError::invalid_format("Truncated variants section (expected u32)"));
    std::vector<ResidueVariants> records;
    // A record needs at least 8 bytes: never reserve beyond what is left.
    records.reserve(std::min<std::size_t>(*count, in.remaining() / 8));
    for (std::uint32_t k = 0; k < *count; ++k) {
        util::poll(16);
        // These two checks guarantee the 8 bytes that the unchecked dereferences of i32 and u32
        // below rely on. They are separate so that the message names the field that is cut off:
        // with 5 bytes left, the number fits and the u32 is reported.
        if (in.remaining() < 4)
            return std::unexpected(AdapterError::invalid_format("Truncated variants section (expected i32)"));
        if (in.remaining() < 8)
            return std::unexpected(AdapterError::invalid_format("Truncated variants section (expected u32)"));
        ResidueVariants rv;
        rv.label_seq_id = *in.i32();
        const std::uint32_t tags = *in.u32();
        // A tag takes at least one byte, so the bytes left bound the reservation. A claimed count
        // of a million with 10 bytes left reserves 10, and the loop then fails on truncation.
        rv.tags.reserve(std::min<std::size_t>(tags, in.remaining()));
        for (std::uint32_t t = 0; t < tags; ++t) {
            util::poll(16);
            TAVIK_TRY(VariantTag v, read_variant(in));
            rv.tags.push_back(std::move(v));
        }
        records.push_back(std::move(rv));
    }
    return records;
}

std::expected<std::vector<std::vector<ResidueVariants>>, AdapterError> deserialize_variants_section(
    Cursor& in, std::size_t entity_count) {
    std::vector<std::vector<ResidueVariants>> out;
    // The result has one element per entity, empty where the count was zero, so its index is the
    // entity's index.
    for (std::size_t e = 0; e < entity_count; ++e) {
        TAVIK_TRY(auto records, read_entity_variants(in));
        out.push_back(std::move(records));
    }
    return out;
}

void apply_variants(MoleculeEntity& entity, std::vector<ResidueVariants> records) {
    auto* residues = entity.residues();
    // With no records the entity keeps the variants it has; residues are changed only where a
    // record names them.
    if (!residues || records.empty()) return;
    // First residue per number; a map keeps forged record lists linear.
    FastMap<std::int32_t, std::size_t> first;
    first.reserve(residues->size());
    // try_emplace keeps the earliest index: residues numbered 5, 5, 6 map 5 to index 0 and 6 to
    // index 2. If two records share a number, the later one's tags replace the earlier one's.
    for (std::size_t i = 0; i < residues->size(); ++i) first.try_emplace((*residues)[i].label_seq, i);
    for (auto& rec : records) {
        auto it = first.find(rec.label_seq_id);
        if (it == first.end()) {
            // An unknown number costs only its own record; the remaining records are still
            // applied.
            TAVIK_LOG(Warn, "tavik::ops::wire::deserialize",
                      "Variants section references unknown label_seq_id {}; skipping", rec.label_seq_id);
            continue;
        }
        (*residues)[it->second].variants = std::move(rec.tags);
    }
}

}  // namespace tavik::ops::wire::variants
