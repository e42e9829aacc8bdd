#include "adapters/pdb/refuse.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "adapters/pdb/fields.hpp"
#include "adapters/pdb/write.hpp"
#include "util/fixed.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"
#include "util/quote.hpp"
#include "util/unicode.hpp"
#include "util/utf8.hpp"

namespace tavik::adapters::pdb::refuse {

namespace {

constexpr std::string_view kDownloadBase = "https://files.rcsb.org/download/";
constexpr std::string_view kStructurePages = "https://www.rcsb.org/structure";
constexpr std::size_t kBundleHeaderLines = 50;

constexpr std::uint64_t kAtomCap = 99999;
constexpr std::uint64_t kPolymerCap = 62;
constexpr std::uint64_t kResidueCap = 9999;
constexpr std::int32_t kSeqMin = -999;
constexpr std::int32_t kSeqMax = 9999;

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Last component of a '/'-separated path; "." parts are skipped, ".." and an
// empty path have none.
std::optional<std::string_view> last_component(std::string_view path) {
    while (!path.empty()) {
        std::size_t slash = path.find_last_of('/');
        std::string_view part = slash == std::string_view::npos ? path : path.substr(slash + 1);
        path = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        if (part.empty() || part == ".") continue;
        if (part == "..") return std::nullopt;
        return part;
    }
    return std::nullopt;
}

std::optional<std::string_view> bundle_id_from_name(std::string_view path) {
    auto name = last_component(path);
    if (!name || !utf8::is_valid(*name)) return std::nullopt;
    std::string lower(*name);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    constexpr std::string_view ext = ".pdb", tag = "-pdb-bundle";
    if (!lower.ends_with(ext)) return std::nullopt;
    std::string_view stem(lower.data(), lower.size() - ext.size());
    std::size_t at = stem.rfind(tag);
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    std::string_view digits = stem.substr(at + tag.size());
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    return name->substr(0, at);
}

std::optional<std::string_view> header_id(std::string_view line) {
    if (line.size() < 66) return std::nullopt;
    if (is_continuation(line[62]) || (line.size() > 66 && is_continuation(line[66]))) return std::nullopt;
    std::string_view id = unicode::trim_utf8_or(line.substr(62, 4), "");
    if (id.empty()) return std::nullopt;
    return id;
}

AdapterError legacy_refusal(const std::string& reason) {
    return AdapterError::pdb_parse(
        fmt("Structure does not fit in legacy PDB format ({}); use the mmCIF writer (`Assembly.to_mmcif` in "
            "Python, `assembly_to_mmcif` in C++) for assemblies of this size.",
            reason));
}

// The value text of a refused number, as the writer would print it.
std::string value_text(float v, int decimals) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    return format_fixed(v, decimals);
}

bool fits(float v, int decimals, int width) {
    using namespace write;
    // The writer's two fields, with their sizes known to the compiler.
    if (decimals == kCoordDecimals && width == kCoordWidth) return fixed_fits<kCoordDecimals, kCoordWidth>(v);
    if (decimals == kValueDecimals && width == kValueWidth) return fixed_fits<kValueDecimals, kValueWidth>(v);
    return fixed_fits(v, decimals, std::size_t(width));
}

std::string does_not_fit(std::string_view field, std::string_view value) {
    return fmt("{} value {} does not fit its legacy PDB column", field, value);
}

bool has_line_break(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

// Spaces and NULs around a fixed-width name are padding, not its value.
std::string_view name_value(std::string_view s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\0')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\0')) --e;
    return s.substr(b, e - b);
}

// Calls f(atom index) for each atom the writer prints, in its order.
template <class F>
void for_written_atoms(const MoleculeEntity& e, F&& f) {
    util::poll(32 * e.atoms().size());
    if (const auto* residues = e.residues()) {
        for (const Residue& r : *residues)
            for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end; ++i) f(i);
    } else {
        for (std::size_t i = 0; i < e.atoms().size(); ++i) f(i);
    }
}

std::optional<std::string> check_values(std::span<const write::EntityHandle> entities) {
    using namespace write;
    struct Field { std::string_view word; int decimals; int width; };
    static constexpr Field kFields[5] = {{"x", kCoordDecimals, kCoordWidth},
                                         {"y", kCoordDecimals, kCoordWidth},
                                         {"z", kCoordDecimals, kCoordWidth},
                                         {"occupancy", kValueDecimals, kValueWidth},
                                         {"B-factor", kValueDecimals, kValueWidth}};
    for (const auto& handle : entities) {
        const AtomColumns& atoms = handle->atoms();
        std::optional<std::string> reason;
        for_written_atoms(*handle, [&](std::size_t i) {
            if (reason) return;
            const float values[5] = {atoms.positions[i].x, atoms.positions[i].y, atoms.positions[i].z,
                                     atoms.occupancies[i], atoms.b_factors[i]};
            for (int f = 0; f < 5; ++f) {
                if (fits(values[f], kFields[f].decimals, kFields[f].width)) continue;
                reason = does_not_fit(kFields[f].word, value_text(values[f], kFields[f].decimals));
                return;
            }
        });
        if (reason) return reason;
    }
    return std::nullopt;
}

std::optional<std::string> check_names(std::span<const write::EntityHandle> entities) {
    auto broken = [](std::string_view value) {
        return fmt("{} contains a line break", util::quoted_code_points(value));
    };
    for (const auto& handle : entities) {
        const MoleculeEntity& e = *handle;
        const AtomColumns& atoms = e.atoms();
        std::optional<std::string> reason;
        for_written_atoms(e, [&](std::size_t i) {
            if (!reason && has_line_break(atoms.names[i].view())) reason = broken(name_value(atoms.names[i].view()));
        });
        if (reason) return reason;
        if (const auto* residues = e.residues()) {
            for (const Residue& r : *residues)
                if (has_line_break(r.name.view())) return broken(name_value(r.name.view()));
        } else {
            const ResName& name = e.as_small() ? e.as_small()->residue_name : e.as_bulk()->residue_name;
            if (has_line_break(name.view())) return broken(name_value(name.view()));
        }
        if (has_line_break(e.chain_id())) return broken(e.chain_id());
    }
    return std::nullopt;
}

}  // namespace

AdapterError beem_redirect_error(std::optional<std::string_view> id) {
    std::string address = id ? fmt("{}{}.cif.gz", kDownloadBase, *id) : std::string(kStructurePages);
    return AdapterError::pdb_parse(
        fmt("BeEM split PDB bundle detected; the tavik PDB adapter does not support split bundles. Use the "
            "mmCIF adapter (download {}) instead.",
            address));
}

std::expected<void, AdapterError> check_beem_bundle(std::string_view text, std::optional<std::string_view> path) {
    if (path)
        if (auto id = bundle_id_from_name(*path)) return std::unexpected(beem_redirect_error(*id));
    fields::Lines lines(text);
    std::string_view line;
    for (std::size_t n = 0; n < kBundleHeaderLines && lines.next(line); ++n) {
        if (line.starts_with("HEADER") && line.find("PDB BUNDLE") != std::string_view::npos)
            return std::unexpected(beem_redirect_error(header_id(line)));
    }
    return {};
}

std::expected<void, AdapterError> validate_writable(std::span<const write::EntityHandle> entities) {
    auto refuse = [](const std::string& reason) { return std::unexpected(legacy_refusal(reason)); };

    std::uint64_t total_atoms = 0, polymers = 0;
    for (const auto& e : entities) {
        total_atoms += e->atoms().size();
        polymers += e->is_polymer() ? 1 : 0;
    }
    if (total_atoms > kAtomCap) return refuse(fmt("{} atoms exceed the legacy cap of {}", total_atoms, kAtomCap));
    if (polymers > kPolymerCap)
        return refuse(fmt("{} polymer chains exceed the legacy cap of {}", polymers, kPolymerCap));

    // Bytes, not characters: the chain column holds exactly one byte.
    for (const auto& e : entities)
        if (e->chain_id().size() > 1)
            return refuse(fmt("chain id {} is multi-character and cannot fit the single-column legacy PDB chain field",
                              util::quoted_code_points(e->chain_id())));

    for (const auto& e : entities) {
        std::uint64_t count = 0;
        if (const auto* residues = e->residues()) count = residues->size();
        else if (const auto* bulk = e->as_bulk()) count = bulk->atoms.size();
        if (count > kResidueCap)
            return refuse(fmt("entity has {} residues exceeding the legacy per-chain cap of {}", count, kResidueCap));
    }

    if (auto reason = check_values(entities)) return refuse(*reason);

    for (const auto& e : entities)
        if (const auto* residues = e->residues())
            for (const Residue& r : *residues)
                if (r.label_seq < kSeqMin || r.label_seq > kSeqMax)
                    return refuse(does_not_fit("residue number", fmt("{}", r.label_seq)));

    if (auto reason = check_names(entities)) return refuse(*reason);

    std::uint64_t serials = 0, het_residues = 0;
    for (const auto& e : entities) {
        if (const auto* residues = e->residues()) {
            for (const Residue& r : *residues)
                serials += r.atom_range.end > r.atom_range.start ? r.atom_range.size() : 0;
            serials += residues->empty() ? 0 : 1;
        } else {
            serials += e->atoms().size();
            het_residues += e->as_small() ? 1 : e->atoms().size();
        }
    }
    if (serials > kAtomCap)
        return refuse(fmt("{} serial numbers exceed the legacy cap of {}", serials, kAtomCap));
    // Non-polymer numbers step over those of the polymers in the blank chain column.
    // Residue numbers are within 9999 by now, so the room cannot go below zero.
    std::uint64_t het_room = kResidueCap;
    if (het_residues > 0) {
        const auto taken = write::blank_chain_numbers(entities);
        het_room -= std::uint64_t(std::count_if(taken.begin(), taken.end(), [](std::int32_t n) { return n >= 1; }));
    }
    if (het_residues > het_room)
        return refuse(fmt("{} non-polymer residues exceed the legacy cap of {}", het_residues, het_room));
    return {};
}

}  // namespace tavik::adapters::pdb::refuse
