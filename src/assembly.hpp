// The whole model: entities behind shared handles (never written while
// shared), the per-entity secondary-structure store and the edit counter.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "analysis/ss_type.hpp"
#include "entity/molecule/entity.hpp"
#include "util/hash.hpp"

namespace tavik {

class Assembly {
public:
    using Handle = std::shared_ptr<const MoleculeEntity>;

    Assembly() = default;
    explicit Assembly(std::vector<MoleculeEntity> entities);
    // Entities already in their own blocks (made non-const, so edits may
    // write through them once they are held alone).
    explicit Assembly(std::vector<std::shared_ptr<MoleculeEntity>> entities);

    const std::vector<Handle>& entities() const { return entities_; }
    std::size_t size() const { return entities_.size(); }
    std::uint64_t generation() const { return generation_; }
    void bump_generation();
    void set_generation(std::uint64_t g) { generation_ = g; }

    // Appends in a new handle and counts one edit (saturating).
    void add_entity(MoleculeEntity entity);
    // Removes every entity with `id`; touches neither the store nor the generation.
    void remove_entity(EntityId id);
    // Position of the first entity with `id`.
    std::optional<std::size_t> find(EntityId id) const;
    // Exclusive write access to entity `index`, copying it first when shared.
    MoleculeEntity& make_unique(std::size_t index);

    Assembly complete(Completion level) const;
    std::vector<CovalentBond> covalent_bonds() const;
    std::optional<std::vector<SSType>> ss_per_residue(EntityId id) const;
    std::vector<std::string> secondary_structure() const;

    using SSStore = FastMap<EntityId, std::shared_ptr<const std::vector<SSType>>>;
    const SSStore& ss() const { return ss_; }
    void set_ss(SSStore store) { ss_ = std::move(store); }
    void erase_ss(EntityId id) { ss_.erase(id); }

private:
    // The per-residue states of the entity at `index` (absent unless a protein).
    std::optional<std::vector<SSType>> ss_of(std::size_t index) const;

    std::vector<Handle> entities_;
    SSStore ss_;
    std::uint64_t generation_ = 0;
};

}  // namespace tavik
