/*
 * Converts between lists of entities and a column table with one row per atom. table_from walks
 * the entities in canonical order and pushes rows; into_entities cuts the table wherever the
 * entity id changes and hands each run to entity_from_rows, which picks a builder from the
 * molecule type byte. Residue ranges are not stored in the table: residues_from_runs recovers them
 * from changes in the residue number. All of this relies on the columns having equal length, which
 * the push methods keep by adding one value to every column.
 */
#include "adapters/table.hpp"

#include "util/hash.hpp"
#include "util/poll.hpp"

namespace tavik::adapters::table {

// Only the last stored text is compared, so a text that returns later is stored again. Pushing A,
// A, B, A stores the texts A, B, A and the run indices 0, 0, 1, 2. Different run indices therefore
// do not prove different texts.
void ChainColumn::push_back(InlineString chain) {
    if (texts_.empty() || texts_.back() != chain) {
        // Run indices are stored in 32 bits, so the number of texts must stay within that range.
        TAVIK_REQUIRE(texts_.size() < UINT32_MAX, "too many chain id runs");
        texts_.push_back(std::move(chain));
    }
    run_of_.push_back(std::uint32_t(texts_.size() - 1));
}

void ChainColumn::push_back_same() {
    TAVIK_REQUIRE(!run_of_.empty(), "no previous row to repeat the chain id of");
    run_of_.push_back(run_of_.back());
}

namespace {
// A residue per run of rows with one residue number, named after its first
// row; ranges count from the first row.
std::vector<Residue> residues_from_runs(std::span<const ResName> res_names, std::span<const std::int32_t> res_ids) {
    // The first row opens a run and each change of number opens another, so the reservation below
    // is exact.
    std::size_t runs = res_ids.empty() ? 0 : 1;
    for (std::size_t i = 1; i < res_ids.size(); ++i) runs += res_ids[i] != res_ids[i - 1];
    std::vector<Residue> residues;
    residues.reserve(runs);
    for (std::size_t i = 0; i < res_ids.size(); ++i) {
        const auto local = std::uint32_t(i);
        // Only the number separates residues; a change of name alone does not. Numbers 5, 5, 6
        // give the ranges [0, 2) and [2, 3), while 5, 6, 5 gives three residues because only
        // neighbouring rows are joined.
        if (residues.empty() || residues.back().label_seq != res_ids[i]) {
            Residue r;
            r.name = res_names[i];
            r.label_seq = res_ids[i];
            // The range starts empty and is extended by the line after this block, which runs for
            // the opening row as well as the later ones.
            r.atom_range = {local, local};
            residues.push_back(std::move(r));
        }
        residues.back().atom_range.end = local + 1;
    }
    return residues;
}
}  // namespace

// Only reserves room, so the table still has zero rows. For the chain column this covers the
// per-row run indices, not the texts, whose number depends on the data.
AtomTable AtomTable::with_capacity(std::size_t n) {
    AtomTable t;
    t.coords.reserve(n);
    t.occupancy.reserve(n);
    t.b_factor.reserve(n);
    t.element.reserve(n);
    t.atom_name.reserve(n);
    t.formal_charge.reserve(n);
    t.entity_id.reserve(n);
    t.chain_id.reserve(n);
    t.mol_type.reserve(n);
    t.res_id.reserve(n);
    t.res_name.reserve(n);
    t.observed.reserve(n);
    return t;
}

namespace {
// Every column but the chain id, in column order around it.
template <class PushChain>
void push_fields(AtomTable& t, const Atom& a, EntityId entity, std::uint8_t molecule_type,
                 std::int32_t residue_number, ResName residue_name, PushChain push_chain) {
    // A column added to AtomTable must also be pushed here, or it falls behind the others and
    // into_entities rejects the table.
    t.coords.push_back(a.position);
    t.occupancy.push_back(a.occupancy);
    t.b_factor.push_back(a.b_factor);
    t.element.push_back(a.element);
    t.atom_name.push_back(a.name);
    t.formal_charge.push_back(a.formal_charge);
    t.entity_id.push_back(std::int32_t(entity));
    push_chain();
    t.mol_type.push_back(molecule_type);
    t.res_id.push_back(residue_number);
    t.res_name.push_back(residue_name);
    t.observed.push_back(a.observed ? 1 : 0);
}
}  // namespace

void AtomTable::push_row(const Atom& a, EntityId entity, InlineString chain, std::uint8_t molecule_type,
                         std::int32_t residue_number, ResName residue_name) {
    // push_fields calls the callback exactly once, which is why it may move the chain text out of
    // the parameter.
    push_fields(*this, a, entity, molecule_type, residue_number, residue_name,
                [&] { chain_id.push_back(std::move(chain)); });
}

// Needs at least one earlier row, since push_back_same has nothing to repeat in an empty column.
void AtomTable::push_row_same_chain(const Atom& a, EntityId entity, std::uint8_t molecule_type,
                                    std::int32_t residue_number, ResName residue_name) {
    push_fields(*this, a, entity, molecule_type, residue_number, residue_name, [&] { chain_id.push_back_same(); });
}

Atom AtomTable::atom(std::size_t i) const {
    // Only the coordinate column is checked; the other columns are indexed on the assumption that
    // they are just as long.
    TAVIK_REQUIRE(i < coords.size(), "table row out of range");
    return Atom{coords[i], occupancy[i], b_factor[i], element[i], atom_name[i], formal_charge[i], observed[i] != 0};
}

// Takes the half-open row span [start, end); an empty span gives two empty vectors. The residue
// ranges count from `start`, so they index the returned atoms and not the table.
std::pair<std::vector<Atom>, std::vector<Residue>> AtomTable::atoms_and_residues(std::size_t start,
                                                                                 std::size_t end) const {
    TAVIK_REQUIRE(start <= end && end <= coords.size(), "table span out of range");
    std::vector<Atom> atoms;
    atoms.reserve(end - start);
    for (std::size_t i = start; i < end; ++i) atoms.push_back(atom(i));
    const auto span_of = [&](const auto& column) { return std::span(column).subspan(start, end - start); };
    return {std::move(atoms), residues_from_runs(span_of(res_name), span_of(res_id))};
}

// Every byte gets a kind: 0 and values above 8 fall to the default and are treated as protein.
EntityKind kind_for_molecule_type(std::uint8_t t) {
    switch (t) {
        case 3: case 4: case 6: case 7: return EntityKind::SmallMolecule;
        case 1: case 2: return EntityKind::NucleicAcid;
        case 5: case 8: return EntityKind::Bulk;
        default: return EntityKind::Protein;
    }
}

MoleculeEntity entity_from_rows(EntityId id, std::uint8_t mol_type, std::string chain, AtomColumns atoms,
                                std::span<const ResName> res_names, std::span<const std::int32_t> res_ids,
                                std::span<const std::uint64_t> chain_numbers) {
    // Read before `atoms` is moved from in the branches below.
    const std::size_t n = atoms.size();
    // At least one row is required because the first residue name is read without a further check;
    // empty_entity covers the case of no rows.
    TAVIK_REQUIRE(n > 0 && res_names.size() == n && res_ids.size() == n &&
                      (chain_numbers.empty() || chain_numbers.size() == n),
                  "entity rows: one residue name and number per atom");
    switch (kind_for_molecule_type(mol_type)) {
        case EntityKind::SmallMolecule:
            // A small molecule has a single residue name, taken from the first row; the residue
            // numbers are not used.
            return SmallMoleculeEntity::make(id, MoleculeType(mol_type), atoms.to_atoms(), res_names[0],
                                             std::move(chain));
        case EntityKind::Bulk: {
            BulkEntity b;
            FastSet<std::uint64_t> seen;
            std::uint64_t count = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint64_t number = chain_numbers.empty() ? 0 : chain_numbers[i];
                // Counts distinct pairs of chain and residue number, so six rows numbered 1, 1, 1,
                // 2, 2, 2 in one chain count as two molecules. The chain number fills the upper 32
                // bits and the residue number the lower; chain 1 with residue 2 gives 0x100000002.
                // The cast to unsigned stops a negative residue number from sign-extending into
                // the chain's half.
                if (seen.insert((number << 32) | std::uint32_t(res_ids[i])).second) ++count;
            }
            b.atoms = std::move(atoms);
            b.chain_id = std::move(chain);
            b.molecule_count = count;
            b.id = id;
            b.molecule_type = MoleculeType(mol_type);
            b.residue_name = res_names[0];
            return b;
        }
        case EntityKind::NucleicAcid:
        case EntityKind::Protein: break;
    }
    std::vector<Residue> residues = residues_from_runs(res_names, res_ids);
    // Rows taken from built entities are in canonical order already; the
    // in-order builders check that and fall back to the general ones.
    if (kind_for_molecule_type(mol_type) == EntityKind::NucleicAcid)
        return entity::molecule::build_na_in_order(id, MoleculeType(mol_type), std::move(atoms), std::move(residues),
                                                   std::move(chain));
    // The type byte is not passed on here, so the byte that led to this branch does not reach the
    // builder.
    return entity::molecule::build_protein_in_order(id, std::move(atoms), std::move(residues), std::move(chain));
}

std::vector<MoleculeEntity> AtomTable::into_entities(AtomTable t) {
    const std::size_t n = t.size();
    // The slicing below applies one row range to every column, so a shorter column would be read
    // past its end.
    TAVIK_REQUIRE(t.occupancy.size() == n && t.b_factor.size() == n && t.element.size() == n &&
                      t.atom_name.size() == n && t.formal_charge.size() == n && t.entity_id.size() == n &&
                      t.chain_id.size() == n && t.mol_type.size() == n && t.res_id.size() == n &&
                      t.res_name.size() == n && t.observed.size() == n,
                  "table columns of unequal length");
    std::vector<MoleculeEntity> out;
    std::vector<std::uint64_t> chain_numbers;
    std::size_t start = 0;
    while (start < n) {
        // Starting one past `start` gives every run at least one row, which entity_from_rows
        // requires, and makes the outer loop advance. Only neighbouring rows are grouped: ids 7,
        // 7, 8, 7 produce three entities.
        std::size_t end = start + 1;
        while (end < n && t.entity_id[end] == t.entity_id[start]) ++end;
        // The type byte is taken from the run's first row, as is the chain id further down; later
        // rows are not compared with it.
        const std::uint8_t mt = t.mol_type[start];
        util::poll(64 * (end - start));
        const auto span_of = [&](const auto& column) { return std::span(column).subspan(start, end - start); };
        const auto columns_of = [&](const auto& column) { return std::vector(column.begin() + start, column.begin() + end); };
        AtomColumns atoms;
        atoms.positions = columns_of(t.coords);
        atoms.occupancies = columns_of(t.occupancy);
        atoms.b_factors = columns_of(t.b_factor);
        atoms.elements = columns_of(t.element);
        atoms.names = columns_of(t.atom_name);
        atoms.formal_charges = columns_of(t.formal_charge);
        atoms.observed.assign(t.observed.begin() + start, t.observed.begin() + end);
        // The vector is reused between entities, and staying empty tells entity_from_rows that
        // chain texts play no part, as for kinds other than bulk.
        chain_numbers.clear();
        if (kind_for_molecule_type(mt) == EntityKind::Bulk) {
            // Pairs are keyed by a number per distinct chain text, so
            // each stored text is hashed once, not once per row.
            FastMap<std::string_view, std::uint64_t> chain_number;
            std::uint64_t number = 0;
            // No run index can equal this value, so the first row always looks up its text.
            std::size_t last_run = SIZE_MAX;
            for (std::size_t i = start; i < end; ++i) {
                if (t.chain_id.run(i) != last_run) {
                    last_run = t.chain_id.run(i);
                    // Separate runs may hold the same text, and the map gives them the same
                    // number: runs A, B, A get 0, 1, 0. The size passed in is read before the
                    // insertion, so numbers count up from 0. The keys view texts owned by `t`,
                    // which must not change while the map is in use.
                    number = chain_number.try_emplace(t.chain_id[i], chain_number.size()).first->second;
                }
                chain_numbers.push_back(number);
            }
        }
        out.push_back(entity_from_rows(EntityId(t.entity_id[start]), mt, t.chain_id[start], std::move(atoms),
                                       span_of(t.res_name), span_of(t.res_id), chain_numbers));
        start = end;
    }
    return out;
}

// For polymers this can be less than the number of atoms, since atoms outside the residue ranges
// have no row. It must agree with what walk_entity_rows visits, because flat_source_indices sizes
// its result by it.
std::size_t flat_row_count(const MoleculeEntity& e) {
    if (const auto* res = e.residues()) {
        std::size_t n = 0;
        for (const Residue& r : *res) n += r.atom_range.end - r.atom_range.start;
        return n;
    }
    return e.atoms().size();
}

namespace {
// Shared by both from_entities overloads; it needs a range whose elements behave as MoleculeEntity
// references. An entity that yields no rows leaves no trace in the table.
template <class Entities>
AtomTable table_from(const Entities& entities) {
    std::size_t total = 0;
    // Counts stored atoms, not rows, so the reservation can be larger than needed when residues
    // leave atoms out.
    for (const auto& h : entities) total += h.atoms().size();
    AtomTable t = AtomTable::with_capacity(total);
    for (const auto& e : entities) {
        const auto mt = std::uint8_t(e.kind() == EntityKind::Protein ? MoleculeType::Protein : e.molecule_type());
        const AtomColumns& cols = e.atoms();
        // Reset for each entity, because repeating the chain id on an entity's first row would
        // give it the previous entity's. Later rows skip building and comparing the text.
        bool first = true;
        walk_entity_rows(e, [&](std::uint32_t i, const ResName& name, std::int32_t number) {
            util::poll(16);
            if (first) t.push_row(cols.atom(i), e.id(), e.chain_id(), mt, number, name);
            else t.push_row_same_chain(cols.atom(i), e.id(), mt, number, name);
            first = false;
        });
    }
    return t;
}

}  // namespace

AtomTable AtomTable::from_entities(std::span<const std::shared_ptr<const MoleculeEntity>> entities) {
    // The wrapper dereferences the shared pointers during iteration, so table_from can treat them
    // like plain entities.
    return table_from(entity::molecule::DerefRange<std::shared_ptr<const MoleculeEntity>>{entities});
}

AtomTable AtomTable::from_entities(std::span<const MoleculeEntity> entities) { return table_from(entities); }

// Entry k holds the entity id and the atom's index within that entity's own columns for row k of
// the table from_entities builds from the same list. Both use walk_entity_rows, which keeps the
// two orders the same.
std::vector<std::pair<std::uint32_t, std::uint32_t>> AtomTable::flat_source_indices(
    std::span<const std::shared_ptr<const MoleculeEntity>> entities) {
    std::size_t total = 0;
    for (const auto& h : entities) total += flat_row_count(*h);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    out.reserve(total);
    for (const auto& h : entities) {
        util::poll(4 * flat_row_count(*h));
        const EntityId id = h->id();
        walk_entity_rows(*h, [&](std::uint32_t i, const ResName&, std::int32_t) { out.emplace_back(id, i); });
    }
    return out;
}

// Builds an entity without atoms, for which entity_from_rows cannot be used. The kind is chosen by
// the same mapping, and blank residue names stand where no row could supply one.
MoleculeEntity empty_entity(EntityId id, MoleculeType type, std::string chain_id) {
    switch (kind_for_molecule_type(std::uint8_t(type))) {
        case EntityKind::SmallMolecule:
            return SmallMoleculeEntity::make(id, type, {}, ResName::pad("   "), std::move(chain_id));
        case EntityKind::NucleicAcid:
            return entity::molecule::build_na(id, type, {}, {}, std::move(chain_id), Completion::Raw);
        case EntityKind::Bulk: {
            BulkEntity b;
            b.chain_id = std::move(chain_id);
            b.id = id;
            b.molecule_type = type;
            b.residue_name = ResName::pad("   ");
            return b;
        }
        case EntityKind::Protein: break;
    }
    return entity::molecule::build_protein(id, {}, {}, std::move(chain_id), Completion::Raw);
}

}  // namespace tavik::adapters::table
