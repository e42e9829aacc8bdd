// The flat, row-per-atom form of a list of entities, and the canonical flat
// atom order every snapshot row and flat index follows: entities in order,
// polymers residue by residue over each residue's range (atoms of dropped
// residues have no row), other entities atom by atom.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "entity/molecule/entity.hpp"
#include "util/fault.hpp"
#include "util/inline_string.hpp"

namespace tavik::adapters::table {

// The chain id column: consecutive rows with the same chain id share one
// stored text, so a long chain id (up to 65535 bytes on the wire) costs its
// bytes once per run of rows, not once per row. Reads give the row's text.
class ChainColumn {
public:
    void reserve(std::size_t n) { run_of_.reserve(n); }
    std::size_t size() const { return run_of_.size(); }
    bool empty() const { return run_of_.empty(); }
    const InlineString& operator[](std::size_t i) const { return texts_[run_of_[i]]; }
    // Starts a new run unless `chain` equals the previous row's text.
    void push_back(InlineString chain);
    // The previous row's chain id again, without comparing texts.
    void push_back_same();
    // Index of row i's run; rows of one run have the same text.
    std::size_t run(std::size_t i) const { return run_of_[i]; }
    std::span<const InlineString> runs() const { return texts_; }

private:
    std::vector<InlineString> texts_;
    std::vector<std::uint32_t> run_of_;
};

struct AtomTable {
    std::vector<Vec3> coords;
    std::vector<float> occupancy;
    std::vector<float> b_factor;
    std::vector<Element> element;
    std::vector<AtomName> atom_name;
    std::vector<std::int8_t> formal_charge;
    std::vector<std::int32_t> entity_id;
    ChainColumn chain_id;
    std::vector<std::uint8_t> mol_type;
    std::vector<std::int32_t> res_id;
    std::vector<ResName> res_name;
    std::vector<std::uint8_t> observed;  // 0 or 1

    static AtomTable with_capacity(std::size_t n);
    std::size_t size() const { return coords.size(); }

    void push_row(const Atom& atom, EntityId entity, InlineString chain, std::uint8_t molecule_type,
                  std::int32_t residue_number, ResName residue_name);
    // push_row with the previous row's chain id; fillers use it within one entity.
    void push_row_same_chain(const Atom& atom, EntityId entity, std::uint8_t molecule_type,
                             std::int32_t residue_number, ResName residue_name);
    Atom atom(std::size_t i) const;
    std::pair<std::vector<Atom>, std::vector<Residue>> atoms_and_residues(std::size_t start, std::size_t end) const;

    static std::vector<MoleculeEntity> into_entities(AtomTable table);
    static AtomTable from_entities(std::span<const std::shared_ptr<const MoleculeEntity>> entities);
    static AtomTable from_entities(std::span<const MoleculeEntity> entities);
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> flat_source_indices(
        std::span<const std::shared_ptr<const MoleculeEntity>> entities);
};

// Calls visit(atom_index, residue_name, residue_number) for each row of one
// entity in canonical order.
template <class Visit>
void walk_entity_rows(const MoleculeEntity& e, Visit&& visit) {
    if (const auto* res = e.residues()) {
        const std::size_t n = e.atoms().size();
        for (const Residue& r : *res) {
            TAVIK_REQUIRE(r.atom_range.start <= r.atom_range.end && r.atom_range.end <= n,
                          "residue range outside the atom columns");
            for (std::uint32_t i = r.atom_range.start; i < r.atom_range.end; ++i) visit(i, r.name, r.label_seq);
        }
        return;
    }
    const std::size_t n = e.atoms().size();
    if (const auto* s = e.as_small()) {
        for (std::size_t i = 0; i < n; ++i) visit(std::uint32_t(i), s->residue_name, std::int32_t(1));
    } else if (const auto* b = e.as_bulk()) {
        for (std::size_t i = 0; i < n; ++i) visit(std::uint32_t(i), b->residue_name, std::int32_t(i + 1));
    }
}

// The polymer walk: residue by residue over each residue's range.
template <class Visit>
void walk_polymer(const MoleculeEntity& e, Visit&& visit) {
    walk_entity_rows(e, std::forward<Visit>(visit));
}

// Walks the canonical order without building a table:
// visit(AtomRef, residue name, residue number) per row.
template <class Entities, class Visit>
void for_each_flat_row(const Entities& entities, Visit&& visit) {
    for (const auto& handle : entities) {
        const MoleculeEntity& e = *handle;
        const AtomColumns& cols = e.atoms();
        walk_entity_rows(e, [&](std::uint32_t i, const ResName& name, std::int32_t number) {
            visit(cols.atom_ref(i), name, number);
        });
    }
}

// Number of rows the canonical order gives an entity.
std::size_t flat_row_count(const MoleculeEntity& e);

MoleculeEntity empty_entity(EntityId id, MoleculeType type, std::string chain_id);

// What into_entities makes of the rows of one entity id (at least one): the
// atoms, per row its residue name and number, and per row a number telling
// its chain text from the run's others (empty: all rows of one chain text).
MoleculeEntity entity_from_rows(EntityId id, std::uint8_t mol_type, std::string chain, AtomColumns atoms,
                                std::span<const ResName> res_names, std::span<const std::int32_t> res_ids,
                                std::span<const std::uint64_t> chain_numbers);

// Molecule-type byte to the entity kind it rebuilds as.
EntityKind kind_for_molecule_type(std::uint8_t mol_type);

}  // namespace tavik::adapters::table

namespace tavik::adapters {
using table::AtomTable;
}
