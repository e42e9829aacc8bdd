// The interpreter-free parts of the Python boundary: argument binding
// decisions and their messages, text signatures, borrow flags, index
// resolution and the AtomRow <-> Atom conversions.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "python/atom_row.hpp"
#include "python/binding/borrow.hpp"
#include "python/binding/index.hpp"
#include "python/binding/signature.hpp"

using namespace tavik;
using namespace tavik::python;

namespace {

constexpr Param kThree[] = {arg("a"), arg("b"), arg("c")};
constexpr Signature kFunc{"", "func", kThree};
constexpr Param kReader[] = {arg("text"), opt("completion")};
constexpr Signature kFromPdb{"Assembly", "from_pdb", kReader};
constexpr Param kGauss[] = {arg("positions"), arg("radii"), arg("dims"), arg("origin"), arg("spacing"),
                            kw_only("sigma_scale", "0.7"), kw_only("amplitude", "None"),
                            kw_only("quadratic_tail", "False")};
constexpr Signature kGaussian{"", "gaussian_field", kGauss};
constexpr Param kKwRequired[] = {arg("x"), {"key", true, {}, true}, {"other", true, {}, true}};
constexpr Signature kKw{"Thing", "make", kKwRequired};
constexpr Signature kNone{"Variant", "n_terminus", {}};
constexpr Param kSasa[] = {opt("probe_radius"), opt("n_points")};
constexpr Signature kSasaSig{"Assembly", "sasa", kSasa, true};

struct Bound {
    std::optional<std::string> error;
    std::vector<std::size_t> slots;
};

Bound run(const Signature& s, std::size_t nargs, std::vector<std::string_view> keywords) {
    Bound b;
    b.slots.assign(s.params.size(), 0);
    b.error = plan_binding(s, nargs, keywords, b.slots);
    return b;
}

}  // namespace

TEST(PythonBinder, FailureMessagesInInterpreterOrder) {
    struct Case {
        const Signature* sig;
        std::size_t nargs;
        std::vector<std::string_view> keywords;
        const char* text;
    };
    const Case cases[] = {
        {&kFunc, 2, {}, "func() missing 1 required positional argument: 'c'"},
        {&kFunc, 1, {}, "func() missing 2 required positional arguments: 'b' and 'c'"},
        {&kFunc, 0, {}, "func() missing 3 required positional arguments: 'a', 'b', and 'c'"},
        {&kFunc, 0, {"b"}, "func() missing 2 required positional arguments: 'a' and 'c'"},
        {&kFunc, 4, {}, "func() takes 3 positional arguments but 4 were given"},
        {&kNone, 1, {}, "Variant.n_terminus() takes 0 positional arguments but 1 was given"},
        {&kFromPdb, 0, {}, "Assembly.from_pdb() missing 1 required positional argument: 'text'"},
        {&kFromPdb, 3, {}, "Assembly.from_pdb() takes from 1 to 2 positional arguments but 3 were given"},
        {&kSasaSig, 3, {}, "Assembly.sasa() takes from 0 to 2 positional arguments but 3 were given"},
        {&kFromPdb, 1, {"text"}, "Assembly.from_pdb() got multiple values for argument 'text'"},
        {&kFromPdb, 1, {"complete"}, "Assembly.from_pdb() got an unexpected keyword argument 'complete'"},
        // Keywords are checked first, in call order; then the positional count; then missing.
        {&kFunc, 5, {"zz", "a"}, "func() got an unexpected keyword argument 'zz'"},
        {&kFunc, 5, {"a", "zz"}, "func() got multiple values for argument 'a'"},
        {&kFunc, 0, {"zz"}, "func() got an unexpected keyword argument 'zz'"},
        {&kFunc, 4, {"c"}, "func() got multiple values for argument 'c'"},
        {&kGaussian, 6, {}, "gaussian_field() takes 5 positional arguments but 6 were given"},
        {&kGaussian, 5, {"sigma"}, "gaussian_field() got an unexpected keyword argument 'sigma'"},
        {&kKw, 1, {}, "Thing.make() missing 2 required keyword arguments: 'key' and 'other'"},
        {&kKw, 1, {"other"}, "Thing.make() missing 1 required keyword argument: 'key'"},
        // Missing positionals are reported before missing keyword-only ones.
        {&kKw, 0, {}, "Thing.make() missing 1 required positional argument: 'x'"},
        // A keyword-only parameter cannot be filled by position.
        {&kKw, 2, {}, "Thing.make() takes 1 positional arguments but 2 were given"},
    };
    for (const Case& c : cases) {
        Bound b = run(*c.sig, c.nargs, c.keywords);
        ASSERT_TRUE(b.error.has_value()) << c.text;
        EXPECT_EQ(*b.error, c.text);
    }
}

TEST(PythonBinder, PlacesPositionalAndKeywordArguments) {
    Bound b = run(kFunc, 1, {"c", "b"});
    ASSERT_FALSE(b.error) << *b.error;
    EXPECT_EQ(b.slots, (std::vector<std::size_t>{0, 2, 1}));

    b = run(kFromPdb, 1, {});
    ASSERT_FALSE(b.error);
    EXPECT_EQ(b.slots, (std::vector<std::size_t>{0, kAbsent}));

    b = run(kGaussian, 5, {"quadratic_tail"});
    ASSERT_FALSE(b.error);
    EXPECT_EQ(b.slots, (std::vector<std::size_t>{0, 1, 2, 3, 4, kAbsent, kAbsent, 5}));

    b = run(kNone, 0, {});
    EXPECT_FALSE(b.error);
}

TEST(PythonBinder, TextSignaturesComeFromTheSameTable) {
    EXPECT_EQ(text_signature(kGaussian),
              "(positions, radii, dims, origin, spacing, *, sigma_scale=0.7, amplitude=None, quadratic_tail=False)");
    EXPECT_EQ(text_signature(kFromPdb), "(text, completion=...)");
    EXPECT_EQ(text_signature(kSasaSig), "($self, probe_radius=..., n_points=...)");
    EXPECT_EQ(text_signature(kNone), "()");
    constexpr Signature to_mmcif{"Assembly", "to_mmcif", {}, true};
    EXPECT_EQ(text_signature(to_mmcif), "($self)");
    EXPECT_EQ(signature_doc("AtomRow", kFunc, "One atom."), "AtomRow(a, b, c)\n--\n\nOne atom.");
    EXPECT_EQ(callable_name(kFunc), "func()");
    EXPECT_EQ(callable_name(kFromPdb), "Assembly.from_pdb()");
}

TEST(PythonBorrow, SharedAndExclusiveExcludeEachOther) {
    BorrowFlag f;
    EXPECT_TRUE(f.try_shared());
    EXPECT_TRUE(f.try_shared());
    EXPECT_EQ(f.shared_count(), 2);
    EXPECT_FALSE(f.try_exclusive());  // "Already borrowed"
    f.release_shared();
    EXPECT_FALSE(f.try_exclusive());
    f.release_shared();
    EXPECT_TRUE(f.is_free());
    EXPECT_TRUE(f.try_exclusive());
    EXPECT_FALSE(f.try_shared());  // "Already mutably borrowed"
    EXPECT_FALSE(f.try_exclusive());
    f.release_exclusive();
    EXPECT_TRUE(f.try_shared());
    f.release_shared();
    EXPECT_TRUE(f.is_free());
    EXPECT_EQ(kAlreadyBorrowed, "Already borrowed");
    EXPECT_EQ(kAlreadyMutablyBorrowed, "Already mutably borrowed");
}

TEST(PythonIndex, ResolvesFromBothEnds) {
    struct Case {
        std::int64_t index;
        std::size_t len;
        std::optional<std::size_t> pos;
    };
    const Case cases[] = {
        {-1, 3, 2}, {-3, 3, 0}, {-4, 3, std::nullopt}, {3, 3, std::nullopt}, {0, 3, 0}, {2, 3, 2},
        {0, 0, std::nullopt}, {-1, 0, std::nullopt}, {INT64_MIN, 3, std::nullopt}, {INT64_MAX, 3, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve_position(c.index, c.len), c.pos) << c.index << " / " << c.len;
    // The message carries the index as passed, not the adjusted one.
    EXPECT_EQ(index_out_of_range_text("Assembly", -4, 3), "Assembly index -4 out of range (len=3)");
    EXPECT_EQ(index_out_of_range_text("Entity", 3, 3), "Entity index 3 out of range (len=3)");
}

TEST(PythonAtomRow, IntoAtomParsesTheTrimmedSymbol) {
    struct Case {
        const char* element;
        Element::Code code;
        const char* read_back;
    };
    const Case cases[] = {{" fe ", Element::Fe, "Fe"}, {"Xx", Element::Unknown, "X"}, {"se", Element::Se, "Se"},
                          {"", Element::Unknown, "X"},  {"C", Element::C, "C"}};
    for (const Case& c : cases) {
        PyAtomRow row{1.5f, -2.0f, 3.25f, AtomName::raw("CA  "), c.element};
        Atom a = row.into_atom();
        EXPECT_EQ(a.element.code, c.code) << c.element;
        EXPECT_EQ(a.position, Vec3(1.5f, -2.0f, 3.25f));
        EXPECT_EQ(a.name, AtomName::raw("CA  "));
        EXPECT_EQ(a.occupancy, 1.0f);
        EXPECT_EQ(a.b_factor, 0.0f);
        EXPECT_EQ(a.formal_charge, 0);
        EXPECT_TRUE(a.observed);
        EXPECT_EQ(PyAtomRow::from_atom(a).element, c.read_back);
        // The row keeps its text as given.
        EXPECT_EQ(row.element, c.element);
    }
}

TEST(PythonAtomRow, FromAtomCarriesPositionNameAndSymbolOnly) {
    Atom a;
    a.position = Vec3(4.0f, 5.0f, 6.0f);
    a.name = AtomName::raw("\0N\xff ");
    a.element = Element::Zn;
    a.occupancy = 0.5f;
    a.formal_charge = 2;
    a.observed = false;
    PyAtomRow row = PyAtomRow::from_atom(a);
    EXPECT_EQ(row.position_x, 4.0f);
    EXPECT_EQ(row.position_y, 5.0f);
    EXPECT_EQ(row.position_z, 6.0f);
    EXPECT_EQ(row.name, a.name);  // byte for byte
    EXPECT_EQ(row.element, "Zn");
    Atom back = row.into_atom();
    EXPECT_EQ(back.occupancy, 1.0f);
    EXPECT_EQ(back.formal_charge, 0);
    EXPECT_TRUE(back.observed);
}
