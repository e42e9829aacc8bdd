#include "adapters/pdb/write.hpp"

#include <charconv>

#include "adapters/pdb/fields.hpp"
#include "util/fixed.hpp"
#include "util/poll.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::pdb::write {

namespace {

void pad_left(std::string& out, std::size_t len, std::size_t width) {
    if (len < width) out.append(width - len, ' ');
}

void append_right(std::string& out, std::string_view s, std::size_t width) {
    pad_left(out, s.size(), width);
    out.append(s);
}

template <class Int>
void append_int_right(std::string& out, Int v, std::size_t width) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    append_right(out, std::string_view(buf, std::size_t(r.ptr - buf)), width);
}

void append_fixed_right(std::string& out, float v, int decimals, std::size_t width) {
    std::size_t at = out.size();
    append_fixed(out, v, decimals);
    std::size_t len = out.size() - at;
    if (len < width) out.insert(at, width - len, ' ');
}

std::string_view res_name_text(const ResName& name) {
    return utf8::is_valid(name.view()) ? name.view() : std::string_view("UNK");
}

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

char polymer_chain_byte(const std::string& chain_id) { return chain_id.size() == 1 ? chain_id[0] : ' '; }

void append_name_field(std::string& out, const AtomName& name, Element element) {
    std::string_view trimmed = fields::trim_blank(name.view());
    char field[4] = {' ', ' ', ' ', ' '};
    // Two-letter elements start in column 13 so the symbol stays in 13-14.
    bool from_13 = (element.code != Element::Unknown && element.symbol().size() == 2) || trimmed.size() == 4;
    std::size_t at = from_13 ? 0 : 1;
    for (std::size_t i = 0; i < trimmed.size() && at + i < 4; ++i) field[at + i] = trimmed[i];
    std::string_view f(field, 4);
    out.append(utf8::is_valid(f) ? f : std::string_view("X   "));
}

void write_atom_line(std::string_view record, std::uint64_t serial, const AtomRef& atom, std::int32_t seq,
                     char chain, const ResName& res_name, std::string& out) {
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

std::string write_pdb_document(std::span<const EntityHandle> entities) {
    std::string out;
    std::size_t atoms = 0;
    for (const auto& e : entities) atoms += e->atoms().size();
    out.reserve(atoms * 81 + entities.size() * 28 + 4);

    std::uint64_t serial = 0;
    std::uint64_t het_count = 0;  // validate_writable keeps it within 9999
    auto next_het_seq = [&het_count] {
        ++het_count;
        return het_count < 0x7fffffffu ? std::int32_t(het_count) : std::int32_t(0x7fffffff);
    };
    for (const auto& handle : entities) {
        const MoleculeEntity& e = *handle;
        if (!e.residues()) util::poll(64 * e.atoms().size());
        if (const auto* residues = e.residues()) {
            char chain = polymer_chain_byte(e.chain_id());
            write_polymer_atoms(e.atoms(), *residues, chain, serial, out);
            if (!residues->empty()) append_ter(out, ++serial, residues->back(), chain);
        } else if (const auto* small = e.as_small()) {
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
