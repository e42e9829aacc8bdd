/*
 * Renders molecule entities as PDB text, appending records to one growing string.
 * write_pdb_document walks the entities in order: polymers go through write_polymer_atoms and get
 * a closing TER, small molecules and bulk go through write_hetatm. Both paths end in
 * write_atom_line, which tries a fixed stack buffer first and pads field by field when something
 * is too wide. One serial counter is passed by reference along these paths, so numbering continues
 * across entities. Residue numbers under a blank chain column are gathered before the first
 * record, because a ligand may come ahead of the polymer whose numbers it must avoid.
 */
#include "adapters/pdb/write.hpp"

#include <algorithm>

#include <charconv>
#include <cstring>

#include "adapters/pdb/fields.hpp"
#include "util/fixed.hpp"
#include "util/poll.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::pdb::write {

namespace {

void pad_left(std::string& out, std::size_t len, std::size_t width) {
    // The test also guards the unsigned subtraction, which would wrap to a huge count for text
    // wider than the field.
    if (len < width) out.append(width - len, ' ');
}

void append_right(std::string& out, std::string_view s, std::size_t width) {
    pad_left(out, s.size(), width);
    out.append(s);
}

template <class Int>
void append_int_right(std::string& out, Int v, std::size_t width) {
    // A 64-bit integer needs at most 20 characters with its sign, so to_chars cannot run out of
    // room and its error code is not checked.
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    append_right(out, std::string_view(buf, std::size_t(r.ptr - buf)), width);
}

void append_fixed_right(std::string& out, float v, int decimals, std::size_t width) {
    // The length is known only after formatting, so the number is appended first and the padding
    // is then inserted in front of it at the remembered offset.
    std::size_t at = out.size();
    append_fixed(out, v, decimals);
    std::size_t len = out.size() - at;
    if (len < width) out.insert(at, width - len, ' ');
}

bool ascii(std::string_view s) {
    // ORing the bytes together keeps the high bit if one of them has it, so a single comparison at
    // the end decides. Empty text counts as ASCII.
    unsigned char any = 0;
    for (char c : s) any |= static_cast<unsigned char>(c);
    return any < 0x80;
}

std::string_view res_name_text(const ResName& name) {
    return ascii(name.view()) || utf8::is_valid(name.view()) ? name.view() : std::string_view("UNK");
}

// Names and numbers the TER record after the polymer's last residue. The caller has already
// advanced the serial, unlike write_hetatm, which advances it itself.
void append_ter(std::string& out, std::uint64_t serial, const Residue& last, char chain) {
    out.append("TER   ");
    append_int_right(out, serial, 5);
    out.append("      ");
    append_right(out, res_name_text(last.name), 3);
    out.push_back(' ');
    out.push_back(chain);
    append_int_right(out, last.label_seq, 4);
    out.push_back('\n');
}

void write_hetatm(const AtomColumns& atoms, std::size_t i, std::uint64_t& serial, std::int32_t seq,
                  const ResName& res_name, std::string& out) {
    ++serial;
    write_atom_line("HETATM", serial, atoms.atom_ref(i), seq, ' ', res_name, out);
}

}  // namespace

// An empty id and a longer one such as "AA" both become a space, so several polymers can share the
// blank column. blank_chain_numbers calls this same function to find them, which keeps the two in
// agreement.
char polymer_chain_byte(const std::string& chain_id) { return chain_id.size() == 1 ? chain_id[0] : ' '; }

namespace {

// The name field of columns 13-16; false when those 4 bytes are not UTF-8.
bool name_field(char (&field)[4], const AtomName& name, Element element) {
    // With a carbon, the name "CA" gives " CA "; with calcium, whose symbol has two letters, it
    // gives "CA  ". A four-character name such as "HG11" needs all the columns and also starts at
    // the first.
    std::string_view trimmed = fields::trim_blank(name.view());
    std::memset(field, ' ', 4);
    // Two-letter elements start in column 13 so the symbol stays in 13-14.
    bool from_13 = (element.code != Element::Unknown && element.symbol().size() == 2) || trimmed.size() == 4;
    std::size_t at = from_13 ? 0 : 1;
    for (std::size_t i = 0; i < trimmed.size() && at + i < 4; ++i) field[at + i] = trimmed[i];
    const std::string_view f(field, 4);
    return ascii(f) || utf8::is_valid(f);
}

// Right-aligned decimal in field[0, width); false when it needs more room.
bool int_into_field(char* field, std::size_t width, std::int64_t v) {
    char* p = field + width;
    // Negating in unsigned arithmetic is defined even for the smallest 64-bit value. For -12 in
    // width 4 the digits 2 and 1 go in from the right, then the sign, then one space, giving "
    // -12". Width 4 thus holds -999 to 9999.
    std::uint64_t n = v < 0 ? 0 - std::uint64_t(v) : std::uint64_t(v);
    do {
        // On failure the field is already partly overwritten, so the caller must discard the
        // buffer.
        if (p == field) return false;
        *--p = char('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (v < 0) {
        if (p == field) return false;
        *--p = '-';
    }
    while (p > field) *--p = ' ';
    return true;
}

// The whole record in one buffer when every field fits its columns, which
// validate_writable makes the rule; false leaves the field-by-field writer
// to print what is wider.
bool fixed_width_line(std::string_view record, std::uint64_t serial, const AtomRef& atom, std::int32_t seq,
                      char chain, const ResName& res_name, std::string& out) {
    constexpr std::size_t kLine = 79;  // through column 78 and the line feed
    char line[kLine];
    const std::string_view sym = atom.element.symbol();
    // The serial limit is what lets the result of int_into_field be ignored for the five-byte
    // serial below.
    if (record.size() != 6 || serial > 99999 || sym.empty() || sym.size() > 2) return false;
    std::memcpy(line, record.data(), 6);
    int_into_field(line + 6, 5, std::int64_t(serial));
    line[11] = ' ';
    char name[4];
    if (!name_field(name, atom.name, atom.element)) std::memcpy(name, "X   ", 4);
    std::memcpy(line + 12, name, 4);
    line[16] = ' ';
    std::memcpy(line + 17, res_name_text(res_name).data(), 3);  // always 3 bytes
    line[20] = ' ';
    line[21] = chain;
    // Returning false here or below leaves `out` untouched, since the line is appended only once
    // complete. The fallback writer can then start the record from scratch.
    if (!int_into_field(line + 22, 4, seq)) return false;
    std::memset(line + 26, ' ', 4);
    constexpr auto coord = fixed_into_field<kCoordDecimals, kCoordWidth>;
    constexpr auto value = fixed_into_field<kValueDecimals, kValueWidth>;
    if (!coord(line + 30, atom.position.x) || !coord(line + 38, atom.position.y) ||
        !coord(line + 46, atom.position.z) || !value(line + 54, atom.occupancy) || !value(line + 60, atom.b_factor))
        return false;
    std::memset(line + 66, ' ', 10);
    // A one-letter symbol is right-aligned, so carbon gives " C" and calcium, once upper-cased
    // below, "CA".
    line[76] = sym.size() == 2 ? sym[0] : ' ';
    line[77] = sym.back();
    for (char* c = line + 76; c < line + 78; ++c)
        if (*c >= 'a' && *c <= 'z') *c = char(*c - 32);
    line[78] = '\n';
    out.append(line, kLine);
    return true;
}

}  // namespace

void append_name_field(std::string& out, const AtomName& name, Element element) {
    char field[4];
    out.append(name_field(field, name, element) ? std::string_view(field, 4) : std::string_view("X   "));
}

void write_atom_line(std::string_view record, std::uint64_t serial, const AtomRef& atom, std::int32_t seq,
                     char chain, const ResName& res_name, std::string& out) {
    // The code below must keep the same column layout as fixed_width_line; it differs in that a
    // value too wide for its field is printed whole and shifts the rest of the line to the right.
    if (fixed_width_line(record, serial, atom, seq, chain, res_name, out)) return;
    out.append(record);
    append_int_right(out, serial, 5);
    out.push_back(' ');
    append_name_field(out, atom.name, atom.element);
    out.push_back(' ');
    append_right(out, res_name_text(res_name), 3);
    out.push_back(' ');
    out.push_back(chain);
    append_int_right(out, seq, 4);
    out.append("    ");
    append_fixed_right(out, atom.position.x, kCoordDecimals, kCoordWidth);
    append_fixed_right(out, atom.position.y, kCoordDecimals, kCoordWidth);
    append_fixed_right(out, atom.position.z, kCoordDecimals, kCoordWidth);
    append_fixed_right(out, atom.occupancy, kValueDecimals, kValueWidth);
    append_fixed_right(out, atom.b_factor, kValueDecimals, kValueWidth);
    // X for an unknown element too: a blank column makes readers guess one
    // from the atom name (mercury named HG would come back as hydrogen).
    const std::string_view sym = atom.element.symbol();
    out.append(10, ' ');
    pad_left(out, sym.size(), 2);
    for (char c : sym) out.push_back(c >= 'a' && c <= 'z' ? char(c - 32) : c);
    out.push_back('\n');
}

void write_polymer_atoms(const AtomColumns& atoms, std::span<const Residue> residues, char chain,
                         std::uint64_t& serial, std::string& out) {
    for (const Residue& r : residues) {
        for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end; ++i) {
            ++serial;
            util::poll(64);
            write_atom_line("ATOM  ", serial, atoms.atom_ref(i), r.label_seq, chain, r.name, out);
        }
    }
}

std::vector<std::int32_t> blank_chain_numbers(std::span<const EntityHandle> entities) {
    std::vector<std::int32_t> numbers;
    for (const auto& e : entities)
        if (const auto* residues = e->residues(); residues && polymer_chain_byte(e->chain_id()) == ' ')
            for (const Residue& r : *residues) numbers.push_back(r.label_seq);
    // std::unique removes only neighbouring duplicates, so the sort must come first. The ascending
    // order also lets write_pdb_document step through the numbers with a single forward cursor.
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::string write_pdb_document(std::span<const EntityHandle> entities) {
    std::string out;
    std::size_t atoms = 0;
    for (const auto& e : entities) atoms += e->atoms().size();
    // A fixed-width atom line takes 79 bytes and a TER line with fields that fit takes 27, so this
    // normally avoids regrowth. The last 4 bytes are for the END line.
    out.reserve(atoms * 81 + entities.size() * 28 + 4);

    std::uint64_t serial = 0;
    // validate_writable keeps the numbers within 9999, the stepped-over ones included.
    const std::vector<std::int32_t> taken = blank_chain_numbers(entities);
    auto next_taken = taken.begin();
    // Held in 64 bits so that counting past the 32-bit range cannot overflow; the lambda clamps
    // what it returns.
    std::int64_t het_seq = 0;
    // Gives the next number not in `taken`. With 2 and 3 taken, successive calls return 1, 4 and
    // 5. The first loop drops entries the counter has passed, including zero and negative ones,
    // and the second steps over a block of consecutive taken numbers.
    auto next_het_seq = [&] {
        ++het_seq;
        while (next_taken != taken.end() && *next_taken < het_seq) ++next_taken;
        while (next_taken != taken.end() && *next_taken == het_seq) {
            ++het_seq;
            ++next_taken;
        }
        return het_seq < 0x7fffffff ? std::int32_t(het_seq) : std::int32_t(0x7fffffff);
    };
    for (const auto& handle : entities) {
        const MoleculeEntity& e = *handle;
        if (!e.residues()) util::poll(64 * e.atoms().size());
        if (const auto* residues = e.residues()) {
            char chain = polymer_chain_byte(e.chain_id());
            write_polymer_atoms(e.atoms(), *residues, chain, serial, out);
            // TER uses up a serial of its own. A polymer without residues gets neither the record
            // nor the number, and back() would be invalid for it.
            if (!residues->empty()) append_ter(out, ++serial, residues->back(), chain);
        } else if (const auto* small = e.as_small()) {
            // Drawn once before the loop so that all atoms of the molecule share it; the bulk
            // branch draws one inside its loop, per atom.
            std::int32_t seq = next_het_seq();
            for (std::size_t i = 0; i < small->atoms.size(); ++i)
                write_hetatm(small->atoms, i, serial, seq, small->residue_name, out);
        } else if (const auto* bulk = e.as_bulk()) {
            for (std::size_t i = 0; i < bulk->atoms.size(); ++i)
                write_hetatm(bulk->atoms, i, serial, next_het_seq(), bulk->residue_name, out);
        }
    }
    out.append("END\n");
    return out;
}

}  // namespace tavik::adapters::pdb::write
