/*
 * Turns an assembly into mmCIF text in one pass: block header and column names, then rows residue
 * by residue for polymers and straight through the atom columns for other entities. The chain
 * labeller takes in the chain ids of all entities first, so a label made early cannot clash with
 * an id met later. Each atom's position is tested before its row is written, and the first
 * non-finite one returns an error in place of the text. Quoting tries the bare value, then either
 * quote, then a text field.
 */
#include "adapters/cif/write.hpp"

#include <charconv>
#include <cmath>
#include <optional>

#include "adapters/cif/lex.hpp"
#include "util/fixed.hpp"
#include "util/format.hpp"
#include "util/log.hpp"
#include "util/poll.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::cif::write {

namespace {

constexpr std::string_view kTarget = "tavik::adapters::cif::write";

// write_row emits its 18 cells in exactly this order, so a column added, dropped or moved here
// must change there too, or values land under the wrong name.
constexpr std::string_view kColumns[] = {
    "group_PDB",     "id",           "type_symbol",        "label_atom_id", "label_alt_id", "label_comp_id",
    "label_asym_id", "label_seq_id", "Cartn_x",            "Cartn_y",       "Cartn_z",      "occupancy",
    "B_iso_or_equiv", "pdbx_formal_charge", "pdbx_PDB_ins_code", "auth_seq_id", "auth_asym_id",
    "pdbx_PDB_model_num",
};

bool ascii_space(unsigned char c) { return (c >= 0x09 && c <= 0x0D) || c == 0x20; }

// Other CIF readers take only printable ASCII bare (white space, non-ASCII
// text, a byte-order mark and control bytes break the loop for them).
bool all_printable_ascii(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x21 || c > 0x7E) return false;
    return true;
}

// A quote followed by white space or '#' would end a quoted value early.
bool quote_closes_early(std::string_view s, char quote, bool utf8_ok) {
    // A quote in the last position is not tested: the closing quote comes right after it, which is
    // neither white space nor '#'.
    for (std::size_t i = 0; i + 1 < s.size(); ++i) {
        if (s[i] != quote) continue;
        const unsigned char c = static_cast<unsigned char>(s[i + 1]);
        if (c == '#' || ascii_space(c)) return true;
        // The byte before is an ASCII quote, so in valid UTF-8 a whole sequence starts here and
        // can be decoded. In other text only the ASCII test applies.
        if (c >= 0x80 && utf8_ok) {
            std::size_t j = i + 1;
            if (unicode::is_white_space(utf8::decode_at(s, j))) return true;
        }
    }
    return false;
}

bool is_reserved(std::string_view s) {
    for (std::string_view w : {"data_", "loop_", "save_", "global_", "stop_"})
        if (lex::starts_with_folded(s, w)) return true;
    return false;
}

// Reads the first byte untested, so the caller must have dealt with the empty text.
bool needs_quotes(std::string_view s) {
    switch (s[0]) {
        case '\'': case '"': case '$': case '_': case '[': case ']': case ';': return true;
        default: break;
    }
    if (s == "." || s == "?") return true;
    if (s.find('#') != std::string_view::npos) return true;
    return is_reserved(s) || !all_printable_ascii(s);
}

[[gnu::cold]] void append_text_field(std::string& out, std::string_view s) {
    out.append("\n;");
    bool patched = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        out.push_back(s[i]);
        // A ';' that opens a line ends a text field, so the space keeps the rest of the value
        // inside it.
        if (s[i] == '\n' && i + 1 < s.size() && s[i + 1] == ';') {
            out.push_back(' ');
            patched = true;
        }
    }
    out.append("\n;");
    if (patched) TAVIK_LOG(Debug, kTarget, "cif: value holds a line feed followed by ';'; a space was inserted after it");
}

void append_int(std::string& out, std::int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

std::string_view non_finite_text(float v) {
    if (std::isnan(v)) return "NaN";  // whatever its sign bit
    return v < 0.0f ? "-inf" : "inf";
}

std::optional<WriteError> non_finite(const AtomColumns& atoms, std::size_t i, EntityId entity) {
    const Vec3& p = atoms.positions[i];
    const float xyz[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(xyz[k])) return WriteError{char('x' + k), xyz[k], i, entity};
    return std::nullopt;
}

void append_number(std::string& out, float v, int decimals) {
    if (!std::isfinite(v)) {
        out.push_back('?');
        return;
    }
    append_fixed(out, v, decimals);
}

// Letters come out last first and are reversed at the end. The "- 1" makes up for the lack of a
// zero digit: 25 gives Z, 26 gives 'A' and then 26 / 26 - 1 = 0, another 'A', so AA. The largest
// 32-bit number takes seven letters, which fit the buffer.
std::string label_of(std::uint32_t n) {
    char buf[8];
    std::size_t len = 0;
    buf[len++] = char('A' + n % 26);
    while (n >= 26) {
        n = n / 26 - 1;
        buf[len++] = char('A' + n % 26);
    }
    return std::string(std::make_reverse_iterator(buf + len), std::make_reverse_iterator(buf));
}

}  // namespace

std::string WriteError::display() const {
    return fmt("cannot write mmCIF: {} value {} of atom {} in entity {} is not finite", axis, non_finite_text(value),
               atom, entity);
}

void append_cif_quoted(std::string& out, std::string_view s) {
    if (s.empty()) {
        out.append("''");
        return;
    }
    if (!needs_quotes(s)) {
        out.append(s);
        return;
    }
    const bool multiline = s.find_first_of("\r\n") != std::string_view::npos;
    if (!multiline) {
        const bool utf8_ok = utf8::is_valid(s);
        // The text 5' end cannot take single quotes, as a space follows its own, and is written
        // "5' end". Text that closes both kinds early, such as a' b" c, falls through to the text
        // field.
        for (char q : {'\'', '"'}) {
            if (quote_closes_early(s, q, utf8_ok)) continue;
            out.push_back(q);
            out.append(s);
            out.push_back(q);
            return;
        }
    }
    append_text_field(out, s);
}

std::string cif_quote(std::string_view text) {
    std::string out;
    append_cif_quoted(out, text);
    return out;
}

ChainLabeller::ChainLabeller(const std::vector<Assembly::Handle>& entities) {
    for (const auto& e : entities)
        if (!e->chain_id().empty()) used_.insert(e->chain_id());
}

std::string ChainLabeller::synth_label() {
    for (;;) {
        // The counter moves on even when a label is taken: with chains A and C in use, the calls
        // give B, D, E. The insert both tests the label and reserves it.
        std::string label = label_of(counter_++);
        if (used_.insert(label).second) return label;
    }
}

// Does not refuse a non-finite coordinate but writes '?' for it, so the caller must test positions
// first. The label_alt_id cell is always '.' and the model number always 1.
void write_row(std::string& out, const RowFields& row) {
    out.append(row.group);
    out.push_back(' ');
    append_int(out, std::int64_t(row.serial));
    out.push_back(' ');
    out.append(row.atom.element.symbol());
    out.push_back(' ');
    append_cif_quoted(out, unicode::trim_utf8_or(row.atom.name.view(), "X"));
    out.append(" . ");
    append_cif_quoted(out, row.res_name);
    out.push_back(' ');
    append_cif_quoted(out, row.chain_label);
    out.push_back(' ');
    out.append(row.label_seq);
    out.push_back(' ');
    append_number(out, row.atom.position.x, 3);
    out.push_back(' ');
    append_number(out, row.atom.position.y, 3);
    out.push_back(' ');
    append_number(out, row.atom.position.z, 3);
    out.push_back(' ');
    append_number(out, row.atom.occupancy, 2);
    out.push_back(' ');
    append_number(out, row.atom.b_factor, 2);
    out.push_back(' ');
    if (row.atom.formal_charge == 0)
        out.push_back('?');
    else
        append_int(out, row.atom.formal_charge);
    out.push_back(' ');
    out.append(row.ins_code);
    out.push_back(' ');
    append_int(out, row.auth_seq);
    out.push_back(' ');
    append_cif_quoted(out, row.auth_chain);
    out.append(" 1\n");
}

std::expected<std::string, WriteError> assembly_to_mmcif(const Assembly& assembly) {
    ChainLabeller labeller(assembly.entities());
    std::string out = "data_tavik\n#\nloop_\n";
    for (std::string_view c : kColumns) {
        out.append("_atom_site.");
        out.append(c);
        out.push_back('\n');
    }
    std::uint64_t serial = 0;
    std::string label_seq, ins_code;
    for (const auto& handle : assembly.entities()) {
        const MoleculeEntity& entity = *handle;
        const AtomColumns& atoms = entity.atoms();
        if (const auto* residues = entity.residues()) {
            // Both readers drop a row without label_asym_id.
            const std::string_view auth_chain = entity.chain_id();
            // Kept in a local of its own because `chain` may view it for the whole entity. A label
            // is drawn only when the chain id is empty, so named chains use up none.
            const std::string synth = auth_chain.empty() ? labeller.synth_label() : std::string();
            const std::string_view chain = auth_chain.empty() ? std::string_view(synth) : auth_chain;
            for (const Residue& r : *residues) {
                std::string_view res_name = unicode::trim_utf8_or(r.name.view(), "UNK");
                // The two buffers below are reused for each residue and the rows view them, so
                // they must not change until the residue's last atom is written.
                label_seq.clear();
                append_int(label_seq, r.label_seq);
                ins_code.clear();
                if (r.ins_code) {
                    std::string one;
                    utf8::append_utf8(one, char32_t(*r.ins_code));
                    append_cif_quoted(ins_code, one);
                } else {
                    ins_code = ".";
                }
                const std::int64_t auth_seq = r.auth_seq ? *r.auth_seq : r.label_seq;
                const std::uint32_t end = std::min<std::uint32_t>(r.atom_range.end, std::uint32_t(atoms.size()));
                // The inner min keeps the unsigned difference from wrapping when a range starts
                // past the clamped end: start 10 and end 8 give 0 atoms, and the loop below writes
                // none.
                util::poll(64 + 128 * (end - std::min(end, r.atom_range.start)));
                for (std::uint32_t i = r.atom_range.start; i < end; ++i) {
                    if (auto bad = non_finite(atoms, i, entity.id())) return std::unexpected(*bad);
                    write_row(out, RowFields{"ATOM", ++serial, atoms.atom_ref(i), res_name, chain, auth_chain,
                                             label_seq, ins_code, auth_seq});
                }
            }
            continue;
        }
        // Drawn even when the entity has a chain id, and used for both chain columns.
        const std::string label = labeller.synth_label();
        const auto* small = entity.as_small();
        const ResName& code = small ? small->residue_name : entity.as_bulk()->residue_name;
        std::string_view res_name = unicode::trim_utf8_or(code.view(), "UNK");
        for (std::size_t i = 0; i < atoms.size(); ++i) {
            util::poll(128);
            if (auto bad = non_finite(atoms, i, entity.id())) return std::unexpected(*bad);
            // All atoms of a small molecule share number 1; those of a bulk entity count up 1, 2,
            // 3, held at the largest signed 32-bit value.
            std::int64_t auth_seq = small ? 1 : std::min<std::int64_t>(std::int64_t(i) + 1, 2147483647);
            write_row(out, RowFields{"HETATM", ++serial, atoms.atom_ref(i), res_name, label, label, ".", ".",
                                     auth_seq});
        }
    }
    out.append("#\n");
    return out;
}

}  // namespace tavik::adapters::cif::write
