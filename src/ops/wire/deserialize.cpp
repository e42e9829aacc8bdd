#include "ops/wire/deserialize.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <tuple>

#include "adapters/table.hpp"
#include "ops/wire/cursor.hpp"
#include "ops/wire/variants.hpp"
#include "util/expected.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tavik::ops::wire::deserialize {

namespace {

struct Header {
    std::string_view chain;  // into the message
    std::uint32_t atoms = 0;
    std::uint32_t id = 0;
    std::uint8_t type = 0;
};

std::expected<Header, AdapterError> read_header(Cursor& in) {
    Header h;
    auto type = in.u8();
    if (!type) return std::unexpected(AdapterError::invalid_format("Truncated entity header (expected molecule type)"));
    if (*type > 8) return std::unexpected(AdapterError::invalid_format(fmt("Unknown molecule type byte: {}", *type)));
    auto atoms = in.u32();
    if (!atoms) return std::unexpected(AdapterError::invalid_format("Truncated entity header (expected atom count)"));
    auto id = in.u32();
    if (!id) return std::unexpected(AdapterError::invalid_format("Truncated entity header (expected entity id)"));
    auto len = in.u16();
    if (!len) return std::unexpected(AdapterError::invalid_format("Truncated entity header (expected chain length)"));
    auto chain = in.bytes(*len);
    if (!chain) return std::unexpected(AdapterError::invalid_format("Truncated entity header (chain string)"));
    if (!utf8::is_valid(*chain)) return std::unexpected(AdapterError::invalid_format("Chain id is not valid UTF-8"));
    h.type = *type;
    h.atoms = *atoms;
    h.id = *id;
    h.chain = *chain;
    return h;
}

Element element_from_bytes(const std::uint8_t* p) {
    std::string_view s(reinterpret_cast<const char*>(p), 2);
    if ((p[0] | p[1]) < 0x80) {
        // ASCII: from_symbol trims the white space the general path trims first.
        while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
        while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
        return Element::from_symbol(s);
    }
    if (!utf8::is_valid(s)) return Element::Unknown;
    while (!s.empty() && s.front() == '\0') s.remove_prefix(1);
    while (!s.empty() && s.back() == '\0') s.remove_suffix(1);
    return Element::from_symbol(unicode::trim_white_space(s));
}

// element_from_bytes remembered per pair of symbol bytes: a message names a
// handful of elements over and over.
class ElementMemo {
public:
    Element operator()(const std::uint8_t* p) {
        std::uint8_t& slot = code_plus_one_[std::size_t(p[0]) << 8 | p[1]];
        if (slot == 0) slot = std::uint8_t(element_from_bytes(p).value() + 1);
        return Element::from_u8(std::uint8_t(slot - 1));
    }

private:
    std::vector<std::uint8_t> code_plus_one_ = std::vector<std::uint8_t>(1 << 16, 0);
};

// One row's fields; version 1 rows keep the default occupancy and B-factor.
struct RowFields {
    Vec3 position;
    ResName res_name;
    std::int32_t res_id = 0;
    AtomName name;
    float b_factor = 0.0f;
    float occupancy = 1.0f;
};

RowFields row_fields(const std::uint8_t* row, bool extended) {
    RowFields f;
    f.position = {load_f32(row), load_f32(row + 4), load_f32(row + 8)};
    f.res_name = ResName::raw(reinterpret_cast<const char*>(row + 12));
    f.res_id = std::int32_t(load_u32(row + 15));
    f.name = AtomName::raw(reinterpret_cast<const char*>(row + 19));
    if (extended) {
        f.b_factor = load_f32(row + 25);
        f.occupancy = load_f32(row + 29);
    }
    return f;
}

// One header's rows, decoded into the columns its entity keeps.
struct EntityRows {
    AtomColumns atoms;
    std::vector<ResName> res_names;
    std::vector<std::int32_t> res_ids;

    void read(const std::uint8_t* p, std::uint32_t count, std::size_t row_size, bool extended, ElementMemo& element) {
        // Sized once and filled by index: a push per column per row costs
        // more than the decoding itself.
        atoms.positions.resize(count);
        atoms.occupancies.resize(count);
        atoms.b_factors.resize(count);
        atoms.elements.resize(count);
        atoms.names.resize(count);
        res_names.resize(count);
        res_ids.resize(count);
        atoms.formal_charges.assign(count, 0);
        atoms.observed.assign(count, true);
        for (std::uint32_t r = 0; r < count; ++r, p += row_size) {
            // Reported per block of rows: the counter's store would otherwise
            // be redone after every byte store of the row.
            if (r % 256 == 0) util::poll(16 * 256);
            const RowFields f = row_fields(p, extended);
            atoms.positions[r] = f.position;
            atoms.occupancies[r] = f.occupancy;
            atoms.b_factors[r] = f.b_factor;
            atoms.elements[r] = element(p + 23);
            atoms.names[r] = f.name;
            res_names[r] = f.res_name;
            res_ids[r] = f.res_id;
        }
    }
};
}  // namespace

std::tuple<Atom, ResName, std::int32_t> read_atom_row(const std::uint8_t* row, bool extended) {
    const RowFields f = row_fields(row, extended);
    Atom a;
    a.position = f.position;
    a.name = f.name;
    a.element = element_from_bytes(row + 23);
    a.b_factor = f.b_factor;
    a.occupancy = f.occupancy;
    return {a, f.res_name, f.res_id};
}

std::expected<Assembly, AdapterError> deserialize_assembly(std::span<const std::uint8_t> bytes) {
    if (bytes.size() <= 12) return std::unexpected(AdapterError::invalid_format("Data too short for assembly header"));
    if (std::memcmp(bytes.data(), "ASSEMBLY", 8) != 0)
        return std::unexpected(AdapterError::invalid_format("Invalid magic number for assembly binary format"));
    const std::uint8_t version = bytes[8];
    if (version != 1 && version != 2)
        return std::unexpected(AdapterError::invalid_format(fmt("Unsupported assembly wire version: {}", version)));
    const std::uint32_t count = load_u32(bytes.data() + 9);
    if (count > (bytes.size() - 13) / 9)
        return std::unexpected(AdapterError::invalid_format("Entity count exceeds available data"));

    // The headers are walked twice, checked and summed first, then read
    // again while building, so nothing is kept per header.
    Cursor in(bytes.data() + 13, bytes.size() - 13);
    const Cursor first_header = in;
    std::uint64_t total_rows = 0;  // at most 2^32 headers of 2^32 - 1 rows: fits
    for (std::uint32_t k = 0; k < count; ++k) {
        util::poll(32);
        TAVIK_TRY(const Header h, read_header(in));
        total_rows += h.atoms;
    }

    const std::size_t row_size = version == 1 ? 25 : 33;
    const bool extended = version == 2;
    if (total_rows > in.remaining() / row_size)
        return std::unexpected(AdapterError::invalid_format("Data too short for atom data"));

    // Each entity is made in its own shared block and its variants block read
    // right after it, so no list of plain entities or of every entity's
    // records is held beside the assembly's handles.
    Cursor section(in.position() + total_rows * row_size, in.remaining() - total_rows * row_size);
    std::vector<std::shared_ptr<MoleculeEntity>> entities;
    entities.reserve(count);
    ElementMemo element;
    Cursor header_in = first_header;
    for (std::uint32_t k = 0; k < count; ++k) {
        const Header h = *read_header(header_in);
        if (h.atoms == 0) {
            entities.push_back(std::make_shared<MoleculeEntity>(
                adapters::table::empty_entity(h.id, MoleculeType(h.type), std::string(h.chain))));
        } else {
            // A header's rows are one entity of one chain text: what the flat
            // table would make of them, without the table.
            auto bytes_of_rows = *in.bytes(std::size_t(h.atoms) * row_size);
            EntityRows rows;
            rows.read(reinterpret_cast<const std::uint8_t*>(bytes_of_rows.data()), h.atoms, row_size, extended,
                      element);
            entities.push_back(std::make_shared<MoleculeEntity>(adapters::table::entity_from_rows(
                h.id, h.type, std::string(h.chain), std::move(rows.atoms), rows.res_names, rows.res_ids, {})));
        }
        TAVIK_TRY(auto records, variants::read_entity_variants(section));
        variants::apply_variants(*entities.back(), std::move(records));
    }
    return Assembly(std::move(entities));
}

}  // namespace tavik::ops::wire::deserialize
