/*
 * Holds the entity list of a model and the operations that edit or summarise it. Entities sit
 * behind shared handles, so copying an Assembly shares them, and make_unique separates one before
 * it is written. Secondary structure is kept apart, keyed by entity id, and ss_of lines it up with
 * the residues when asked. Several entities may carry one id: lookups answer with the first,
 * removal takes them all.
 */
#include "assembly.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

#include "util/fault.hpp"

namespace tavik {

Assembly::Assembly(std::vector<MoleculeEntity> entities) {
    entities_.reserve(entities.size());
    for (auto& e : entities) entities_.push_back(std::make_shared<MoleculeEntity>(std::move(e)));
}

Assembly::Assembly(std::vector<std::shared_ptr<MoleculeEntity>> entities)
    : entities_(std::make_move_iterator(entities.begin()), std::make_move_iterator(entities.end())) {}

void Assembly::bump_generation() {
    // Stops at the maximum instead of wrapping to 0, where the counter would repeat earlier
    // values.
    if (generation_ != std::numeric_limits<std::uint64_t>::max()) ++generation_;
}

void Assembly::add_entity(MoleculeEntity entity) {
    entities_.push_back(std::make_shared<MoleculeEntity>(std::move(entity)));
    bump_generation();
}

void Assembly::remove_entity(EntityId id) {
    std::erase_if(entities_, [id](const Handle& h) { return h->id() == id; });
}

std::optional<std::size_t> Assembly::find(EntityId id) const {
    for (std::size_t i = 0; i < entities_.size(); ++i)
        if (entities_[i]->id() == id) return i;
    return std::nullopt;
}

// Does not advance the generation. The reference is exclusive only until the handle or the
// assembly is copied again, so later writes need a fresh call.
MoleculeEntity& Assembly::make_unique(std::size_t index) {
    TAVIK_REQUIRE(index < entities_.size(), "assembly: entity index out of range");
    Handle& h = entities_[index];
    if (h.use_count() > 1) h = std::make_shared<MoleculeEntity>(*h);
    // Held alone here, and every entity is created non-const (make_shared<MoleculeEntity>),
    // so writing through the handle is sound.
    return const_cast<MoleculeEntity&>(*h);
}

// The result keeps this generation but starts with an empty secondary-structure store.
Assembly Assembly::complete(Completion level) const {
    Assembly out;
    out.entities_.reserve(entities_.size());
    for (const auto& h : entities_) out.entities_.push_back(std::make_shared<MoleculeEntity>(h->complete(level)));
    out.generation_ = generation_;
    return out;
}

std::vector<CovalentBond> Assembly::covalent_bonds() const {
    std::vector<CovalentBond> out;
    for (const auto& h : entities_)
        if (const auto* b = h->bonds()) out.insert(out.end(), b->begin(), b->end());
    return out;
}

std::optional<std::vector<SSType>> Assembly::ss_per_residue(EntityId id) const {
    auto idx = find(id);
    if (!idx) return std::nullopt;
    return ss_of(*idx);
}

std::optional<std::vector<SSType>> Assembly::ss_of(std::size_t index) const {
    const auto* p = entities_[index]->as_protein();
    if (!p) return std::nullopt;
    static const std::vector<SSType> empty;
    auto it = ss_.find(p->id);
    const std::vector<SSType>& stored = (it != ss_.end() && it->second) ? *it->second : empty;
    std::vector<SSType> out;
    out.reserve(p->residues.size());
    // Stored states belong only to residues with a backbone, so `next` advances just for those.
    // With two stored states and three residues, the second lacking a backbone, the result is
    // stored[0], Coil, stored[1]; a short or absent store leaves Coil for the rest.
    std::size_t next = 0;
    for (const auto& r : p->residues) {
        if (next < stored.size() && entity::molecule::extract_backbone_from_residue(p->atoms, r))
            out.push_back(stored[next++]);
        else
            out.push_back(SSType::Coil);
    }
    return out;
}

std::vector<std::string> Assembly::secondary_structure() const {
    // The first entity of each id answers for all that share it; one pass
    // finds them all, so many entities cost no search each.
    FastMap<EntityId, std::size_t> first;
    first.reserve(entities_.size());
    for (std::size_t i = 0; i < entities_.size(); ++i) first.try_emplace(entities_[i]->id(), i);
    std::vector<std::string> out;
    out.reserve(entities_.size());
    for (const auto& h : entities_) {
        // The lookup cannot miss, since the loop above entered each id. A non-protein gives an
        // empty string, so positions match the entities.
        auto s = ss_of(first.find(h->id())->second);
        std::string text;
        if (s)
            for (SSType t : *s) text.push_back(analysis::one_letter(t));
        out.push_back(std::move(text));
    }
    return out;
}

}  // namespace tavik
