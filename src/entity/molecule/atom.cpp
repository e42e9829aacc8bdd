/*
 * Stores atoms as parallel columns, one per field, where row i of each column describes atom i.
 * Whole Atom records are split into columns on the way in and put together again on the way out.
 * Every column must keep the same length: the range checks look at positions alone and then index
 * the others, so each operation that adds or removes rows has to touch all seven.
 */
#include "entity/molecule/atom.hpp"

#include "util/fault.hpp"

namespace tavik::entity::molecule {

void AtomColumns::reserve(std::size_t n) {
    positions.reserve(n);
    occupancies.reserve(n);
    b_factors.reserve(n);
    elements.reserve(n);
    names.reserve(n);
    formal_charges.reserve(n);
    observed.reserve(n);
}

void AtomColumns::push_back(const Atom& a) {
    positions.push_back(a.position);
    occupancies.push_back(a.occupancy);
    b_factors.push_back(a.b_factor);
    elements.push_back(a.element);
    names.push_back(a.name);
    formal_charges.push_back(a.formal_charge);
    observed.push_back(a.observed);
}

namespace {
// Sized once, then filled column by column; `at(k)` is the atom of row k.
template <class At>
AtomColumns fill_columns(std::size_t n, At at) {
    AtomColumns c;
    c.positions.resize(n);
    c.occupancies.resize(n);
    c.b_factors.resize(n);
    c.elements.resize(n);
    c.names.resize(n);
    c.formal_charges.resize(n);
    bool all_observed = true;
    for (std::size_t k = 0; k < n; ++k) {
        // `at` must return a reference to an atom that outlives the call, as `a` binds to it
        // without a copy.
        const Atom& a = at(k);
        c.positions[k] = a.position;
        c.occupancies[k] = a.occupancy;
        c.b_factors[k] = a.b_factor;
        c.elements[k] = a.element;
        c.names[k] = a.name;
        c.formal_charges[k] = a.formal_charge;
        all_observed = all_observed && a.observed;
    }
    // Bits are slow to set one by one: read atoms are all observed, so fill words.
    c.observed.assign(n, true);
    // Only input with an unobserved atom pays for this second pass, which calls `at` again for
    // each row; `at` must therefore give the same atom both times.
    if (!all_observed)
        for (std::size_t k = 0; k < n; ++k)
            if (!at(k).observed) c.observed[k] = false;
    return c;
}
}  // namespace

AtomColumns AtomColumns::from_atoms(std::vector<Atom> atoms) {
    return fill_columns(atoms.size(), [&](std::size_t k) -> const Atom& { return atoms[k]; });
}

// Row k of the result is atoms[order[k]], so `order` may repeat, skip or rearrange atoms. Order
// {2, 0} gives two rows, atom 2 and then atom 0.
AtomColumns AtomColumns::gather(std::span<const Atom> atoms, std::span<const std::uint32_t> order) {
    return fill_columns(order.size(), [&](std::size_t k) -> const Atom& {
        TAVIK_REQUIRE(order[k] < atoms.size(), "gather: atom index out of range");
        return atoms[order[k]];
    });
}

Atom AtomColumns::atom(std::size_t i) const {
    TAVIK_REQUIRE(i < positions.size(), "atom index out of range");
    return Atom{positions[i], occupancies[i], b_factors[i], elements[i], names[i], formal_charges[i], bool(observed[i])};
}

std::vector<Atom> AtomColumns::to_atoms() const {
    std::vector<Atom> out;
    out.reserve(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) out.push_back(atom(i));
    return out;
}

// Unlike atom(), the result leaves out the observed flag.
AtomRef AtomColumns::atom_ref(std::size_t i) const {
    TAVIK_REQUIRE(i < positions.size(), "atom index out of range");
    return AtomRef{positions[i], occupancies[i], b_factors[i], elements[i], names[i], formal_charges[i]};
}

namespace {
template <class V, class F>
void splice_column(V& col, std::size_t start, std::size_t end, std::span<const Atom> atoms, F field) {
    auto first = col.begin() + std::ptrdiff_t(start);
    // erase returns the position where the removed rows began, still valid for the insert below.
    // The new values are gathered first so that they go in as one range.
    first = col.erase(first, col.begin() + std::ptrdiff_t(end));
    std::vector<typename V::value_type> add;
    add.reserve(atoms.size());
    for (const Atom& a : atoms) add.push_back(field(a));
    col.insert(first, add.begin(), add.end());
}
}  // namespace

void AtomColumns::splice(std::size_t start, std::size_t end, std::span<const Atom> atoms) {
    // Equal bounds make a pure insertion, and empty `atoms` a pure removal. Replacing rows 2 to 4
    // (start 2, end 5) of 10 with four atoms leaves 11 rows, and old row 5 becomes row 6, so atom
    // indices held elsewhere from `end` on shift by the difference.
    TAVIK_REQUIRE(start <= end && end <= positions.size(), "splice range outside the atom columns");
    splice_column(positions, start, end, atoms, [](const Atom& a) { return a.position; });
    splice_column(occupancies, start, end, atoms, [](const Atom& a) { return a.occupancy; });
    splice_column(b_factors, start, end, atoms, [](const Atom& a) { return a.b_factor; });
    splice_column(elements, start, end, atoms, [](const Atom& a) { return a.element; });
    splice_column(names, start, end, atoms, [](const Atom& a) { return a.name; });
    splice_column(formal_charges, start, end, atoms, [](const Atom& a) { return a.formal_charge; });
    splice_column(observed, start, end, atoms, [](const Atom& a) { return a.observed; });
}

}  // namespace tavik::entity::molecule
