// Writes the wire seeds of the fuzz corpora: snapshots and deltas built from
// the fixture assembly and the byte vectors the unit tests pin, each one file
// under <out>/snapshot, <out>/delta and <out>/roundtrip, plus the snapshots
// of the structure files found in the data dirs. Every seed stays under
// 64 KiB. Usage: tavik_fuzz_seeds <out dir> [data dir...]
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "adapters/bcif/decode.hpp"
#include "adapters/cif/read.hpp"
#include "adapters/pdb/parse.hpp"
#include "analysis/secondary_structure.hpp"
#include "fixture.hpp"
#include "ops/edit/edit.hpp"
#include "ops/wire/delta.hpp"
#include "ops/wire/serialize.hpp"

namespace fs = std::filesystem;
using namespace tavik;
using ops::wire::Bytes;

namespace {

// The limit is inclusive: a seed of exactly 65536 bytes still passes the test in write().
constexpr std::size_t kMaxSeed = 64 * 1024;

// An oversized seed is dropped silently, before its directory is created. A second seed with the
// same directory and name replaces the first, so names must differ within one directory.
void write(const fs::path& dir, const std::string& name, const Bytes& b) {
    if (b.size() > kMaxSeed) return;
    fs::create_directories(dir);
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Joins the parts in argument order with nothing between them, so a byte vector can mix hex()
// fields and text() runs. Length and count fields are not computed here; the caller spells them
// out and must keep them in step with the parts.
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
// Reads digit pairs, high digit first: "3f" gives 3 * 16 + 15 = 63. Spaces may stand between pairs
// but not inside one, since only the first digit's place is tested for a space. Characters are not
// validated, and a single digit left at the end is ignored.
Bytes hex(std::string_view h) {
    Bytes out;
    // Setting bit 32 folds upper case onto lower case, so 'F' and 'f' both give 'f' - 'a' + 10 =
    // 15.
    auto nib = [](char c) { return c <= '9' ? c - '0' : (c | 32) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < h.size();) {
        if (h[i] == ' ') { ++i; continue; }
        out.push_back(std::uint8_t(nib(h[i]) * 16 + nib(h[i + 1])));
        i += 2;
    }
    return out;
}

// Shared by the tagged snapshot and by the mutate and set_variants deltas, so a tag kind added
// here reaches the seeds of both formats.
std::vector<VariantTag> every_tag() {
    using namespace chemistry;
    return {NTerminus{}, CTerminus{}, Disulfide{}, Protonation{HisDelta{}}, Protonation{HisEpsilon{}},
            Protonation{HisDoubly{}}, Protonation{CustomProtonation{"HIP"}}, OtherVariant{"abc"}, OtherVariant{""}};
}

std::vector<std::pair<std::string, Bytes>> snapshots() {
    std::vector<std::pair<std::string, Bytes>> out;
    Assembly fixture = fuzz::fixture_assembly();
    out.emplace_back("fixture", ops::wire::serialize::serialize_assembly(fixture));
    // One more seed per entity, each holding that entity alone, so a small input reaches its
    // encoding without the rest of the fixture in front.
    for (std::size_t k = 0; k < fixture.size(); ++k) {
        std::vector<MoleculeEntity> one{*fixture.entities()[k]};
        out.emplace_back("entity_" + std::to_string(k), ops::wire::serialize::serialize_entities(one));
    }
    // The fixture with tags on every polymer residue.
    std::vector<MoleculeEntity> tagged;
    // The entities are copied out of their handles, so the tags set below do not touch the fixture
    // itself.
    for (const auto& h : fixture.entities()) tagged.push_back(*h);
    for (auto& e : tagged)
        if (auto* rs = e.residues())
            for (auto& r : *rs) r.variants = every_tag();
    out.emplace_back("fixture_tagged", ops::wire::serialize::serialize_entities(tagged));
    // Byte vectors pinned by the unit tests.
    out.emplace_back("empty_v2", cat({text("ASSEMBLY"), hex("02 00000000")}));
    out.emplace_back("empty_v1", cat({text("ASSEMBLY"), hex("01 00000000")}));
    // The layout shown is magic, version byte, four-byte entity count, then the entity header and
    // its atom rows. Numbers are big-endian: 3f800000 is the float 1.0, so the one atom sits at
    // (1, 1, 1).
    out.emplace_back("ligand_v1", cat({text("ASSEMBLY"), hex("01 00000001"), hex("03 00000001 00000009 0000"),
                                       hex("3f800000 3f800000 3f800000"), text("LIG"), hex("00000001"), text("C1  "),
                                       hex("4300"), hex("00000000")}));
    // Two entities are announced, and both have headers without any atom rows. The two bytes
    // before a text match its length: 0001 before "W" here, 0003 before "abc" in the next seed.
    out.emplace_back("empty_headers", cat({text("ASSEMBLY"), hex("02 00000002"), hex("05 00000000 00000003 0001"),
                                           text("W"), hex("00 00000000 00000004 0000"), hex("00000000 00000000")}));
    out.emplace_back("unknown_record", cat({text("ASSEMBLY"), hex("02 00000001"), hex("00 00000000 00000000 0000"),
                                            hex("00000002 00000063 00000001 fe 0003"), text("abc"),
                                            hex("00000009 00000001 04 ff 0000")}));
    return out;
}

// The edit lists are only encoded here, never applied. They take their atoms and coordinates from
// a fixture residue, so the seeds follow the fixture when it changes.
std::vector<std::pair<std::string, Bytes>> deltas() {
    using namespace ops::edit;
    std::vector<std::pair<std::string, Bytes>> out;
    const Assembly fixture = fuzz::fixture_assembly();
    const auto& protein = *fixture.entities()[0];
    // Entity 0 must be a polymer with at least three residues: the residue pointer is used without
    // a null test, and at(2) throws on a shorter list.
    const auto& res = protein.residues()->at(2);
    std::vector<Atom> atoms;
    // The residue's atoms are the half-open range start to end in its entity's atom table.
    for (auto i = res.atom_range.start; i < res.atom_range.end; ++i) atoms.push_back(protein.atoms().atom(i));
    std::vector<Vec3> coords;
    for (const auto& a : atoms) coords.push_back(a.position);

    std::vector<std::pair<std::string, std::vector<AssemblyEdit>>> lists;
    lists.push_back({"entity_coords", {SetEntityCoords{4, {{1, 2, 3}, {4, 5, 6}}}}});
    // One position per atom of residue 2, because coords was built from the same atoms.
    lists.push_back({"residue_coords", {SetResidueCoords{0, 2, coords}}});
    lists.push_back({"mutate", {MutateResidue{0, 2, ResName::pad("ALA"), atoms, every_tag()}}});
    lists.push_back({"mutate_empty", {MutateResidue{1, 0, ResName::pad("DA"), {}, {}}}});
    lists.push_back({"set_variants", {SetVariants{1, 1, every_tag()}}});
    lists.push_back({"mixed",
                     {SetVariants{0, 0, {chemistry::NTerminus{}}}, SetResidueCoords{0, 1, {{0, 0, 0}}},
                      SetEntityCoords{3, {{9, 9, 9}}}, MutateResidue{0, 3, ResName::pad("GLY"), atoms, {}},
                      SetVariants{2, 0, {}}}});
    for (const auto& [name, list] : lists) {
        auto b = ops::wire::delta::serialize_edits(list);
        // A list the encoder declines leaves no seed and does not stop the others.
        if (b) out.emplace_back(name, *b);
    }
    // Three zero bytes pad "DELTA" to eight bytes, the length of "ASSEMBLY", so version and count
    // sit at the same offsets in both formats.
    out.emplace_back("empty_v2", cat({text("DELTA"), hex("000000 02 00000000")}));
    out.emplace_back("empty_v1", cat({text("DELTA"), hex("000000 01 00000000")}));
    // A version-1 mutation: 25-byte rows without B-factor and occupancy.
    out.emplace_back("mutate_v1", cat({text("DELTA"), hex("000000 01 00000001 03 00000000 00000001"), text("ALA"),
                                       hex("00000001 3f800000 40000000 40400000"), text("ALA"),
                                       hex("00000000"), text(" CA "), hex("4300"), hex("00000001 01")}));
    return out;
}

// A file that cannot be opened reads as an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Snapshots of whole structures, through the readers at the callers' level.
std::vector<std::pair<std::string, Bytes>> file_snapshots(const std::vector<fs::path>& dirs) {
    std::vector<std::pair<std::string, Bytes>> out;
    for (const auto& dir : dirs) {
        // A missing data dir is skipped, so the built-in seeds can be written without any
        // structure files.
        if (!fs::is_directory(dir)) continue;
        for (const auto& f : fs::directory_iterator(dir)) {
            const auto path = f.path();
            const std::string name = path.filename().string();
            // The regular-file test must come first, because fs::file_size fails on a directory.
            // Subdirectories are not entered.
            if (!f.is_regular_file() || fs::file_size(path) > 4 * 1024 * 1024) continue;
            // One variable takes the result of whichever reader the file name selects.
            std::expected<std::vector<MoleculeEntity>, AdapterError> entities = std::vector<MoleculeEntity>{};
            std::string kind;
            if (name.ends_with(".pdb")) {
                entities = adapters::pdb::parse::parse_pdb_to_entities(slurp(path), Completion::Heavy);
                kind = "_pdb";
            } else if (name.ends_with(".cif")) {
                entities = adapters::cif::read::read_mmcif(slurp(path), Completion::Heavy);
                kind = "_cif";
            } else if (name.ends_with(".bcif") || name.ends_with(".bcif.gz")) {
                // The temporary string lives until the end of this statement, so the view stays
                // valid for the whole call.
                entities = adapters::bcif::decode::decode_to_entities(std::string_view(slurp(path)), Completion::Heavy);
                kind = "_bcif";
            } else {
                continue;
            }
            if (!entities) continue;
            // The name is cut at the first dot and the kind appended: x.pdb and x.cif become x_pdb
            // and x_cif, while x.bcif and x.bcif.gz both become x_bcif.
            out.emplace_back(name.substr(0, name.find('.')) + kind, ops::wire::serialize::serialize_entities(*entities));
        }
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <out dir> [data dir...]\n", argv[0]);
        return 2;
    }
    const fs::path out = argv[1];
    auto snaps = snapshots();
    // The argc test above keeps this range valid; with only the output dir given it is empty.
    for (auto& s : file_snapshots(std::vector<fs::path>(argv + 2, argv + argc))) snaps.push_back(std::move(s));
    for (const auto& [name, b] : snaps) {
        write(out / "snapshot", name, b);
        // Snapshots and deltas share the roundtrip directory and both have seeds such as empty_v2,
        // so the prefix keeps them from overwriting each other.
        write(out / "roundtrip", "snapshot_" + name, b);
    }
    for (const auto& [name, b] : deltas()) {
        write(out / "delta", name, b);
        write(out / "roundtrip", "delta_" + name, b);
    }
    return 0;
}
