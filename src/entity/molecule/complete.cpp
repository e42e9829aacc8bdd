// Template completion: per residue, superpose the ideal template onto the
// atoms that match it by name and append the missing template atoms. Atoms
// that carry a terminal flag without `leaving` (N, H, C, O) are placed on
// every residue, so an inner residue missing its O is repaired, not dropped;
// only leaving atoms are kept to their terminus. A residue that cannot be
// fitted keeps its atoms and is reported by a debug record only.
#include "entity/molecule/complete.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <string_view>

#include "chemistry/amino_acids.hpp"
#include "chemistry/nucleotides.hpp"
#include "entity/molecule/protein.hpp"
#include "ops/transform/alignment.hpp"
#include "util/fault.hpp"
#include "util/log.hpp"
#include "util/poll.hpp"

namespace tavik::entity::molecule {

namespace {

constexpr std::string_view kTarget = "tavik::entity::molecule::complete";
// Two point pairs would leave the rotation about the line through them free, so a rigid fit needs
// at least three.
constexpr std::size_t kMinFitPairs = 3;
// 2^-23, the 32-bit float epsilon.
constexpr float kDegenerateSq = std::numeric_limits<float>::epsilon();

// Reads a fixed-size name that may fill its whole array with no terminator, hence the bound on N.
// The view points into the argument, which must outlive it.
template <std::size_t N>
std::string_view up_to_nul(const char (&bytes)[N]) {
    std::size_t n = 0;
    while (n < N && bytes[n] != '\0') ++n;
    return {bytes, n};
}

bool is_phosphate_head(std::string_view name) { return name == "P" || name == "OP1" || name == "OP2"; }

// A template atom missing from the residue: is it placed here?
bool placeable(const chemistry::TemplateAtom& t, bool is_first, bool is_last, Completion level) {
    // Hydrogens are refused before the leaving test, so at Heavy not even a terminal hydrogen is
    // placed.
    if (level == Completion::Heavy && t.element == Element::H) return false;
    if (!t.leaving) return true;
    // In a chain of one residue both flags are true, and it can take the leaving atoms of both
    // ends.
    return (t.c_terminal && is_last) || (t.n_terminal && is_first);
}

// No unique rigid fit: all fit points (nearly) coincide or lie on one line.
bool collinear(std::span<const Vec3> points) {
    // Needs at least one point; the caller has already checked for three.
    const Vec3 p0 = points[0];
    Vec3 far = p0;
    float best = 0.0f;
    for (const Vec3& p : points) {
        const float d = distance_sq(p, p0);
        if (d > best) {
            best = d;
            far = p;
        }
    }
    // Squared distances are compared, so this means that no point is farther than about 0.00035
    // from the first. It also keeps the division by span below away from zero.
    if (best <= kDegenerateSq) return true;
    const Vec3 dir = far - p0;
    const float span = std::sqrt(best);
    float widest = 0.0f;
    for (const Vec3& p : points) {
        // The cross product's length over the line's length is the distance from the line. With p0
        // at the origin, far at (2,0,0) and p at (1,0.5,0), that is 1 / 2 = 0.5.
        const float off = length(cross(p - p0, dir)) / span;
        if (off > widest) widest = off;
    }
    // The limit scales with the extent of the points: at a span of 2 they count as collinear while
    // none lies 0.002 or more off the line.
    return widest < 0.001f * span;
}

// Shared loop for proteins and nucleic acids; `pick` returns the residue's template, or null to
// copy the residue unchanged. The output is rebuilt from the ranges, so atoms that no residue
// covers are left out.
template <class PickTemplate>
CompletedResidues complete_residues(std::span<const Atom> atoms, std::span<const Residue> residues,
                                    Completion level, PickTemplate pick) {
    CompletedResidues result;
    auto& [out_atoms, out_residues] = result;
    out_atoms.reserve(atoms.size());
    out_residues.reserve(residues.size());
    for (std::size_t i = 0; i < residues.size(); ++i) {
        const Residue& res = residues[i];
        const AtomRange range = res.atom_range;
        util::poll(256);
        // Checked before the range is turned into iterators, which would be undefined outside the
        // atom list.
        TAVIK_REQUIRE(range.start <= range.end && range.end <= atoms.size(),
                      "completion: residue atom range outside the atom list");
        // Atoms added to earlier residues shift the later ones, so ranges are renumbered. If
        // residue 0 covers 0 to 4 and gains one atom, it becomes 0 to 5, and residue 1 moves from
        // 4 to 8 to 5 to 9.
        const std::size_t start = out_atoms.size();
        out_atoms.insert(out_atoms.end(), atoms.begin() + range.start, atoms.begin() + range.end);
        if (level != Completion::Raw) {
            if (const chemistry::ResidueTemplate* tmpl = pick(res)) {
                // Matching reads the input `atoms`, not the output, so growth of out_atoms cannot
                // invalidate what is being read. First and last go by position in the list, not by
                // residue number, so a gap inside the chain does not create a terminus.
                append_missing_atoms(atoms, range.start, range.end, *tmpl, i == 0, i + 1 == residues.size(),
                                     level, out_atoms);
            }
        }
        // Tested after the append and before the casts below, which would silently wrap a larger
        // count.
        TAVIK_REQUIRE(out_atoms.size() <= std::numeric_limits<std::uint32_t>::max(),
                      "completion: more atoms than a residue range can index");
        Residue copy = res;
        copy.atom_range = {static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(out_atoms.size())};
        out_residues.push_back(std::move(copy));
    }
    return result;
}

}  // namespace

// Works in stages: index the residue's names, look for anything to place, collect matched pairs
// and missing atoms, fit, then append. Every early return comes before the first write to `out`.
// `out` must not be the storage behind `atoms`, since appending may reallocate it.
void append_missing_atoms(std::span<const Atom> atoms, std::size_t start, std::size_t end,
                          const chemistry::ResidueTemplate& tmpl, bool is_first, bool is_last,
                          Completion level, std::vector<Atom>& out) {
    TAVIK_REQUIRE(start <= end && end <= atoms.size(), "completion: residue atom range outside the atom list");
    const std::span<const Atom> residue = atoms.subspan(start, end - start);

    // Each name's trimmed key once: a plain template name matches a residue
    // atom exactly when the keys agree (other names compare as text).
    constexpr std::size_t kInline = 64;
    // Left uninitialised on purpose of speed alone is not relied on: only the first residue.size()
    // entries are read, and the loop below fills exactly those.
    std::array<std::uint32_t, kInline> inline_keys;
    std::vector<std::uint32_t> heap_keys;
    std::uint32_t* keys = inline_keys.data();
    if (residue.size() > kInline) {
        heap_keys.resize(residue.size());
        keys = heap_keys.data();
    }
    bool has_p = false;
    for (std::size_t i = 0; i < residue.size(); ++i) {
        keys[i] = chemistry::trimmed_name_key(residue[i].name);
        has_p = has_p || keys[i] == chemistry::name_text_key("P");
    }
    // A chain's first residue with no P is taken to start without a phosphate, so P, OP1 and OP2
    // are not built onto it. If P is there, a missing OP1 or OP2 is still filled in.
    const bool skip_phosphate = is_first && !has_p;
    // With duplicate names the first atom in residue order is the match.
    auto find_match = [&](std::string_view name) -> const Atom* {
        if (chemistry::is_key_text(name)) {
            const std::uint32_t key = chemistry::name_text_key(name);
            for (std::size_t i = 0; i < residue.size(); ++i)
                if (keys[i] == key) return &residue[i];
            return nullptr;
        }
        for (const Atom& a : residue)
            if (trimmed_atom_name(a.name) == name) return &a;
        return nullptr;
    };

    // Nothing to place (the usual residue): no fit, no lists.
    bool any_candidate = false;
    // Stops at the first atom that needs placing. The second pass applies the same tests but runs
    // to the end, because the fit wants every matched atom.
    for (const chemistry::TemplateAtom& t : tmpl.atoms) {
        const std::string_view name = up_to_nul(t.name);
        if (skip_phosphate && is_phosphate_head(name)) continue;
        if (placeable(t, is_first, is_last, level) && !find_match(name)) {
            any_candidate = true;
            break;
        }
    }
    if (!any_candidate) return;

    std::vector<Vec3> observed_fit, ideal_fit;
    std::vector<const chemistry::TemplateAtom*> candidates;
    observed_fit.reserve(tmpl.atoms.size());
    ideal_fit.reserve(tmpl.atoms.size());
    for (const chemistry::TemplateAtom& t : tmpl.atoms) {
        const std::string_view name = up_to_nul(t.name);
        if (skip_phosphate && is_phosphate_head(name)) continue;
        const Atom* match = find_match(name);
        // A matched atom joins the fit even if it would not be placeable itself, such as a
        // hydrogen at Heavy. Both lists grow together, so equal indices form a pair.
        if (match) {
            observed_fit.push_back(match->position);
            ideal_fit.push_back({t.ideal[0], t.ideal[1], t.ideal[2]});
        } else if (placeable(t, is_first, is_last, level)) {
            candidates.push_back(&t);
        }
    }
    if (candidates.empty()) return;

    const std::string_view code = up_to_nul(tmpl.code);
    if (observed_fit.size() < kMinFitPairs) {
        TAVIK_LOG(Debug, kTarget,
                  "atom completion: residue {} has {} matched atoms (need {}); leaving {} missing atom(s) unfilled",
                  code, observed_fit.size(), kMinFitPairs, candidates.size());
        return;
    }
    if (collinear(observed_fit)) {
        TAVIK_LOG(Debug, kTarget,
                  "atom completion: residue {} has {} collinear matched atoms (no unique rigid fit); leaving {} "
                  "missing atom(s) unfilled",
                  code, observed_fit.size(), candidates.size());
        return;
    }
    // The fit carries ideal coordinates onto the observed ones; swapping the arguments would give
    // the inverse motion and misplace the atoms below.
    const auto fit = ops::transform::kabsch_alignment(observed_fit, ideal_fit);
    if (!fit) return;  // unreachable: at least three pairs of equal count

    // Only the missing atoms are moved into place, in template order; the residue's own atoms keep
    // their coordinates.
    for (const chemistry::TemplateAtom* t : candidates) {
        Atom a;
        a.position = fit->apply({t->ideal[0], t->ideal[1], t->ideal[2]});
        a.occupancy = 1.0f;
        a.b_factor = 0.0f;
        a.element = Element(t->element);
        a.name = AtomName::pad(up_to_nul(t->name));
        a.formal_charge = 0;
        // Marks the atom as built from the template, which its full occupancy and zero B-factor
        // alone would not prove.
        a.observed = false;
        out.push_back(a);
    }
}

// Ranges 0 to 4 and 4 to 9 tile nine atoms, while 0 to 4 and 5 to 9 fail at the second start. An
// empty range passes if it sits at the right place, and an empty list tiles only zero atoms.
bool ranges_tile(std::span<const Residue> residues, std::size_t atom_count) {
    std::size_t next = 0;
    for (const Residue& r : residues) {
        if (r.atom_range.start != next || r.atom_range.end < r.atom_range.start) return false;
        next = r.atom_range.end;
    }
    return next == atom_count;
}

// A name that is not a known amino acid code yields no template, so that residue passes through
// with its atoms as they are.
CompletedResidues complete_protein_residues(std::span<const Atom> atoms, std::span<const Residue> residues,
                                            Completion level) {
    return complete_residues(atoms, residues, level, [](const Residue& r) -> const chemistry::ResidueTemplate* {
        const auto aa = chemistry::AminoAcid::from_code(r.name.view());
        return aa ? &chemistry::amino_acid_template(*aa) : nullptr;
    });
}

CompletedResidues complete_na_residues(std::span<const Atom> atoms, std::span<const Residue> residues,
                                       Completion level, MoleculeType molecule_type) {
    TAVIK_REQUIRE(molecule_type == MoleculeType::DNA || molecule_type == MoleculeType::RNA,
                  "complete_na_residues: molecule type is neither DNA nor RNA");
    const bool dna = molecule_type == MoleculeType::DNA;
    return complete_residues(atoms, residues, level, [dna](const Residue& r) -> const chemistry::ResidueTemplate* {
        const auto base = chemistry::Nucleotide::from_code(r.name.view());
        if (!base) return nullptr;
        // A U in a DNA chain, like a T in an RNA chain below, gets no template and is copied
        // without additions.
        if (dna) return base->code == chemistry::Nucleotide::U ? nullptr : &chemistry::dna_template(*base);
        return base->code == chemistry::Nucleotide::T ? nullptr : &chemistry::rna_template(*base);
    });
}

}  // namespace tavik::entity::molecule
