// Typed assembly edits and their ordered application: each success counts
// once in the generation; the first failure stops the run with its index
// and leaves the earlier edits applied. Shared entities are copied first.
#pragma once
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "assembly.hpp"

namespace tavik::ops::edit {

struct SetEntityCoords {
    EntityId entity_id = 0;
    std::vector<Vec3> coords;
};
struct SetResidueCoords {
    EntityId entity_id = 0;
    std::uint64_t residue_index = 0;
    std::vector<Vec3> coords;
};
struct MutateResidue {
    EntityId entity_id = 0;
    std::uint64_t residue_index = 0;
    ResName new_name;
    std::vector<Atom> atoms;
    std::vector<VariantTag> variants;
};
struct SetVariants {
    EntityId entity_id = 0;
    std::uint64_t residue_index = 0;
    std::vector<VariantTag> variants;
};
struct AddEntity {
    AddEntity(MoleculeEntity e) : entity(std::make_shared<const MoleculeEntity>(std::move(e))) {}
    // Behind a pointer, so an edit of any kind takes a few dozen bytes, not
    // an entity's; never written, so copies of the edit share it.
    std::shared_ptr<const MoleculeEntity> entity;
};
struct RemoveEntity {
    EntityId entity_id = 0;
};

// Alternative index + 1 is the edit's kind number on the wire.
using AssemblyEdit = std::variant<SetEntityCoords, SetResidueCoords, MutateResidue, SetVariants, AddEntity, RemoveEntity>;
inline int edit_kind(const AssemblyEdit& e) { return int(e.index()) + 1; }

struct EditError {
    enum class Kind : std::uint8_t { UnknownEntity, ResidueOutOfRange, CountMismatch, NotPolymer, DuplicateEntity };
    Kind kind = Kind::UnknownEntity;
    EntityId entity_id = 0;
    std::uint64_t a = 0;  // residue index, or expected count
    std::uint64_t b = 0;  // given count
    std::string display() const;
};

struct BulkEditError {
    std::uint64_t index = 0;
    EditError error;
    std::string display() const;
};

std::expected<void, EditError> apply_set_residue_coords(Assembly& a, EntityId id, std::uint64_t residue,
                                                        std::span<const Vec3> coords);
std::expected<void, EditError> apply_mutate_residue(Assembly& a, EntityId id, std::uint64_t residue,
                                                    const ResName& name, std::span<const Atom> atoms,
                                                    std::span<const VariantTag> variants);
std::expected<void, EditError> apply_set_variants(Assembly& a, EntityId id, std::uint64_t residue,
                                                  std::span<const VariantTag> variants);
std::expected<void, EditError> apply_remove_entity(Assembly& a, EntityId id);

std::expected<void, BulkEditError> apply_edits(Assembly& a, std::span<const AssemblyEdit> edits);

}  // namespace tavik::ops::edit
