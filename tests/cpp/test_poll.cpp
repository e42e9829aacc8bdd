/*
 * Checks that long operations can be stopped from inside through the polling hook. A counting hook
 * throws at a chosen call; the first test fixes how reported work turns into hook calls, and the
 * second runs operation after operation, stopping each at later and later calls until one run
 * finishes. The hook is a plain function, so its counter and its throwing point are globals that
 * must be set before each run.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "adapters/bcif/decode.hpp"
#include "adapters/cif/dom_build.hpp"
#include "adapters/cif/scan.hpp"
#include "adapters/cif/write.hpp"
#include "adapters/pdb/parse.hpp"
#include "adapters/pdb/write.hpp"
#include "adapters/table.hpp"
#include "analysis/bonds/disulfide.hpp"
#include "analysis/sasa.hpp"
#include "analysis/secondary_structure.hpp"
#include "analysis/volumetric/gaussian.hpp"
#include "assembly.hpp"
#include "ops/edit/edit.hpp"
#include "ops/wire/delta.hpp"
#include "ops/wire/deserialize.hpp"
#include "ops/wire/serialize.hpp"
#include "util/poll.hpp"
#include "test_data.hpp"

using namespace tavik;

using tavik::test::read_fixture;

namespace {
// Has no base class, so a handler for std::exception inside an operation would not catch it, and
// the test cannot mistake it for an error of the operation itself.
struct Interrupted {};

int g_calls = 0;
int g_throw_at = 0;  // 0: never
// The count is raised before the comparison, so it is at least 1 and a limit of 0 cannot match.
// Calls after the throwing one do not throw again, because the count has passed the limit.
void counting_hook() {
    if (++g_calls == g_throw_at) throw Interrupted{};
}

Assembly crambin() {
    return Assembly(*adapters::pdb::parse::parse_pdb_to_entities(read_fixture("1crn.pdb"), Completion::Heavy));
}

// Everything a caller can observe of an assembly.
std::tuple<std::vector<std::uint8_t>, std::vector<std::string>, std::uint64_t, std::size_t> observed(const Assembly& a) {
    // The serialized bytes alone would not show a changed generation or a stale secondary
    // structure, so these are compared as well.
    return {ops::wire::serialize::serialize_assembly(a), a.secondary_structure(), a.generation(), a.ss().size()};
}
}  // namespace

TEST(Poll, HookRunsOncePerIntervalAndScopesNest) {
    g_calls = 0;
    g_throw_at = 0;
    util::poll(1u << 30);  // no hook: nothing runs
    {
        util::PollScope scope(counting_hook, 100);
        for (int i = 0; i < 1000; ++i) util::poll(1);
        // 1000 units at an interval of 100 make ten calls. The earlier report made without a hook
        // must not have been carried into this scope.
        EXPECT_EQ(g_calls, 10);
        {
            util::PollScope inner(counting_hook, 10);
            for (int i = 0; i < 100; ++i) util::poll(1);
            // Only the inner hook interval counts here: 100 units at 10 add ten calls. The outer
            // scope would have added just one.
            EXPECT_EQ(g_calls, 20);
        }
        util::poll(250);  // one report past the interval runs the hook once
        EXPECT_EQ(g_calls, 21);
    }
    // With both scopes gone there is no hook left, so the count has to stay at 21.
    for (int i = 0; i < 1000; ++i) util::poll(1000);
    EXPECT_EQ(g_calls, 21);
}

// Every long operation, interrupted at its first, second, third ... poll:
// the exception comes through, nothing leaks (the sanitizer build checks),
// and an operation that changes an assembly leaves it exactly as it was.
TEST(Poll, EveryOperationStopsCleanlyAtAnyPoll) {
    const std::string pdb = read_fixture("1crn.pdb"), cif = read_fixture("1ubq.cif");
    const std::string bcif = read_fixture("1vii.bcif.gz");
    const Assembly base = crambin();
    Assembly edited = crambin();
    ops::edit::SetResidueCoords move;
    move.entity_id = base.entities()[0]->id();
    move.residue_index = 3;
    // The edit needs one coordinate for each atom of the residue, so the count is taken from its
    // atom range.
    move.coords.assign((*base.entities()[0]->residues())[3].atom_range.end -
                           (*base.entities()[0]->residues())[3].atom_range.start,
                       Vec3(1, 2, 3));
    // Long enough to be applied to a copy and polled edit by edit.
    const std::vector<ops::edit::AssemblyEdit> edits(20000, ops::edit::AssemblyEdit{move});
    const auto delta = *ops::wire::delta::serialize_edits(std::vector<ops::edit::AssemblyEdit>(50, move));
    const auto snapshot = ops::wire::serialize::serialize_assembly(base);
    Assembly analysed = crambin();
    // The baseline is taken after one full run, so an interrupted rerun has computed assignments
    // that it could damage.
    ASSERT_TRUE(analysis::recompute_ss(analysed));
    const auto analysed_before = observed(analysed);
    const auto edited_before = observed(edited);

    struct Case {
        const char* what;
        std::function<void()> run;
        // Left empty for operations that do not change an assembly; the loop tests for that before
        // calling it.
        std::function<void()> check;  // after an interruption
    };
    const Case cases[] = {
        {"pdb", [&] { (void)adapters::pdb::parse::parse_pdb_to_entities(pdb, Completion::AllAtom); }, {}},
        {"mmcif", [&] { (void)adapters::cif::scan::parse_mmcif_scan(cif, Completion::Heavy); }, {}},
        {"mmcif document", [&] { (void)adapters::cif::dom_build::parse_mmcif_dom_to_entities(cif, Completion::Heavy); }, {}},
        {"bcif", [&] { (void)adapters::bcif::decode::decode_to_entities(std::string_view(bcif), Completion::Heavy); }, {}},
        {"snapshot", [&] { (void)ops::wire::deserialize::deserialize_assembly(snapshot); }, {}},
        {"encode", [&] { (void)ops::wire::serialize::serialize_assembly(base); }, {}},
        {"delta", [&] { (void)ops::wire::delta::deserialize_edits(delta); }, {}},
        {"writers", [&] {
             (void)adapters::pdb::write::write_pdb_document(base.entities());
             (void)adapters::cif::write::assembly_to_mmcif(base);
         }, {}},
        {"table", [&] {
             (void)adapters::table::AtomTable::into_entities(adapters::table::AtomTable::from_entities(base.entities()));
         }, {}},
        {"complete", [&] { (void)base.complete(Completion::AllAtom); }, {}},
        {"sasa", [&] { (void)analysis::sasa::assembly_sasa(base, 960, 1.4f); }, {}},
        {"disulfides", [&] { (void)analysis::bonds::disulfide::detect_disulfides(base.entities()); }, {}},
        {"gaussian", [&] {
             std::vector<Vec3> pos(base.entities()[0]->atoms().positions.begin(), base.entities()[0]->atoms().positions.end());
             std::vector<float> radii(pos.size(), 1.5f);
             analysis::volumetric::gaussian::GridSpec grid{40, 40, 40, {0, 0, 0}, {1, 1, 1}};
             (void)analysis::volumetric::gaussian::compute_gaussian_field_on_grid(pos, radii, grid, {std::nullopt, 0.7f, false});
         }, {}},
        {"recompute_ss", [&] { (void)analysis::recompute_ss(analysed); },
         [&] { EXPECT_EQ(observed(analysed), analysed_before); }},
        {"apply_edits", [&] { (void)ops::edit::apply_edits(edited, edits); },
         [&] { EXPECT_EQ(observed(edited), edited_before); }},
    };
    for (const Case& c : cases) {
        int polls = 0;
        // Tries polls 1, 2, 3, 5, 7, 10, 14, 19 and so on. The step grows by about a third of k,
        // which keeps the number of runs small even for an operation with thousands of polls.
        for (int k = 1;; k += 1 + k / 3) {
            g_calls = 0;
            g_throw_at = k;
            bool interrupted = false;
            {
                // The scope must close before the check below runs. Otherwise the check's own
                // serialization would poll, raise the count and perhaps throw. The small interval
                // of 16 gives short operations enough polls.
                util::PollScope scope(counting_hook, 16);
                try {
                    c.run();
                } catch (const Interrupted&) {
                    interrupted = true;
                }
            }
            if (!interrupted) {
                // A run that finishes made fewer calls than k, so this is the operation's full
                // number of polls.
                polls = g_calls;
                break;
            }
            if (c.check) c.check();
        }
        // More than three polls means that k = 1, 2 and 3 each did interrupt the operation, so a
        // case cannot pass without having been stopped.
        EXPECT_GT(polls, 3) << c.what << ": too few polls to be interrupted";
    }
    // The last, uninterrupted run did its work.
    EXPECT_EQ(edited.generation(), edits.size());
    EXPECT_NE(ops::wire::serialize::serialize_assembly(edited), snapshot);
}
