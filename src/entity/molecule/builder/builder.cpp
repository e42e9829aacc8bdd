// Row intake of the entity builder: coordinate check, atom-name rewrites,
// chain and residue grouping (each chain remembers its current residue, so a
// run of rows of one residue costs no lookup), the alternate-location choice,
// and the hint registry.
// NaN occupancies count as "not less" in the choice, so an equal-or-NaN tie
// falls to the indicator byte.
#include "entity/molecule/builder/builder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "entity/molecule/builder/classify.hpp"
#include "util/log.hpp"
#include "util/poll.hpp"
#include "util/utf8.hpp"

namespace tavik::entity::molecule::builder {

namespace {

constexpr std::string_view kLogTarget = "tavik::entity::molecule::builder";

using chemistry::name_word;

std::uint64_t residue_key(std::int32_t seq, std::optional<std::uint8_t> ins) {
    std::uint64_t k = std::uint64_t(std::uint32_t(seq)) << 16;
    if (ins) k |= 0x100u | *ins;
    return k;
}

// (seq, ins_code) as one number in finish's sort order: seq signed, no
// insertion code before any code, codes by byte value.
std::int64_t order_key(std::int32_t seq, std::optional<std::uint8_t> ins) {
    return std::int64_t(seq) * 512 + (ins ? 256 + std::int64_t(*ins) : 0);
}
std::int64_t order_key(const ResidueAccum& r) { return order_key(r.seq, r.ins_code); }

// The first residue of the chain with this key, if any.
std::optional<std::uint32_t> find_residue(const ChainState& chain, std::int64_t key, std::uint64_t packed) {
    if (!chain.ascending) {
        auto it = chain.residue_index.find(packed);
        if (it == chain.residue_index.end()) return std::nullopt;
        return it->second;
    }
    const auto& rs = chain.residues;
    if (rs.empty() || key > order_key(rs.back())) return std::nullopt;  // the usual case: the next residue
    auto it = std::lower_bound(rs.begin(), rs.end(), key,
                               [](const ResidueAccum& r, std::int64_t k) { return order_key(r) < k; });
    if (it == rs.end() || order_key(*it) != key) return std::nullopt;
    return std::uint32_t(it - rs.begin());
}

// Chain ids are a few bytes, most often one: a library memcmp call costs
// more than the loop.
bool same_text(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    if (a.size() == 1) return a[0] == b[0];
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

bool same_residue(const ResidueAccum& r, std::int32_t seq, std::optional<std::uint8_t> ins) {
    return r.seq == seq && r.ins_code == ins;
}

// Simulation programs wrap the numbers of these classes, so a number seen
// before names a new molecule, not a return to the old one.
bool numbers_wrap(const ResName& name) {
    const MoleculeType t = classify::classify_residue_name(name);
    return t == MoleculeType::Water || t == MoleculeType::Solvent || t == MoleculeType::Ion;
}

// normalize_atom_name, inline for intake.
[[gnu::always_inline]] inline AtomName normalized(AtomName name) {
    const std::uint32_t star = name_word(name) ^ 0x2A2A2A2Au;  // a zero byte where a '*' was
    if (((star - 0x01010101u) & ~star & 0x80808080u) != 0)
        for (char& c : name.bytes)
            if (c == '*') c = '\'';
    if (name[0] == 'O' && name[2] == 'P' && name[3] == ' ' && (name[1] == '1' || name[1] == '2' || name[1] == '3')) {
        const char digit = name[1];
        name[1] = 'P';
        name[2] = digit;
    }
    return name;
}

[[gnu::cold, gnu::noinline]] BuildError bad_coordinate(char axis, float value, const AtomName& name) {
    return BuildError{axis, value, trim_atom_name(name)};
}

std::optional<std::uint32_t> find_atom(const ResidueAccum& r, const AtomName& name) {
    if (r.name_index) {
        auto it = r.name_index->find(name_word(name));
        if (it == r.name_index->end()) return std::nullopt;
        return it->second;
    }
    const std::uint32_t key = name_word(name);
    for (std::size_t i = 0; i < r.atoms.size(); ++i)
        if (name_word(r.atoms[i].name) == key) return std::uint32_t(i);
    return std::nullopt;
}

std::uint64_t intake_bit(const AtomName& name) { return std::uint64_t(1) << ((name_word(name) * 0x9E3779B1u) >> 26); }

// The row as the residue's new entry for its name, built in place.
void append_atom(ResidueAccum& r, const AtomCells& c, const AtomName& name) {
    std::optional<AtomName> auth_atom;
    if (c.auth_atom) auth_atom = normalized(*c.auth_atom);
    const AtomChoice& added = r.atoms.emplace_back(c.occupancy, name, Vec3(c.x, c.y, c.z), c.b_factor, c.formal_charge,
                                                   c.element, auth_atom, c.altloc);
    r.intake_names |= intake_bit(added.name);
    if (r.name_index) {
        r.name_index->emplace(name_word(added.name), std::uint32_t(r.atoms.size() - 1));
    } else if (r.atoms.size() > kLinearAtomScan) {
        r.name_index = std::make_unique<FastMap<std::uint32_t, std::uint32_t>>();
        r.name_index->reserve(r.atoms.size() * 2);
        for (std::size_t i = 0; i < r.atoms.size(); ++i)
            r.name_index->emplace(name_word(r.atoms[i].name), std::uint32_t(i));
    }
}

}  // namespace

std::string_view expected_entity_type_name(ExpectedEntityType t) {
    switch (t) {
        case ExpectedEntityType::Protein: return "Protein";
        case ExpectedEntityType::DNA: return "DNA";
        case ExpectedEntityType::RNA: return "RNA";
        case ExpectedEntityType::NonPolymer: return "NonPolymer";
        case ExpectedEntityType::Water: return "Water";
        case ExpectedEntityType::Unknown: return "Unknown";
    }
    return "Unknown";
}

std::string BuildError::display() const {
    // Negative NaNs arrive from mmCIF and BinaryCIF; every NaN prints alike.
    std::string value_text;
    if (std::isnan(value)) {
        value_text = "NaN";
    } else if (std::isinf(value)) {
        value_text = value < 0.0f ? "-inf" : "inf";
    } else {
        char buf[32];
        auto r = std::to_chars(buf, buf + sizeof buf, value);
        value_text.assign(buf, r.ptr);
    }
    return fmt("invalid coordinate: {} = {} (atom {})", axis, value_text, atom);
}

AtomName normalize_atom_name(AtomName name) { return normalized(name); }

std::string trim_atom_name(const AtomName& name) {
    if (!utf8::is_valid(name.view())) return {};
    return std::string(chemistry::trim_spaces_and_nuls(name.view()));
}

bool ResidueAccum::has_atom(const AtomName& n) const { return find_atom(*this, n).has_value(); }

void EntityBuilder::register_entity(std::string_view key, ExpectedEntityType hint) {
    auto it = hints_.find(key);
    if (it == hints_.end()) {
        hints_.emplace(std::string(key), hint);
        return;
    }
    if (it->second != hint)
        TAVIK_LOG(Debug, kLogTarget, "EntityBuilder: ignoring conflicting hint {} for entity {} (first registration: {})",
                  expected_entity_type_name(hint), key, expected_entity_type_name(it->second));
}

std::expected<void, BuildError> EntityBuilder::push_atom(const AtomRow& row) {
    AtomCells cells{row.auth_seq, row.chain_id,  std::nullopt, row.auth_comp, row.seq,     row.name,
                    row.x,        row.y,         row.z,        row.occupancy, row.b_factor, row.altloc,
                    row.ins_code, row.auth_atom, row.element,  row.res_name,  row.formal_charge};
    if (row.entity_key) cells.entity_key = std::string_view(*row.entity_key);
    return push_cells(cells);
}

inline std::uint32_t EntityBuilder::ensure_chain(const AtomCells& c) {
    if (last_chain_ != UINT32_MAX && same_text(last_chain_id_, c.chain_id)) [[likely]]
        return last_chain_;
    return switch_chain(c);
}

std::uint32_t EntityBuilder::switch_chain(const AtomCells& c) {
    auto it = chain_index_.find(c.chain_id);
    if (it != chain_index_.end()) {
        last_chain_ = it->second;
    } else {
        last_chain_ = std::uint32_t(chains_.size());
        ChainState& chain = chains_.emplace_back();
        chain.chain_id = InlineString(c.chain_id);
        if (c.entity_key) chain.entity_key = InlineString(*c.entity_key);
        chain_index_.emplace(std::string(c.chain_id), last_chain_);
    }
    last_chain_id_ = chains_[last_chain_].chain_id;
    return last_chain_;
}

inline std::uint32_t EntityBuilder::ensure_residue(ChainState& chain, const AtomCells& c) {
    if (chain.current < chain.residues.size() && same_residue(chain.residues[chain.current], c.seq, c.ins_code))
        [[likely]]
        return chain.current;
    return switch_residue(chain, c);
}

std::uint32_t EntityBuilder::switch_residue(ChainState& chain, const AtomCells& c) {
    const auto index = std::uint32_t(chain.residues.size());
    const std::int64_t key = order_key(c.seq, c.ins_code);
    const std::uint64_t packed = residue_key(c.seq, c.ins_code);
    if (const auto earlier = find_residue(chain, key, packed)) {
        // The index keeps the first residue of the key; a residue opened here
        // is reached again only while it is the chain's current one.
        if (!numbers_wrap(c.res_name) && !numbers_wrap(chain.residues[*earlier].name)) return chain.current = *earlier;
    }
    if (!chain.ascending || (!chain.residues.empty() && key <= order_key(chain.residues.back()))) {
        if (chain.ascending) {
            // Out of order from here on: index what came so far (keys unique until now).
            chain.ascending = false;
            chain.residue_index.reserve(2 * chain.residues.size());
            for (std::size_t i = 0; i < chain.residues.size(); ++i)
                chain.residue_index.emplace(residue_key(chain.residues[i].seq, chain.residues[i].ins_code),
                                            std::uint32_t(i));
        }
        chain.residue_index.try_emplace(packed, index);
    }
    // Neighbouring residues tend to be alike in size: one allocation for most.
    const std::size_t expect = chain.residues.empty() ? 1 : chain.residues.back().atoms.size();
    ResidueAccum& r = chain.residues.emplace_back();
    r.atoms.reserve(std::max<std::size_t>(expect, 1));
    r.auth_seq = c.auth_seq;
    r.auth_comp = c.auth_comp;
    r.seq = c.seq;
    r.ins_code = c.ins_code;
    r.name = c.res_name;
    return chain.current = index;
}

// Flattened (all but the chain and residue switches inlined): it runs for every row read.
[[gnu::flatten]] std::expected<void, BuildError> EntityBuilder::push_cells(const AtomCells& c) {
    if (!std::isfinite(c.x)) return std::unexpected(bad_coordinate('x', c.x, c.name));
    if (!std::isfinite(c.y)) return std::unexpected(bad_coordinate('y', c.y, c.name));
    if (!std::isfinite(c.z)) return std::unexpected(bad_coordinate('z', c.z, c.name));

    const AtomName name = normalized(c.name);
    ChainState& chain = chains_[ensure_chain(c)];
    ResidueAccum& residue = chain.residues[ensure_residue(chain, c)];

    // A name whose bit is clear was never appended here: no search.
    const auto found = (residue.intake_names & intake_bit(name)) == 0 ? std::nullopt : find_atom(residue, name);
    if (!found) {
        append_atom(residue, c, name);
        return {};
    }
    AtomChoice& kept = residue.atoms[*found];
    if (!kept.altloc) return {};
    const bool replace = !c.altloc || c.occupancy > kept.occupancy ||
                         (!(c.occupancy < kept.occupancy) && *c.altloc < *kept.altloc);
    if (replace) {
        std::optional<AtomName> auth_atom;
        if (c.auth_atom) auth_atom = normalized(*c.auth_atom);
        kept = AtomChoice{c.occupancy, name, Vec3(c.x, c.y, c.z), c.b_factor, c.formal_charge, c.element, auth_atom,
                          c.altloc};
    }
    return {};
}

void EntityBuilder::discard_rows() {
    chains_.clear();
    chain_index_.clear();
    last_chain_ = UINT32_MAX;
    last_chain_id_ = {};
}

const ChainState* EntityBuilder::chain(std::string_view chain_id) const {
    auto it = chain_index_.find(chain_id);
    return it == chain_index_.end() ? nullptr : &chains_[it->second];
}

std::optional<ExpectedEntityType> EntityBuilder::hint(std::string_view key) const {
    auto it = hints_.find(key);
    if (it == hints_.end()) return std::nullopt;
    return it->second;
}

std::vector<MoleculeEntity> EntityBuilder::finish() && {
    std::vector<MoleculeEntity> out;
    classify::GlobalBulk water, solvent;
    EntityId next_id = next_id_;
    classify::EmitContext ctx{next_id, out, water, solvent, completion_};

    for (ChainState& chain : chains_) {
        util::poll(64 + 16 * chain.residues.size());
        std::vector<ResidueAccum> residues = std::move(chain.residues);
        // By (seq, ins_code), an absent insertion code before any present one;
        // residues that share a key keep their order of first appearance.
        // Already in order in the usual file; else the keys are sorted with
        // the position as tie-break and each residue moved once.
        if (!chain.ascending) {
            std::vector<std::pair<std::int64_t, std::uint32_t>> keys;
            keys.reserve(residues.size());
            for (std::size_t i = 0; i < residues.size(); ++i) keys.emplace_back(order_key(residues[i]), std::uint32_t(i));
            std::sort(keys.begin(), keys.end());
            std::vector<ResidueAccum> sorted;
            sorted.reserve(residues.size());
            for (const auto& [key, i] : keys) sorted.push_back(std::move(residues[i]));
            residues = std::move(sorted);
        }
        ExpectedEntityType hint = ExpectedEntityType::Unknown;
        if (chain.entity_key) {
            auto it = hints_.find(std::string_view(*chain.entity_key));
            if (it != hints_.end()) hint = it->second;
        }
        classify::classify_chain(hint, chain.chain_id, std::move(residues), ctx);
    }

    water.flush(MoleculeType::Water, next_id, out);
    solvent.flush(MoleculeType::Solvent, next_id, out);

    chains_.clear();
    chain_index_.clear();
    hints_.clear();
    last_chain_ = UINT32_MAX;
    last_chain_id_ = {};
    return out;
}

}  // namespace tavik::entity::molecule::builder
