#include "ops/edit/edit.hpp"

#include "util/expected.hpp"
#include "util/fault.hpp"
#include "util/format.hpp"
#include "util/poll.hpp"

namespace tavik::ops::edit {

std::string EditError::display() const {
    switch (kind) {
        case Kind::UnknownEntity: return fmt("unknown entity {}", entity_id);
        case Kind::ResidueOutOfRange: return fmt("entity {} has no residue at index {}", entity_id, a);
        case Kind::CountMismatch: return fmt("count mismatch on entity {}: expected {}, got {}", entity_id, a, b);
        case Kind::NotPolymer: return fmt("entity {} is not a polymer; cannot apply per-residue edit", entity_id);
        case Kind::DuplicateEntity: return fmt("entity id {} already present; AddEntity rejected", entity_id);
    }
    return {};
}

std::string BulkEditError::display() const { return fmt("edit at index {} failed: {}", index, error.display()); }

namespace {
using Kind = EditError::Kind;
constexpr std::size_t kInPlaceEdits = 256;
constexpr std::uint64_t kInPlaceWork = std::uint64_t(1) << 20;
std::unexpected<EditError> err(Kind k, EntityId id, std::uint64_t a = 0, std::uint64_t b = 0) {
    return std::unexpected(EditError{k, id, a, b});
}

// The residue an edit addresses, checked in the fixed order; the entity is
// made exclusive only once every check has passed.
std::expected<std::pair<MoleculeEntity*, Residue*>, EditError> residue_target(Assembly& a, EntityId id,
                                                                              std::uint64_t index) {
    auto pos = a.find(id);
    if (!pos) return err(Kind::UnknownEntity, id);
    const MoleculeEntity& view = *a.entities()[*pos];
    if (!view.is_polymer()) return err(Kind::NotPolymer, id);
    if (index >= view.residues()->size()) return err(Kind::ResidueOutOfRange, id, index);
    MoleculeEntity& e = a.make_unique(*pos);
    return std::pair{&e, &(*e.residues())[std::size_t(index)]};
}

std::expected<void, EditError> apply_set_entity_coords(Assembly& a, const SetEntityCoords& edit) {
    auto pos = a.find(edit.entity_id);
    if (!pos) return err(Kind::UnknownEntity, edit.entity_id);
    const std::size_t n = a.entities()[*pos]->atoms().size();
    if (edit.coords.size() != n) return err(Kind::CountMismatch, edit.entity_id, n, edit.coords.size());
    auto& cols = a.make_unique(*pos).atoms();
    std::copy(edit.coords.begin(), edit.coords.end(), cols.positions.begin());
    return {};
}

std::expected<void, EditError> apply_add_entity(Assembly& a, const AddEntity& edit) {
    const EntityId id = edit.entity->id();
    if (a.find(id)) return err(Kind::DuplicateEntity, id);
    a.add_entity(*edit.entity);
    return {};
}
}  // namespace

std::expected<void, EditError> apply_set_residue_coords(Assembly& a, EntityId id, std::uint64_t residue,
                                                        std::span<const Vec3> coords) {
    auto pos = a.find(id);
    if (!pos) return err(Kind::UnknownEntity, id);
    const MoleculeEntity& view = *a.entities()[*pos];
    if (!view.is_polymer()) return err(Kind::NotPolymer, id);
    if (residue >= view.residues()->size()) return err(Kind::ResidueOutOfRange, id, residue);
    const AtomRange r = (*view.residues())[std::size_t(residue)].atom_range;
    const std::size_t n = r.end > r.start ? r.end - r.start : 0;
    if (coords.size() != n) return err(Kind::CountMismatch, id, n, coords.size());
    auto& cols = a.make_unique(*pos).atoms();
    TAVIK_REQUIRE(r.start + n <= cols.size(), "residue range outside the atom columns");
    std::copy(coords.begin(), coords.end(), cols.positions.begin() + r.start);
    return {};
}

std::expected<void, EditError> apply_mutate_residue(Assembly& a, EntityId id, std::uint64_t residue,
                                                    const ResName& name, std::span<const Atom> atoms,
                                                    std::span<const VariantTag> variants) {
    TAVIK_TRY(const auto target, residue_target(a, id, residue));
    auto [entity, res] = target;
    const std::uint32_t s = res->atom_range.start, e = res->atom_range.end;
    entity->atoms().splice(s, e, atoms);
    const auto k = std::uint32_t(atoms.size());
    res->name = name;
    res->atom_range = {s, s + k};
    res->variants.assign(variants.begin(), variants.end());
    if (k != e - s) {
        auto& list = *entity->residues();
        // Wrapping unsigned arithmetic adds k - (e - s) whether it grows or shrinks.
        const std::uint32_t delta = k - (e - s);
        for (std::size_t i = std::size_t(residue) + 1; i < list.size(); ++i) {
            list[i].atom_range.start += delta;
            list[i].atom_range.end += delta;
        }
    }
    return {};
}

std::expected<void, EditError> apply_set_variants(Assembly& a, EntityId id, std::uint64_t residue,
                                                  std::span<const VariantTag> variants) {
    TAVIK_TRY(auto target, residue_target(a, id, residue));
    target.second->variants.assign(variants.begin(), variants.end());
    return {};
}

std::expected<void, EditError> apply_remove_entity(Assembly& a, EntityId id) {
    if (!a.find(id)) return err(Kind::UnknownEntity, id);
    a.remove_entity(id);
    a.erase_ss(id);
    return {};
}

namespace {
// Rough work of one edit, in poll units. A mutation splices every column of
// its entity, so it costs that entity's size too.
std::uint64_t edit_work(const Assembly& a, const AssemblyEdit& edit) {
    return std::visit(
        [&](const auto& e) -> std::uint64_t {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, SetEntityCoords> || std::is_same_v<T, SetResidueCoords>) {
                return 64 + 4 * e.coords.size();
            } else if constexpr (std::is_same_v<T, MutateResidue>) {
                const auto pos = a.find(e.entity_id);
                const std::uint64_t spliced = pos ? a.entities()[*pos]->atoms().size() : 0;
                return 64 + 16 * (e.atoms.size() + e.variants.size()) + 4 * spliced;
            } else if constexpr (std::is_same_v<T, SetVariants>) {
                return 64 + 16 * e.variants.size();
            } else {
                return 256;
            }
        },
        edit);
}

std::expected<void, BulkEditError> apply_each(Assembly& a, std::span<const AssemblyEdit> edits, bool polled) {
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const AssemblyEdit& edit = edits[i];
        if (polled) util::poll(edit_work(a, edit));
        std::expected<void, EditError> r = std::visit(
            [&](const auto& e) -> std::expected<void, EditError> {
                using T = std::decay_t<decltype(e)>;
                if constexpr (std::is_same_v<T, SetEntityCoords>) return apply_set_entity_coords(a, e);
                else if constexpr (std::is_same_v<T, SetResidueCoords>)
                    return apply_set_residue_coords(a, e.entity_id, e.residue_index, e.coords);
                else if constexpr (std::is_same_v<T, MutateResidue>)
                    return apply_mutate_residue(a, e.entity_id, e.residue_index, e.new_name, e.atoms, e.variants);
                else if constexpr (std::is_same_v<T, SetVariants>)
                    return apply_set_variants(a, e.entity_id, e.residue_index, e.variants);
                else if constexpr (std::is_same_v<T, AddEntity>) return apply_add_entity(a, e);
                else return apply_remove_entity(a, e.entity_id);
            },
            edit);
        if (!r) return std::unexpected(BulkEditError{i, r.error()});
        // AddEntity counted itself through add_entity.
        if (!std::holds_alternative<AddEntity>(edit)) a.bump_generation();
    }
    return {};
}
}  // namespace

std::expected<void, BulkEditError> apply_edits(Assembly& a, std::span<const AssemblyEdit> edits) {
    // A long list that takes more than about a millisecond is applied to a
    // copy (sharing every entity until an edit writes it) and polled edit by
    // edit; the copy replaces the assembly at the end, or at the failing
    // edit, so an interruption leaves the assembly as it was. A list of few
    // edits runs in place, unpolled: there a copy of each edited entity
    // would cost more than the edits (one coordinate update per entity of a
    // large assembly, say), and each edit is bounded by its entity.
    if (edits.size() > kInPlaceEdits) {
        std::uint64_t work = 0;
        for (const AssemblyEdit& edit : edits) work += edit_work(a, edit);
        if (work > kInPlaceWork) {
            Assembly staged = a;
            auto r = apply_each(staged, edits, true);
            a = std::move(staged);
            return r;
        }
    }
    return apply_each(a, edits, false);
}

}  // namespace tavik::ops::edit
