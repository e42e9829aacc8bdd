// rmsd and gaussian_field. Both read their point sets with read_coords_nx3
// and let the reading's own exceptions through unchanged (no note: the
// parameters are plain objects read by the function). gaussian_field
// converts its grid arguments first, then reads points and radii, lets the
// rasteriser validate, and only then loads NumPy to hand its buffer over.
#include <algorithm>

#include "analysis/volumetric/gaussian.hpp"
#include "ops/transform/alignment.hpp"
#include "python/binding/numpy.hpp"
#include "python/numeric_functions.hpp"
#include "util/format.hpp"

namespace tavik::python {

namespace {

constexpr Param kRmsdParams[] = {arg("a"), arg("b")};
constexpr Signature kRmsd{"", "rmsd", kRmsdParams};

Ref rmsd(PyObject*, const FastCall& call) {
    auto args = bind<2>(kRmsd, call);
    const std::vector<Vec3> a = read_coords_nx3(args[0]);
    const std::vector<Vec3> b = read_coords_nx3(args[1]);
    if (a.size() != b.size()) throw value_err(fmt("rmsd: length mismatch (a={}, b={})", a.size(), b.size()));
    const std::optional<float> value = ops::transform::rmsd(a, b);
    if (!value) throw value_err("rmsd: need at least 3 points to superpose");
    return py_float(*value);
}

constexpr Param kGaussianParams[] = {arg("positions"),
                                     arg("radii"),
                                     arg("dims"),
                                     arg("origin"),
                                     arg("spacing"),
                                     kw_only("sigma_scale", "0.7"),
                                     kw_only("amplitude", "None"),
                                     kw_only("quadratic_tail", "False")};
constexpr Signature kGaussian{"", "gaussian_field", kGaussianParams};

Ref item_at(PyObject* obj, Py_ssize_t i) {
    Ref key = own(PyLong_FromSsize_t(i));
    return own(PyObject_GetItem(obj, key.get()));
}

// len(radii), then radii[0 .. len-1] through the float conversion.
std::vector<float> read_radii(PyObject* obj) {
    Py_ssize_t n = PyObject_Size(obj);
    if (n < 0) throw Raised{};
    std::vector<float> out;
    out.reserve(std::min(static_cast<std::size_t>(n), kReserveLimit));
    for (Py_ssize_t i = 0; i < n; ++i) {
        util::poll(64);
        Ref item = item_at(obj, i);
        out.push_back(to_f32(item.get()));
    }
    return out;
}

Vec3 vec3_of(const std::array<float, 3>& v) { return Vec3(v[0], v[1], v[2]); }

Ref gaussian_field(PyObject*, const FastCall& call) {
    namespace g = analysis::volumetric::gaussian;
    auto args = bind<8>(kGaussian, call);
    const auto dims = args.get(2, triple(to_int<std::uint64_t>));
    const auto origin = args.get(3, triple(to_f32));
    const auto spacing = args.get(4, triple(to_f32));
    g::GaussianParams params;
    params.sigma_scale = args.get_or(5, to_f32, 0.7f);
    params.amplitude = args.get_or(6, to_opt_f32, std::optional<float>());
    params.quadratic_tail = args.get_or(7, to_bool, false);

    const std::vector<Vec3> positions = read_coords_nx3(args[0]);
    const std::vector<float> radii = read_radii(args[1]);

    g::GridSpec grid;
    grid.nx = dims[0];
    grid.ny = dims[1];
    grid.nz = dims[2];
    grid.origin = vec3_of(origin);
    grid.spacing = vec3_of(spacing);
    auto field = g::compute_gaussian_field_on_grid(positions, radii, grid, params);
    if (!field) throw value_err(field.error());

    // Validation bounds each axis to 2^24 and the product to the buffer, so
    // the shape fits std::size_t.
    const std::size_t shape[] = {static_cast<std::size_t>(grid.nx), static_cast<std::size_t>(grid.ny),
                                 static_cast<std::size_t>(grid.nz)};
    return numpy::owned_array(std::move(*field), shape);
}

}  // namespace

const FunctionSpec kRmsdSpec{&kRmsd, method_entry<rmsd>,
                             "RMSD of point set a superposed onto b (Kabsch, 32-bit floats). a and b are "
                             "(N, 3) array-likes of equal length, N >= 3."};

const FunctionSpec kGaussianFieldSpec{
    &kGaussian, method_entry<gaussian_field>,
    "Summed truncated Gaussians of the atoms on an (nx, ny, nz) grid, as a float32 array in C order. "
    "Each atom's width is sigma_scale x its radius; its amplitude is `amplitude`, else its radius. "
    "quadratic_tail replaces the cut at 3 sigma by a quadratic fall-off from 2 sigma."};

}  // namespace tavik::python
