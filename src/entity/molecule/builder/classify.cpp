// Chain classification of the entity builder. Ids are handed out in the order
// entities are made: within an unhinted chain the protein, then the nucleic
// acid, then small molecules in residue order; water and solvent buckets
// after the last chain. Every residue reaches an entity or a bucket.
// A nucleotide ligand (ADP, NAD) in a chain with protein and no nucleotide
// stays a small molecule although it has the sugar atoms of a nucleotide.
#include "entity/molecule/builder/classify.hpp"

#include <algorithm>

#include "entity/molecule/classify.hpp"
#include "util/fault.hpp"
#include "util/poll.hpp"
#include "util/unicode.hpp"

namespace tavik::entity::molecule::builder::classify {

namespace {

// The classes a residue keeps when its chain is hinted as non-polymer; classify_chain turns every
// other class that is neither water nor solvent into Ligand, so an amino acid listed there comes
// out as a ligand.
bool is_small_type(MoleculeType t) {
    return t == MoleculeType::Ligand || t == MoleculeType::Ion || t == MoleculeType::Lipid ||
           t == MoleculeType::Cofactor;
}

// Two characters and an apostrophe, then a space or NUL.
bool has_sugar_atom(const ResidueAccum& r, char a, char b) {
    // Names are looked up by all four bytes, so the space-padded and the NUL-padded spelling are
    // different keys and both are tried. Intake has already turned '*' into an apostrophe, so a
    // row named O5* is found as O5'.
    const char spelled[4] = {a, b, '\'', ' '};
    const char nul[4] = {a, b, '\'', '\0'};
    return r.has_atom(AtomName::raw(spelled)) || r.has_atom(AtomName::raw(nul));
}

// N, CA and C, each left-justified or after one leading space.
constexpr AtomName kBackbone[3][2] = {{AtomName::pad("N"), AtomName::pad(" N")},
                                      {AtomName::pad("CA"), AtomName::pad(" CA")},
                                      {AtomName::pad("C"), AtomName::pad(" C")}};

// All three atoms must be present, in either spelling and in any order. A lone calcium named CA
// therefore fails for want of N and C, and so does a residue traced by its CA alone.
bool has_protein_backbone(const ResidueAccum& r) {
    for (const auto& spellings : kBackbone)
        if (!r.has_atom(spellings[0]) && !r.has_atom(spellings[1])) return false;
    return true;
}

// Decides by name first and by atoms second: a residue whose name is a known polymer, water or
// solvent never reaches the atom tests. The two flags describe the whole chain, so they must be
// complete before the first residue is judged. The backbone test runs before the sugar test, so in
// a chain with protein a residue that would pass both goes to the protein.
UnknownBucket bucket_for(const ResidueAccum& residue, MoleculeType cls, bool chain_has_protein,
                         bool chain_has_nucleic_acid) {
    switch (cls) {
        case MoleculeType::Protein: return {UnknownBucket::Protein};
        case MoleculeType::DNA:
        case MoleculeType::RNA: return {UnknownBucket::NucleicAcid};
        case MoleculeType::Water: return {UnknownBucket::Water};
        case MoleculeType::Solvent: return {UnknownBucket::Solvent};
        default: break;
    }
    // A modified or unrecognised residue: judged by its atoms.
    if (chain_has_protein && has_protein_backbone(residue))
        return {UnknownBucket::Protein};
    // Nucleotide ligands (ADP, NAD, FAD, ...) carry the same sugar atoms: in
    // a protein chain they count as nucleic acid only beside a nucleotide.
    const bool nucleic_acid_possible = !chain_has_protein || chain_has_nucleic_acid;
    // O5', C5', C4', C3' and O3' are all required, then either C2' or O2', which lets both
    // deoxyribose and ribose through. In a chain without protein this test applies even when no
    // residue there has a nucleotide name.
    if (nucleic_acid_possible && has_sugar_atom(residue, 'O', '5') && has_sugar_atom(residue, 'C', '5') &&
        has_sugar_atom(residue, 'C', '4') && has_sugar_atom(residue, 'C', '3') && has_sugar_atom(residue, 'O', '3') &&
        (has_sugar_atom(residue, 'C', '2') || has_sugar_atom(residue, 'O', '2')))
        return {UnknownBucket::NucleicAcid};
    // The class found from the name travels with the bucket and becomes the entity's type as it
    // is, without the fallback to Ligand that the non-polymer hint applies.
    return {UnknownBucket::SmallMolecule, cls};
}

// Matches C2' or O2' only when left-justified, with a space or a NUL as the fourth byte.
bool sugar_name(const AtomName& n, char first) {
    return n[0] == first && n[1] == '2' && n[2] == '\'' && (n[3] == ' ' || n[3] == '\0');
}

// The residues' atom ranges index into `atoms`, so both must come from the same flatten_residues
// call. Callers make sure there is at least one residue, as an id is used up here in any case.
void push_polymer(MoleculeType kind, std::vector<Atom> atoms, std::vector<Residue> residues,
                  std::string_view chain_id, EmitContext& ctx) {
    const EntityId id = ctx.next_id++;
    if (kind == MoleculeType::Protein)
        ctx.out.emplace_back(build_protein(id, std::move(atoms), std::move(residues), std::string(chain_id),
                                           ctx.completion));
    else
        ctx.out.emplace_back(build_na(id, kind, std::move(atoms), std::move(residues), std::string(chain_id),
                                      ctx.completion));
}

}  // namespace

MoleculeType classify_residue_name(const ResName& name) {
    // An ASCII name is valid UTF-8 and its only white space is ASCII: trim that.
    std::string_view v = name.view();
    // The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and
    // pass as ASCII.
    if (std::all_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        // The range from tab to carriage return also covers line feed, vertical tab and form feed.
        // NUL is not trimmed here, unlike in atom names.
        auto white = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
        while (!v.empty() && white(v.front())) v.remove_prefix(1);
        while (!v.empty() && white(v.back())) v.remove_suffix(1);
        return classify_residue(v);
    }
    return classify_residue(unicode::trim_utf8_or(v, ""));
}

// Flattened, with the per-atom push inlined: bulk water is most atoms of a solvated model.
[[gnu::flatten]] void GlobalBulk::ingest(std::string_view chain_id, const ResidueAccum& residue) {
    // The index holds positions rather than pointers because `buckets` may reallocate as it grows.
    auto it = bucket_index.find(chain_id);
    std::size_t index;
    if (it == bucket_index.end()) {
        index = buckets.size();
        // The bucket takes the name of the first residue that opens it; later residues of the
        // chain add atoms but never change that name.
        buckets.push_back(ChainBulk{std::string(chain_id), {}, 0, residue.name});
        bucket_index.emplace(std::string(chain_id), index);
    } else {
        index = it->second;
    }
    ChainBulk& bucket = buckets[index];
    for (const AtomChoice& c : residue.atoms) bucket.atoms.push_back(to_atom(c));
    // Counts residues, not atoms: three waters of three atoms each give 9 atoms and a count of 3.
    bucket.molecule_count += 1;
}

// Makes one entity per chain that had such residues, in the order the chains first reached this
// bulk. The builder calls it after its last chain, so these ids follow those of all entities made
// while classifying. With no buckets it uses no id.
void GlobalBulk::flush(MoleculeType type, EntityId& next_id, std::vector<MoleculeEntity>& out) {
    for (ChainBulk& bucket : buckets) {
        const EntityId id = next_id++;
        out.emplace_back(BulkEntity{AtomColumns::from_atoms(std::move(bucket.atoms)), std::move(bucket.chain_id),
                                    bucket.molecule_count, id, type, bucket.res_name});
    }
    // Both are cleared together, since the index would otherwise point at buckets that are gone.
    buckets.clear();
    bucket_index.clear();
}

// Flattened, with the per-atom push inlined: it runs for every atom read.
[[gnu::flatten]] std::pair<std::vector<Atom>, std::vector<Residue>> flatten_residues(
    std::span<const ResidueAccum* const> residues) {
    // Counting first lets the atom list be allocated once.
    std::size_t total = 0;
    for (const ResidueAccum* r : residues) total += r->atoms.size();
    std::vector<Atom> atoms;
    atoms.reserve(total);
    std::vector<Residue> out;
    out.reserve(residues.size());
    for (const ResidueAccum* r : residues) {
        // Each range is half-open and starts where the one before it ended: residues of 5 and 3
        // atoms get 0 to 5 and 5 to 8.
        const auto start = std::uint32_t(atoms.size());
        for (const AtomChoice& c : r->atoms) atoms.push_back(to_atom(c));
        out.push_back(Residue{r->name, r->seq, r->auth_seq, r->ins_code, r->auth_comp,
                              AtomRange{start, std::uint32_t(atoms.size())}, {}});
    }
    return {std::move(atoms), std::move(out)};
}

// The pointers are used only during the call; the returned atoms and records do not refer to
// `residues`.
std::pair<std::vector<Atom>, std::vector<Residue>> flatten_residues(std::span<const ResidueAccum> residues) {
    std::vector<const ResidueAccum*> ptrs;
    ptrs.reserve(residues.size());
    for (const ResidueAccum& r : residues) ptrs.push_back(&r);
    return flatten_residues(std::span<const ResidueAccum* const>(ptrs));
}

// Used for hinted chains, where the hint overrides the names: every residue joins the one polymer,
// including any water or ligand among them.
void emit_polymer_chain(std::vector<ResidueAccum> residues, MoleculeType kind, std::string_view chain_id,
                        EmitContext& ctx) {
    TAVIK_REQUIRE(kind == MoleculeType::Protein || kind == MoleculeType::DNA || kind == MoleculeType::RNA,
                  "emit_polymer_chain: kind must be Protein, DNA or RNA");
    // Returns before an id is taken, so an empty chain leaves no gap in the numbering.
    if (residues.empty()) return;
    auto [atoms, records] = flatten_residues(std::span<const ResidueAccum>(residues));
    // The atoms have been copied out by now; this frees the source before the entity is built, so
    // the two are not held at the same time.
    residues.clear();
    push_polymer(kind, std::move(atoms), std::move(records), chain_id, ctx);
}

// Each call makes one entity with its own id, so two copies of a ligand in one chain become two
// entities.
void emit_single_residue_small_molecule(std::string_view chain_id, const ResidueAccum& residue, MoleculeType type,
                                        EmitContext& ctx) {
    std::vector<Atom> atoms;
    atoms.reserve(residue.atoms.size());
    for (const AtomChoice& c : residue.atoms) atoms.push_back(to_atom(c));
    const EntityId id = ctx.next_id++;
    ctx.out.emplace_back(SmallMoleculeEntity::make(id, type, std::move(atoms), residue.name, std::string(chain_id)));
}

// The form for a single residue whose class is not known yet. classify_chain calls bucket_for
// directly because it has already worked out the classes.
UnknownBucket assign_unknown_bucket(const ResidueAccum& residue, bool chain_has_protein,
                                    bool chain_has_nucleic_acid) {
    return bucket_for(residue, classify_residue_name(residue.name), chain_has_protein, chain_has_nucleic_acid);
}

// Keeps residue order. The pointers refer to the caller's residues, which must stay in place while
// the result is in use.
std::vector<const ResidueAccum*> select_bucket(std::span<const ResidueAccum> residues,
                                               std::span<const UnknownBucket> buckets, UnknownBucket bucket) {
    TAVIK_REQUIRE(residues.size() == buckets.size(), "select_bucket: one bucket per residue");
    std::vector<const ResidueAccum*> out;
    for (std::size_t i = 0; i < residues.size(); ++i)
        if (buckets[i] == bucket) out.push_back(&residues[i]);
    return out;
}

// A vote over the sugars, one per residue, with the residue names as fallback.
MoleculeType decide_na_type(std::span<const ResidueAccum* const> residues) {
    std::size_t with_o2 = 0, c2_only = 0;
    for (const ResidueAccum* r : residues) {
        bool o2 = false, c2 = false;
        for (const AtomChoice& a : r->atoms) {
            o2 = o2 || sugar_name(a.name, 'O');
            c2 = c2 || sugar_name(a.name, 'C');
        }
        // O2' decides for RNA whether or not C2' is there; C2' counts for DNA only when O2' is
        // missing. A residue with neither atom does not vote.
        if (o2) ++with_o2;
        else if (c2) ++c2_only;
    }
    // RNA needs a strict majority: 3 residues with O2' against 2 with only C2' give RNA, while 2
    // against 2 give DNA.
    if (with_o2 > 0 || c2_only > 0) return c2_only < with_o2 ? MoleculeType::RNA : MoleculeType::DNA;
    // Reached only when no residue has either atom, as in a phosphate trace. One DNA name is
    // enough for DNA; otherwise the answer is RNA.
    const bool any_dna = std::any_of(residues.begin(), residues.end(), [](const ResidueAccum* r) {
        return classify_residue_name(r->name) == MoleculeType::DNA;
    });
    return any_dna ? MoleculeType::DNA : MoleculeType::RNA;
}

// A polymer or water hint settles the whole chain at once, and a non-polymer hint rules out
// polymers. Only without a hint are names and atoms weighed to split the chain.
void classify_chain(ExpectedEntityType hint, std::string_view chain_id, std::vector<ResidueAccum> residues,
                    EmitContext& ctx) {
    switch (hint) {
        case ExpectedEntityType::Protein:
            emit_polymer_chain(std::move(residues), MoleculeType::Protein, chain_id, ctx);
            return;
        case ExpectedEntityType::DNA:
            emit_polymer_chain(std::move(residues), MoleculeType::DNA, chain_id, ctx);
            return;
        case ExpectedEntityType::RNA:
            emit_polymer_chain(std::move(residues), MoleculeType::RNA, chain_id, ctx);
            return;
        case ExpectedEntityType::NonPolymer:
            for (const ResidueAccum& r : residues) {
                const MoleculeType t = classify_residue_name(r.name);
                if (t == MoleculeType::Water) ctx.water.ingest(chain_id, r);
                else if (t == MoleculeType::Solvent) ctx.solvent.ingest(chain_id, r);
                else emit_single_residue_small_molecule(chain_id, r, is_small_type(t) ? t : MoleculeType::Ligand, ctx);
            }
            return;
        // The chain becomes its own entity here instead of going through ctx.water, so it gets its
        // id in chain order. All residues are taken as water whatever their names.
        case ExpectedEntityType::Water: {
            // Also guards the front() call below.
            if (residues.empty()) return;
            std::size_t total = 0;
            for (const ResidueAccum& r : residues) total += r.atoms.size();
            std::vector<Atom> atoms;
            atoms.reserve(total);
            for (const ResidueAccum& r : residues)
                for (const AtomChoice& c : r.atoms) atoms.push_back(to_atom(c));
            const EntityId id = ctx.next_id++;
            ctx.out.emplace_back(BulkEntity{AtomColumns::from_atoms(std::move(atoms)), std::string(chain_id),
                                            std::uint64_t(residues.size()), id, MoleculeType::Water,
                                            residues.front().name});
            return;
        }
        case ExpectedEntityType::Unknown: break;
    }

    // The classes of all residues come first because a bucket depends on the whole chain: a
    // modified residue at the start may belong to a protein whose first standard residue comes
    // later.
    std::vector<MoleculeType> classes;
    classes.reserve(residues.size());
    for (const ResidueAccum& r : residues) classes.push_back(classify_residue_name(r.name));
    // Both flags rest on names alone; a residue recognised only by its atoms does not set them.
    const bool has_protein = std::find(classes.begin(), classes.end(), MoleculeType::Protein) != classes.end();
    const bool has_nucleic_acid = std::any_of(classes.begin(), classes.end(), [](MoleculeType t) {
        return t == MoleculeType::DNA || t == MoleculeType::RNA;
    });

    std::vector<UnknownBucket> buckets;
    buckets.reserve(residues.size());
    for (std::size_t i = 0; i < residues.size(); ++i)
        buckets.push_back(bucket_for(residues[i], classes[i], has_protein, has_nucleic_acid));

    // `protein` and `na` point into `residues`, which must not be moved or resized before both are
    // flattened.
    const auto protein = select_bucket(residues, buckets, {UnknownBucket::Protein});
    if (!protein.empty()) {
        auto [atoms, records] = flatten_residues(std::span<const ResidueAccum* const>(protein));
        push_polymer(MoleculeType::Protein, std::move(atoms), std::move(records), chain_id, ctx);
    }
    const auto na = select_bucket(residues, buckets, {UnknownBucket::NucleicAcid});
    if (!na.empty()) {
        // The whole bucket votes, including modified residues that were placed there by their
        // atoms.
        const MoleculeType type = decide_na_type(na);
        auto [atoms, records] = flatten_residues(std::span<const ResidueAccum* const>(na));
        push_polymer(type, std::move(atoms), std::move(records), chain_id, ctx);
    }
    for (std::size_t i = 0; i < residues.size(); ++i) {
        util::poll(64);
        switch (buckets[i].kind) {
            case UnknownBucket::SmallMolecule:
                emit_single_residue_small_molecule(chain_id, residues[i], buckets[i].small_type, ctx);
                break;
            case UnknownBucket::Water: ctx.water.ingest(chain_id, residues[i]); break;
            case UnknownBucket::Solvent: ctx.solvent.ingest(chain_id, residues[i]); break;
            // Already emitted above as part of the chain's polymers.
            case UnknownBucket::Protein:
            case UnknownBucket::NucleicAcid: break;
        }
    }
}

}  // namespace tavik::entity::molecule::builder::classify
