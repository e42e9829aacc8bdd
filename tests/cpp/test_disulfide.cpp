#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string_view>

#include "analysis/bonds/disulfide.hpp"
#include "util/fault.hpp"

using namespace tavik;
using tavik::analysis::bonds::disulfide::detect_disulfides;

namespace {
using Handle = std::shared_ptr<const MoleculeEntity>;

std::vector<CovalentBond> found(const std::expected<std::vector<CovalentBond>, analysis::PackingError>& r) {
    EXPECT_TRUE(r.has_value());
    return r.value_or(std::vector<CovalentBond>{});
}

struct ResidueSpec {
    std::string_view name;
    std::vector<std::pair<std::string_view, Vec3>> atoms;  // raw 4-byte names
};

// Residues laid out one after another in the entity's atom columns.
template <class E>
E polymer(EntityId id, const std::vector<ResidueSpec>& residues) {
    E e;
    e.id = id;
    for (const auto& spec : residues) {
        Residue r;
        r.name = ResName::pad(spec.name);
        r.atom_range.start = std::uint32_t(e.atoms.size());
        for (auto [name, pos] : spec.atoms) {
            Atom a;
            a.name = AtomName::pad(name);
            a.position = pos;
            a.element = Element::S;
            e.atoms.push_back(a);
        }
        r.atom_range.end = std::uint32_t(e.atoms.size());
        e.residues.push_back(r);
    }
    return e;
}

Handle protein(EntityId id, const std::vector<ResidueSpec>& residues) {
    return std::make_shared<const MoleculeEntity>(polymer<ProteinEntity>(id, residues));
}

ResidueSpec cys(Vec3 sg) { return {"CYS", {{" N  ", {0, 0, -9}}, {" CA ", {0, 0, -8}}, {" SG ", sg}}}; }

CovalentBond bond(EntityId ea, std::uint32_t a, EntityId eb, std::uint32_t b) { return {{ea, a}, {eb, b}, 0}; }
}  // namespace

TEST(Disulfide, BridgeAcrossChains) {
    std::vector<Handle> entities = {protein(4, {{"ALA", {{" CA ", {5, 5, 5}}}}, cys({0, 0, 0})}),
                                    protein(9, {cys({2.05f, 0, 0})})};
    EXPECT_EQ(found(detect_disulfides(entities)), (std::vector<CovalentBond>{bond(4, 3, 9, 2)}));
}

TEST(Disulfide, DistanceLimitsAreInclusive) {
    struct Case { float d; bool bonded; };
    const Case cases[] = {{1.5f, true}, {2.5f, true}, {1.49f, false}, {2.51f, false}, {2.0f, true}, {0.0f, false}};
    for (const auto& c : cases) {
        std::vector<Handle> entities = {protein(0, {cys({1, 1, 1}), cys({1, 1 + c.d, 1})})};
        EXPECT_EQ(found(detect_disulfides(entities)).size(), c.bonded ? 1u : 0u) << c.d;
    }
}

TEST(Disulfide, OnlyCysResiduesAndSgAtoms) {
    struct Case { std::string_view residue, atom; bool candidate; };
    const Case cases[] = {
        {"CYS", " SG ", true}, {"CYS", "SG  ", true}, {"CYS", std::string_view("\0SG\0", 4), true},
        {"CYS", "  SG", true}, {"CYS", " SG1", false}, {"CYS", "S G ", false}, {"CYS", " sg ", false},
        {"cys", " SG ", false}, {"CYX", " SG ", false}, {"CY ", " SG ", false}, {"MET", " SG ", false},
    };
    for (const auto& c : cases) {
        std::vector<Handle> entities = {protein(0, {cys({0, 0, 0}), {c.residue, {{c.atom, {2, 0, 0}}}}})};
        EXPECT_EQ(found(detect_disulfides(entities)).size(), c.candidate ? 1u : 0u) << c.residue << "/" << c.atom;
    }
}

TEST(Disulfide, OnlyProteinEntitiesCount) {
    NAEntity na = polymer<NAEntity>(1, {cys({2, 0, 0})});
    SmallMoleculeEntity small;
    small.id = 2;
    Atom sg;
    sg.name = AtomName::pad(" SG ");
    sg.position = {0, 2, 0};
    small.atoms.push_back(sg);
    small.residue_name = ResName::pad("CYS");
    std::vector<Handle> entities = {protein(0, {cys({0, 0, 0})}), std::make_shared<const MoleculeEntity>(na),
                                    std::make_shared<const MoleculeEntity>(small)};
    EXPECT_TRUE(found(detect_disulfides(entities)).empty());
}

TEST(Disulfide, ThreeCloseSulfursGiveThreeBonds) {
    std::vector<Handle> entities = {protein(0, {cys({0, 0, 0}), cys({2, 0, 0})}), protein(1, {cys({1, 1.8f, 0})})};
    EXPECT_EQ(found(detect_disulfides(entities)),
              (std::vector<CovalentBond>{bond(0, 2, 0, 5), bond(0, 2, 1, 2), bond(0, 5, 1, 2)}));
}

TEST(Disulfide, FewerThanTwoCandidates) {
    EXPECT_TRUE(found(detect_disulfides({})).empty());
    std::vector<Handle> one = {protein(0, {cys({0, 0, 0})}), protein(1, {{"ALA", {{" SG ", {2, 0, 0}}}}})};
    EXPECT_TRUE(found(detect_disulfides(one)).empty());
}

TEST(Disulfide, ResidueRangePastTheAtomsIsABug) {
    ProteinEntity p = polymer<ProteinEntity>(0, {cys({0, 0, 0})});
    p.residues[0].atom_range.end = 7;
    std::vector<Handle> entities = {std::make_shared<const MoleculeEntity>(p)};
    EXPECT_THROW(found(detect_disulfides(entities)), InternalFault);
}

TEST(Disulfide, GridGivesTheAllPairsList) {
    // Random SG clouds across several entities, loose, packed, with NaN and
    // infinite atoms and a far outlier: the same bonds in the same order as
    // testing every pair.
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (float side : {6.0f, 12.0f, 40.0f}) {
        std::vector<std::vector<ResidueSpec>> chains(3);
        std::vector<std::pair<AtomId, Vec3>> sg;
        for (int i = 0; i < 600; ++i) {
            Vec3 p{u(rng) * side, u(rng) * side, u(rng) * side};
            if (i == 17) p.x = std::numeric_limits<float>::quiet_NaN();
            if (i == 18) p.y = std::numeric_limits<float>::infinity();
            if (i == 19) p = {3e30f, 0, 0};
            auto& chain = chains[std::size_t(i) % 3];
            sg.push_back({{EntityId(i % 3), std::uint32_t(3 * chain.size() + 2)}, p});
            chain.push_back(cys(p));
        }
        std::vector<Handle> entities;
        for (std::size_t c = 0; c < chains.size(); ++c) entities.push_back(protein(EntityId(c), chains[c]));
        // Candidate order: entity, then residue.
        std::stable_sort(sg.begin(), sg.end(), [](const auto& a, const auto& b) { return a.first.entity < b.first.entity; });
        std::vector<CovalentBond> expected;
        for (std::size_t a = 0; a < sg.size(); ++a)
            for (std::size_t b = a + 1; b < sg.size(); ++b) {
                const Vec3 d = sg[a].second - sg[b].second;
                const float r = std::sqrt((d.x * d.x + d.y * d.y) + d.z * d.z);
                if (r >= 1.5f && r <= 2.5f) expected.push_back({sg[a].first, sg[b].first, 0});
            }
        EXPECT_EQ(found(detect_disulfides(entities)), expected) << side;
        if (side == 12.0f) {
            EXPECT_GT(expected.size(), 300u);
        }
    }
}

TEST(Disulfide, PackedSulfursAreRefused) {
    // 4000 SG atoms on one spot (no bond, every pair a candidate), and two
    // piles of 400 2 A apart (every cross pair a bond).
    std::vector<ResidueSpec> pile(4000, cys({1, 1, 1}));
    EXPECT_EQ(detect_disulfides(std::vector<Handle>{protein(0, pile)}).error().kind,
              analysis::PackingError::Kind::Disulfides);
    std::vector<ResidueSpec> two(400, cys({0, 0, 0}));
    two.insert(two.end(), 400, cys({2, 0, 0}));
    EXPECT_FALSE(detect_disulfides(std::vector<Handle>{protein(0, two)}));
    // Well under the fuses: a few hundred on one spot still answer.
    std::vector<ResidueSpec> few(300, cys({0, 0, 0}));
    few.push_back(cys({2, 0, 0}));
    EXPECT_EQ(found(detect_disulfides(std::vector<Handle>{protein(0, few)})).size(), 300u);
}
