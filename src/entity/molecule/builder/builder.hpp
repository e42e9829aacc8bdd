// The readers' common sink: atom rows in file order are grouped into chains
// and residues, one row is kept per atom name (alternate locations resolved
// by occupancy, then by indicator byte), and entity-type hints are recorded
// for `finish`, which turns the chains into molecule entities.
// Tolerated: a later row of a known residue position with another residue
// name joins the first residue, except that a repeated number of a water,
// solvent or ion opens a new residue once the chain has moved on (simulation
// programs wrap those numbers past 9999 and share one chain among all
// molecules); a conflicting hint keeps the first one.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "chemistry/atom_name.hpp"
#include "chemistry/completion.hpp"
#include "element.hpp"
#include "entity/molecule/entity.hpp"
#include "util/hash.hpp"
#include "util/inline_string.hpp"
#include "util/vec3.hpp"

namespace tavik::entity::molecule::builder {

// Entity-type hint read from a file; keyed by entity id.
enum class ExpectedEntityType : std::uint8_t { Protein = 0, DNA = 1, RNA = 2, NonPolymer = 3, Water = 4, Unknown = 5 };

std::string_view expected_entity_type_name(ExpectedEntityType t);

// The owned row record of the PDB and mmCIF readers.
struct AtomRow {
    std::optional<std::int32_t> auth_seq;
    InlineString chain_id;                    // label_asym_id, or the PDB chain column
    std::optional<InlineString> entity_key;   // label_entity_id
    std::optional<InlineString> auth_asym_id; // carried, never used
    std::optional<ResName> auth_comp;
    std::int32_t seq = 0;                     // label sequence number, else author number
    AtomName name;
    float x = 0.0f, y = 0.0f, z = 0.0f;       // Angstrom
    float occupancy = 1.0f;
    float b_factor = 0.0f;
    std::optional<std::uint8_t> altloc;
    std::optional<std::uint8_t> ins_code;
    std::optional<AtomName> auth_atom;        // becomes the entity's atom name when present
    Element element;
    ResName res_name;
    std::int8_t formal_charge = 0;
};

// The borrowed form: texts point into the caller's storage for the call only.
struct AtomCells {
    std::optional<std::int32_t> auth_seq;
    std::string_view chain_id;
    std::optional<std::string_view> entity_key;
    std::optional<ResName> auth_comp;
    std::int32_t seq = 0;
    AtomName name;
    float x = 0.0f, y = 0.0f, z = 0.0f;
    float occupancy = 1.0f;
    float b_factor = 0.0f;
    std::optional<std::uint8_t> altloc;
    std::optional<std::uint8_t> ins_code;
    std::optional<AtomName> auth_atom;
    Element element;
    ResName res_name;
    std::int8_t formal_charge = 0;
};

// A row with a coordinate that is not finite.
struct BuildError {
    char axis = 'x';
    float value = 0.0f;
    std::string atom;  // the row's name as it came in, trimmed
    std::string display() const;
    friend bool operator==(const BuildError&, const BuildError&) = default;
};

// The row kept for one atom name of a residue.
struct AtomChoice {
    float occupancy = 1.0f;
    AtomName name;  // normalised; the entry's key
    Vec3 position;
    float b_factor = 0.0f;
    std::int8_t formal_charge = 0;
    Element element;
    std::optional<AtomName> auth_atom;  // normalised
    std::optional<std::uint8_t> altloc;
};

// Name lookups past this many atoms go through a per-residue hash index.
inline constexpr std::size_t kLinearAtomScan = 64;

struct ResidueAccum {
    std::vector<AtomChoice> atoms;  // one per distinct name, in order of first appearance
    std::optional<std::int32_t> auth_seq;
    std::optional<ResName> auth_comp;
    std::int32_t seq = 0;
    std::optional<std::uint8_t> ins_code;
    ResName name;
    // Name bytes to position in `atoms`; built once the residue outgrows the linear scan.
    std::unique_ptr<FastMap<std::uint32_t, std::uint32_t>> name_index;
    // One bit per name that intake appended (a hash of its bytes): a clear bit
    // tells a new name without a search.
    std::uint64_t intake_names = 0;

    bool has_atom(const AtomName& n) const;
};

struct ChainState {
    InlineString chain_id;
    std::vector<ResidueAccum> residues;  // in order of first appearance
    std::optional<InlineString> entity_key;
    // Packed (seq, ins_code) -> first residue with it. Filled only once the
    // residues stop arriving in ascending key order; until then they are
    // sorted and a binary search finds them.
    FastMap<std::uint64_t, std::uint32_t> residue_index;
    std::uint32_t current = UINT32_MAX;  // the residue the chain's last row joined or opened
    bool ascending = true;               // residue keys strictly ascend in list order
};

// Atom-name rewrites of intake: '*' to apostrophe, then O1P/O2P/O3P to OP1/OP2/OP3.
AtomName normalize_atom_name(AtomName name);
// The name as UTF-8 (invalid: empty) with spaces and NULs removed at both ends.
std::string trim_atom_name(const AtomName& name);

class EntityBuilder {
public:
    explicit EntityBuilder(Completion completion) : completion_(completion) {}
    // Not copied: a copy's last-chain view would point into the original.
    EntityBuilder(const EntityBuilder&) = delete;
    EntityBuilder& operator=(const EntityBuilder&) = delete;
    EntityBuilder(EntityBuilder&&) = default;
    EntityBuilder& operator=(EntityBuilder&&) = default;

    // The first registration of a key wins; a different later hint leaves a debug record.
    void register_entity(std::string_view key, ExpectedEntityType hint);
    std::expected<void, BuildError> push_atom(const AtomRow& row);
    // On error the builder is unchanged.
    std::expected<void, BuildError> push_cells(const AtomCells& cells);
    // Consumes the builder: entities in the order they were made, ids from 0.
    std::vector<MoleculeEntity> finish() &&;
    // Forgets every row pushed so far and keeps the registered hints, as if
    // the rows had never come: a reader that must read its rows again.
    void discard_rows();

    // Read access to the collected state (chains in order of first appearance).
    std::span<const ChainState> chains() const { return chains_; }
    const ChainState* chain(std::string_view chain_id) const;
    std::optional<ExpectedEntityType> hint(std::string_view key) const;
    Completion completion() const { return completion_; }

private:
    // The chain and residue a row joins; the usual row joins those of the row before.
    [[gnu::always_inline]] std::uint32_t ensure_chain(const AtomCells& cells);
    [[gnu::always_inline]] std::uint32_t ensure_residue(ChainState& chain, const AtomCells& cells);
    [[gnu::noinline]] std::uint32_t switch_chain(const AtomCells& cells);
    [[gnu::noinline]] std::uint32_t switch_residue(ChainState& chain, const AtomCells& cells);

    std::vector<ChainState> chains_;  // also the chain order
    FastMap<std::string, std::uint32_t> chain_index_;
    FastMap<std::string, ExpectedEntityType> hints_;
    EntityId next_id_ = 0;
    Completion completion_;
    // Consecutive rows of one chain skip the chain lookup; the view is that
    // chain's id, set again whenever last_chain_ is (a new chain can move it).
    std::uint32_t last_chain_ = UINT32_MAX;
    std::string_view last_chain_id_;
};

}  // namespace tavik::entity::molecule::builder
