/*
 * Writes entities as one version-2 assembly snapshot: head, then all atom rows, then the variants
 * section. write_all does the work for both kinds of input, shared handles and plain entities. It
 * measures first, asks the Placer once for a block of the exact total size, and fills that block
 * front to back. The functions returning Bytes supply a Placer backed by a vector. write_atom_row
 * stands apart: it appends a single row to a growing buffer, as the delta writer needs.
 */
#include "ops/wire/serialize.hpp"

#include <array>
#include <bit>
#include <cstring>

#include "adapters/table.hpp"
#include "ops/wire/variants.hpp"
#include "util/poll.hpp"

namespace tavik::ops::wire::serialize {

namespace {
// Tied to the 33-byte rows: the snapshot reader picks its row size from this byte.
constexpr std::uint8_t kVersion = 2;

// An entity of protein kind is always written with the protein type, whatever its molecule_type()
// returns.
std::uint8_t header_type(const MoleculeEntity& e) {
    return e.kind() == EntityKind::Protein ? std::uint8_t(MoleculeType::Protein) : std::uint8_t(e.molecule_type());
}

// The byte swap gives big-endian order on a little-endian host. The copy goes through memcpy
// because row offsets such as 15 and 29 are not aligned for a 32-bit store.
void put_be32(std::uint8_t* at, std::uint32_t v) {
    v = __builtin_bswap32(v);
    std::memcpy(at, &v, 4);
}

// The two symbol bytes of each element code (a one-letter symbol ends in 0).
const std::array<std::array<std::uint8_t, 2>, Element::count>& symbol_bytes() {
    // Built on the first call and kept, so filling a row costs a lookup and not a symbol query per
    // atom.
    static const auto table = [] {
        std::array<std::array<std::uint8_t, 2>, Element::count> t{};
        for (std::size_t c = 0; c < Element::count; ++c) {
            const std::string_view sym = Element(Element::Code(c)).symbol();
            t[c] = {std::uint8_t(sym[0]), std::uint8_t(sym.size() > 1 ? sym[1] : 0)};
        }
        return t;
    }();
    return table;
}

// One version-2 row of atom i, as write_atom_row lays it out.
void fill_row(std::uint8_t* row, const AtomColumns& cols, std::uint32_t i, const ResName& residue_name,
              std::int32_t residue_number) {
    // Offsets: position 0, residue name 12, residue number 15, atom name 19, element 23, B-factor
    // 25, occupancy 29, ending at 33. row_fields in the reader uses the same ones, so both must
    // change together.
    const Vec3 p = cols.positions[i];
    put_be32(row, std::bit_cast<std::uint32_t>(p.x));
    put_be32(row + 4, std::bit_cast<std::uint32_t>(p.y));
    put_be32(row + 8, std::bit_cast<std::uint32_t>(p.z));
    std::memcpy(row + 12, residue_name.bytes.data(), 3);
    put_be32(row + 15, std::uint32_t(residue_number));
    std::memcpy(row + 19, cols.names[i].bytes.data(), 4);
    const Element e = cols.elements[i];
    // A code outside the table is written as Unknown, which keeps the index in range.
    const auto& sym = symbol_bytes()[e.code < Element::count ? e.code : Element::Unknown];
    row[23] = sym[0];
    row[24] = sym[1];
    put_be32(row + 25, std::bit_cast<std::uint32_t>(cols.b_factors[i]));
    put_be32(row + 29, std::bit_cast<std::uint32_t>(cols.occupancies[i]));
}

// Head (magic, version, entity headers), rows, variants section: the small
// parts are made first, so the whole size is known before `place` hands out
// the memory, and the rows are written straight into it.
template <class Range, class Get>
void write_all(const Range& entities, Get get, auto write_section, const Placer& place) {
    std::size_t chain_bytes = 0, rows = 0;
    for (const auto& h : entities) {
        const MoleculeEntity& e = get(h);
        // The same cut that put_text applies, so an overlong chain id is counted at the length
        // really written.
        chain_bytes += capped_text_length(e.chain_id());
        rows += adapters::table::flat_row_count(e);
    }
    Bytes head;
    // 13 bytes are magic, version and entity count; each entity adds 11 for type, row count, id
    // and chain length. One entity with chain "A" gives 13 + 11 + 1 = 25.
    head.reserve(13 + 11 * entities.size() + chain_bytes);
    put_bytes(head, "ASSEMBLY");
    put_u8(head, kVersion);
    put_u32(head, std::uint32_t(entities.size()));
    for (const auto& h : entities) {
        const MoleculeEntity& e = get(h);
        put_u8(head, header_type(e));
        put_u32(head, std::uint32_t(adapters::table::flat_row_count(e)));
        put_u32(head, e.id());
        put_text(head, e.chain_id());
    }
    Bytes section;
    write_section(entities, section);

    // The size relies on flat_row_count matching the number of rows walk_entity_rows visits. If
    // the two differed, the section would land at the wrong place or the writes would leave the
    // block.
    std::uint8_t* out = place(head.size() + 33 * rows + section.size());
    std::memcpy(out, head.data(), head.size());
    std::uint8_t* row = out + head.size();
    for (const auto& h : entities) {
        const MoleculeEntity& e = get(h);
        const AtomColumns& cols = e.atoms();
        // Rows follow in the order of the entity headers, which is how the reader assigns them: it
        // takes each header's row count from one continuous run.
        adapters::table::walk_entity_rows(e, [&](std::uint32_t i, const ResName& name, std::int32_t number) {
            util::poll(32);
            fill_row(row, cols, i, name, number);
            row += 33;
        });
    }
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!section.empty()) std::memcpy(row, section.data(), section.size());
}

// The resize happens inside the callback, before the pointer is taken. The pointer stays good
// because write_all asks for memory only once.
Bytes into_bytes(auto write) {
    Bytes out;
    write([&out](std::size_t size) {
        out.resize(size);
        return out.data();
    });
    return out;
}
}  // namespace

void write_atom_row(const AtomRef& a, const ResName& residue_name, std::int32_t residue_number, bool extended,
                    Bytes& out) {
    // The row is assembled on the stack and appended once.
    std::uint8_t row[33];
    // Stores v at offset `at`, highest byte first, independent of the host's byte order.
    auto be = [&](std::size_t at, std::uint32_t v) {
        row[at] = std::uint8_t(v >> 24);
        row[at + 1] = std::uint8_t(v >> 16);
        row[at + 2] = std::uint8_t(v >> 8);
        row[at + 3] = std::uint8_t(v);
    };
    be(0, std::bit_cast<std::uint32_t>(a.position.x));
    be(4, std::bit_cast<std::uint32_t>(a.position.y));
    be(8, std::bit_cast<std::uint32_t>(a.position.z));
    std::memcpy(row + 12, residue_name.view().data(), 3);
    be(15, std::uint32_t(residue_number));
    std::memcpy(row + 19, a.name.view().data(), 4);
    std::string_view sym = a.element.symbol();
    row[23] = std::uint8_t(sym[0]);
    row[24] = sym.size() > 1 ? std::uint8_t(sym[1]) : 0;
    be(25, std::bit_cast<std::uint32_t>(a.b_factor));
    be(29, std::bit_cast<std::uint32_t>(a.occupancy));
    // The short form is a plain prefix of the long one, so the row is always built in full and
    // only the copied length differs.
    out.insert(out.end(), row, row + (extended ? 33 : 25));
}

// The entities are reached through the assembly's handles, so none is copied to be written.
void serialize_assembly_into(const Assembly& assembly, const Placer& place) {
    write_all(
        assembly.entities(), [](const Assembly::Handle& h) -> const MoleculeEntity& { return *h; },
        [](const auto& e, Bytes& out) { variants::serialize_variants_section(std::span(e), out); }, place);
}

// Gives the same layout as serialize_assembly_into for entities that are not held in an Assembly.
void serialize_entities_into(std::span<const MoleculeEntity> entities, const Placer& place) {
    write_all(
        entities, [](const MoleculeEntity& e) -> const MoleculeEntity& { return e; },
        [](const auto& e, Bytes& out) { variants::serialize_variants_section(e, out); }, place);
}

Bytes serialize_assembly(const Assembly& assembly) {
    return into_bytes([&](const Placer& place) { serialize_assembly_into(assembly, place); });
}

Bytes serialize_entities(std::span<const MoleculeEntity> entities) {
    return into_bytes([&](const Placer& place) { serialize_entities_into(entities, place); });
}

}  // namespace tavik::ops::wire::serialize
