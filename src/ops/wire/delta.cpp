/*
 * Turns a list of assembly edits into one delta message and back. The writer makes a refusal pass
 * over the whole list first, then appends a 13-byte head and, per edit, a tag byte and the fields
 * of that edit's type. The reader checks size, magic and version before it walks the edits with
 * one Cursor, which the list readers share and advance, so fields must be read in exactly the
 * order they were written. The first error ends decoding, and the edits decoded so far are dropped
 * with it. Atom rows and variant tags use the same encoders and decoders as the assembly snapshot.
 */
#include "ops/wire/delta.hpp"

#include <cstring>

#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"
#include "ops/wire/variants.hpp"
#include "util/expected.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"

namespace tavik::ops::wire::delta {

namespace {
// All eight bytes are copied and compared, the zero padding included, so this is a plain array
// with a fixed length and not a C string.
constexpr char kMagic[8] = {'D', 'E', 'L', 'T', 'A', 0, 0, 0};

// One shared text for a missing four-byte field, whether an id, an index or a count ran out.
std::unexpected<AdapterError> truncated_u32() {
    return std::unexpected(AdapterError::invalid_format("Truncated delta (expected u32)"));
}


// A u32 count, then 12 bytes per point in x, y, z order: two points take 4 + 24 = 28 bytes.
// read_coord_list is the inverse.
void put_coords(Bytes& out, const std::vector<Vec3>& coords) {
    put_u32(out, std::uint32_t(coords.size()));
    for (const Vec3& p : coords) {
        put_f32(out, p.x);
        put_f32(out, p.y);
        put_f32(out, p.z);
    }
}

// A u32 count, then the tags back to back with no length of their own, so read_variant_list
// depends on read_variant consuming exactly what write_variant wrote.
void put_variants(Bytes& out, const std::vector<VariantTag>& tags) {
    put_u32(out, std::uint32_t(tags.size()));
    for (const VariantTag& t : tags) variants::write_variant(t, out);
}

// Picks the alternative by whether it has a residue_index member, not by a list of types, so an
// edit type with such a member gets the width check in serialize_edits without a change here.
std::optional<std::uint64_t> residue_index_of(const edit::AssemblyEdit& e) {
    return std::visit(
        [](const auto& x) -> std::optional<std::uint64_t> {
            if constexpr (requires { x.residue_index; }) return x.residue_index;
            else return std::nullopt;
        },
        e);
}
}  // namespace

std::string DeltaSerializeError::display() const {
    if (kind == Kind::ResidueIndexTooWide)
        return fmt("edit {} has residue index {} beyond the 32-bit wire field", index, residue_index);
    return fmt("topology edit at index {} cannot be serialized as a delta; broadcast a full assembly snapshot instead",
               index);
}

std::expected<Bytes, DeltaSerializeError> serialize_edits(std::span<const edit::AssemblyEdit> edits) {
    // Refusals first, in list order, so no partial message is ever built.
    for (std::size_t i = 0; i < edits.size(); ++i) {
        // These two types have no branch in the writing visitor below. Without this refusal their
        // tag byte would go out with no fields after it.
        if (std::holds_alternative<edit::AddEntity>(edits[i]) || std::holds_alternative<edit::RemoveEntity>(edits[i]))
            return std::unexpected(DeltaSerializeError{DeltaSerializeError::Kind::Topology, i, 0});
        // The wire field is 32 bits wide: 4294967295 still passes, while 4294967296 is refused
        // because the cast below would turn it into 0 and address another residue.
        if (auto r = residue_index_of(edits[i]); r && *r > 0xFFFFFFFFull)
            return std::unexpected(DeltaSerializeError{DeltaSerializeError::Kind::ResidueIndexTooWide, i, *r});
    }
    Bytes out;
    // Only a first guess at the size; long coordinate or atom lists make the buffer grow past it.
    out.reserve(16 + 32 * edits.size());
    out.insert(out.end(), kMagic, kMagic + 8);
    // The version whose atom rows are 33 bytes. It has to agree with the extended flag given to
    // write_atom_row below.
    put_u8(out, 2);
    put_u32(out, std::uint32_t(edits.size()));
    for (const auto& e : edits) {
        // The tag that deserialize_edits switches on. It must come before the fields, since
        // nothing else tells the reader which layout follows.
        put_u8(out, std::uint8_t(edit::edit_kind(e)));
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                // The branches are chosen at compile time per edit type, and the order of the puts
                // in each is the wire layout that the matching case in deserialize_edits reads.
                if constexpr (std::is_same_v<T, edit::SetEntityCoords>) {
                    put_u32(out, x.entity_id);
                    put_coords(out, x.coords);
                } else if constexpr (std::is_same_v<T, edit::SetResidueCoords>) {
                    put_u32(out, x.entity_id);
                    put_u32(out, std::uint32_t(x.residue_index));
                    put_coords(out, x.coords);
                } else if constexpr (std::is_same_v<T, edit::MutateResidue>) {
                    put_u32(out, x.entity_id);
                    put_u32(out, std::uint32_t(x.residue_index));
                    put_bytes(out, x.new_name.view());
                    put_u32(out, std::uint32_t(x.atoms.size()));
                    for (const Atom& a : x.atoms) {
                        const AtomRef ref{a.position, a.occupancy, a.b_factor, a.element, a.name, a.formal_charge};
                        // The row layout has a slot for a residue number, but the edit already
                        // names its residue by index, so 0 fills it and the reader ignores it.
                        serialize::write_atom_row(ref, x.new_name, 0, true, out);
                    }
                    put_variants(out, x.variants);
                } else if constexpr (std::is_same_v<T, edit::SetVariants>) {
                    put_u32(out, x.entity_id);
                    put_u32(out, std::uint32_t(x.residue_index));
                    put_variants(out, x.variants);
                }
            },
            e);
    }
    return out;
}

std::expected<std::vector<Vec3>, AdapterError> read_coord_list(Cursor& in) {
    auto n = in.u32();
    if (!n) return truncated_u32();
    std::vector<Vec3> out;
    // The count comes from the message, so the reservation is capped by what the remaining bytes
    // can hold: a count of 4 billion with 24 bytes left reserves 2 points, and the loop then fails
    // on the third.
    out.reserve(std::min<std::size_t>(*n, in.remaining() / 12));
    for (std::uint32_t i = 0; i < *n; ++i) {
        util::poll(8);
        // Checked once per point, which is what allows the three reads below to be dereferenced
        // without a test.
        if (in.remaining() < 12) return std::unexpected(AdapterError::invalid_format("Truncated coord list in delta"));
        Vec3 p;
        p.x = *in.f32();
        p.y = *in.f32();
        p.z = *in.f32();
        out.push_back(p);
    }
    return out;
}

std::expected<std::vector<VariantTag>, AdapterError> read_variant_list(Cursor& in) {
    auto n = in.u32();
    if (!n) return truncated_u32();
    std::vector<VariantTag> out;
    // Capped as in read_coord_list, but tags vary in length, so each is taken as at least one
    // byte.
    out.reserve(std::min<std::size_t>(*n, in.remaining()));
    for (std::uint32_t i = 0; i < *n; ++i) {
        util::poll(16);
        TAVIK_TRY(VariantTag t, variants::read_variant(in));
        out.push_back(std::move(t));
    }
    return out;
}

std::expected<std::vector<edit::AssemblyEdit>, AdapterError> deserialize_edits(std::span<const std::uint8_t> bytes) {
    // The head is 8 bytes of magic, 1 of version and 4 of count. At least 13 bytes are therefore
    // present from here on, so the version byte and the count can be read without further checks.
    if (bytes.size() <= 12) return std::unexpected(AdapterError::invalid_format("Data too short for delta header"));
    if (std::memcmp(bytes.data(), kMagic, 8) != 0)
        return std::unexpected(AdapterError::invalid_format("Invalid magic number for delta format"));
    const std::uint8_t version = bytes[8];
    if (version != 1 && version != 2)
        return std::unexpected(AdapterError::invalid_format(fmt("Unsupported delta wire version: {}", version)));
    Cursor in(bytes.data() + 9, bytes.size() - 9);
    const std::uint32_t count = *in.u32();
    // Version 1 rows stop after the element symbol at 25 bytes; version 2 adds B-factor and
    // occupancy, 4 bytes each.
    const std::size_t row_size = version == 1 ? 25 : 33;
    std::vector<edit::AssemblyEdit> out;
    // An edit needs at least 9 bytes.
    out.reserve(std::min<std::size_t>(count, in.remaining() / 9));
    for (std::uint32_t k = 0; k < count; ++k) {
        util::poll(64);
        // Taken before the tag is read, so the limits in the cases below count the tag byte too: 5
        // is tag plus entity id, 9 adds the residue index.
        const std::size_t r = in.remaining();
        if (r == 0) return std::unexpected(AdapterError::invalid_format("Truncated delta (expected tag byte)"));
        const std::uint8_t tag = *in.u8();
        switch (tag) {
            case 0x01: {
                if (r < 5) return truncated_u32();
                edit::SetEntityCoords e;
                e.entity_id = *in.u32();
                TAVIK_TRY(e.coords, read_coord_list(in));
                out.emplace_back(std::move(e));
                break;
            }
            case 0x02: {
                if (r < 9) return truncated_u32();
                edit::SetResidueCoords e;
                e.entity_id = *in.u32();
                e.residue_index = *in.u32();
                TAVIK_TRY(e.coords, read_coord_list(in));
                out.emplace_back(std::move(e));
                break;
            }
            case 0x03: {
                if (r < 9) return truncated_u32();
                // The limits rise field by field, 9, then 12 with the name, then 16 with the atom
                // count, so that the error names the first field that ran out. Once all three
                // pass, the reads below cannot come up empty.
                if (r < 12)
                    return std::unexpected(
                        AdapterError::invalid_format("Truncated delta (expected 3-byte residue name)"));
                if (r < 16) return truncated_u32();
                edit::MutateResidue e;
                e.entity_id = *in.u32();
                e.residue_index = *in.u32();
                e.new_name = ResName::raw(in.bytes(3)->data());
                const std::uint32_t atoms = *in.u32();
                // Capped by the whole rows that still fit: 100 bytes left in version 2 allow 3
                // rows, whatever the count says.
                e.atoms.reserve(std::min<std::size_t>(atoms, in.remaining() / row_size));
                for (std::uint32_t i = 0; i < atoms; ++i) {
                    util::poll(16);
                    auto row = in.bytes(row_size);
                    if (!row)
                        return std::unexpected(
                            AdapterError::invalid_format("Truncated atom row in delta MutateResidue"));
                    // The row's own residue name and number are dropped; new_name and
                    // residue_index of the edit stand for every atom. Version 1 rows get occupancy
                    // 1 and B-factor 0.
                    auto [atom, res, num] =
                        deserialize::read_atom_row(reinterpret_cast<const std::uint8_t*>(row->data()), version == 2);
                    e.atoms.push_back(atom);
                }
                TAVIK_TRY(e.variants, read_variant_list(in));
                out.emplace_back(std::move(e));
                break;
            }
            case 0x04: {
                if (r < 9) return truncated_u32();
                edit::SetVariants e;
                e.entity_id = *in.u32();
                e.residue_index = *in.u32();
                TAVIK_TRY(e.variants, read_variant_list(in));
                out.emplace_back(std::move(e));
                break;
            }
            // An unknown tag ends decoding, since edits carry no length by which it could be
            // skipped.
            default: return std::unexpected(AdapterError::invalid_format("Unknown delta edit tag: " + hex_byte(tag)));
        }
    }
    return out;
}

}  // namespace tavik::ops::wire::delta
