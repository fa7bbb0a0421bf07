// Triangle strain rates, the mixed discretisation, the averaging window and the invariants.
#include "mechanics/srate.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "driver/state.hpp"
#include "mechanics/rect_grid.hpp"
#include "surface/move.hpp"

using namespace tolvena;
using tolvena::testing::make_grid;

namespace {

// Integer node offsets keep every coordinate difference exact.
void distort(int j, int i, double& x, double& z) {
    // Offsets run from -3 to 3 in x and from -2 to 2 in z. They are small against the spacings
    // used here, so no triangle turns over, yet neighbouring elements get different shapes.
    x += static_cast<double>((3 * i + 5 * j) % 7) - 3.0;
    z += static_cast<double>((2 * i + 3 * j) % 5) - 2.0;
}

// Evaluates the field at the current node positions, so the grid has to be built and distorted
// first. The third index of vel is 1 for the x part and 2 for the z part.
void set_vel(const std::function<void(double, double, double&, double&)>& f) {
    auto& c = geom_arrays.cord;
    for (int i = 1; i <= mesh.nx; ++i)
        for (int j = 1; j <= mesh.nz; ++j) f(c(j, i, 1), c(j, i, 2), all_arrays.vel(j, i, 1), all_arrays.vel(j, i, 2));
}

using tolvena::testing::set_uniform_stress;

// A call with ifresh set restarts the averaging window and stores the rates of that call at once.
// The flag is cleared again so that later calls continue the window.
void fresh_call() {
    process.ifresh = 1;
    ko_srate();
    process.ifresh = 0;
}

}  // namespace

TEST(StrainRate, LinearVelocityFieldsGiveTheirExactGradients) {
    // On any grid a linear field u = a x + b z, w = c x + d z gives e_xx = a, e_zz = d and
    // e_xz = (b + c)/2 in every triangle; rigid motions give exact zeros and no heating.
    struct Case {
        const char* name;
        int mix;
        double a, b, c, d, u0, w0;
        double tol;
    };
    // The rotation is u = -om (z + 70), w = om (x - 130). Its gradients are opposite and cancel in
    // e_xz only up to rounding, hence a small tolerance and not 0.
    const double om = 1.0e-13;
    // Powers of two times small integers: multiplied by whole coordinate differences they stay
    // exact, the terms cancel completely, and the test can demand true zeros.
    const double t1 = std::ldexp(1.0, -30), t2 = -3.0 * std::ldexp(1.0, -31);  // exact products
    const Case cases[] = {
        {"translation", 0, 0, 0, 0, 0, t1, t2, 0.0},
        {"translation, mixed", 1, 0, 0, 0, 0, t1, t2, 0.0},
        {"rotation about (130, -70)", 0, 0, -om, om, 0, -om * 70.0, -om * 130.0, 1e-12 * om},
        {"rotation, mixed", 1, 0, -om, om, 0, -om * 70.0, -om * 130.0, 1e-12 * om},
        {"general linear field", 0, 2e-15, -3e-15, 5e-15, -7e-15, 1e-9, 2e-9, 1e-25},
        {"general linear field, mixed", 1, 2e-15, -3e-15, 5e-15, -7e-15, 1e-9, 2e-9, 1e-25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        make_grid(5, 8, 40.0, 30.0, distort);  // 7 rows: full vectors of elements and a rest
        kolm_ctrl.mix_srate = c.mix;
        process.dt = 1.0e9;
        process.navg_sr = 3;
        set_vel([&c](double x, double z, double& u, double& w) {
            u = c.u0 + c.a * x + c.b * z;
            w = c.w0 + c.c * x + c.d * z;
        });
        // The stress is far from 0, so zero heating under translation can come only from the
        // rates.
        set_uniform_stress(-2.0e7, -1.0e7, 4.0e6, -3.0e7);
        fresh_call();
        // The order of the stored components is xx, zz, xz, and the shear entry is half of the
        // engineering shear b + c.
        const double want[3] = {c.a, c.d, 0.5 * (c.b + c.c)};
        // For the general field a - d = 9e-15 and b + c = 2e-15, so the invariant is half of
        // sqrt(85) * 1e-15, about 4.6e-15.
        const double r = 0.5 * std::sqrt((c.a - c.d) * (c.a - c.d) + (c.b + c.c) * (c.b + c.c));
        for (int i = 1; i < mesh.nx; ++i)
            for (int j = 1; j < mesh.nz; ++j) {
                for (int k = 1; k <= 4; ++k)
                    for (int comp = 1; comp <= 3; ++comp)
                        ASSERT_NEAR(all_arrays.tri_srate(comp, k, j, i), want[comp - 1], c.tol)
                            << k << " " << j << " " << i;
                EXPECT_NEAR(rheol_arrays.e2sr(j, i), r, c.tol);
                // A tolerance of 0 marks the translations; only there do the rates vanish exactly,
                // and the heating with them.
                if (c.tol == 0.0) {
                    EXPECT_EQ(temp_arrays.shrheat(j, i), 0.0);
                }
            }
    }
}

TEST(StrainRate, SimpleShearGivesHalfGammaAndTwoTauRHeating) {
    reset_state();
    make_grid(4, 7, 50.0, 20.0);
    // Negative on purpose: the shear rate opposes the shear stress, so their product is negative.
    // The stored rate and the heating are expected positive because both are built from
    // magnitudes.
    const double gamma = -4.0e-15;
    set_vel([gamma](double, double z, double& u, double& w) {
        u = gamma * z;
        w = 0.0;
    });
    const double sxz = 3.0e6;
    set_uniform_stress(-5.0e7, -5.0e7, sxz, 1.0e8);  // s_yy must not enter
    process.dt = 2.0e10;
    process.navg_sr = 5;
    fresh_call();
    for (int i = 1; i < mesh.nx; ++i)
        for (int j = 1; j < mesh.nz; ++j) {
            for (int k = 1; k <= 4; ++k) {
                EXPECT_NEAR(all_arrays.tri_srate(1, k, j, i), 0.0, 1e-28);
                EXPECT_NEAR(all_arrays.tri_srate(2, k, j, i), 0.0, 1e-28);
                EXPECT_NEAR(all_arrays.tri_srate(3, k, j, i), gamma / 2, 1e-12 * std::fabs(gamma));
            }
            const double r = std::fabs(gamma) / 2;
            EXPECT_NEAR(rheol_arrays.e2sr(j, i), r, 1e-12 * r);
            // The function takes the column first, the arrays the row first.
            EXPECT_NEAR(srateii(i, j), r, 1e-12 * r);
            // With equal s_xx and s_zz the shear stress measure is just 3e6 Pa, so the heating is
            // 2 * 3e6 * 2e-15 = 1.2e-8 W/m3. The large s_yy would multiply it if it entered.
            EXPECT_NEAR(temp_arrays.shrheat(j, i), 2.0 * sxz * r, 1e-12 * sxz * r);
        }
}

TEST(StrainRate, MixedDiscretisationEqualisesVolumetricRateWithinEachPair) {
    reset_state();
    make_grid(4, 8, 40.0, 30.0, distort);
    // Quadratic terms make the gradient vary inside an element. A linear field would give all
    // triangles the same rates and leave the mixing nothing to do.
    set_vel([](double x, double z, double& u, double& w) {
        u = 1e-12 * (x * x * 0.01 + 0.3 * z + 0.002 * x * z);
        w = 1e-12 * (-0.5 * x + 0.004 * z * z - 0.001 * x * z);
    });
    process.dt = 1.0;
    kolm_ctrl.mix_srate = 0;
    fresh_call();
    // a copy on the heap: the array is too large for the stack
    const auto plain_copy = std::make_unique<decltype(all_arrays.tri_srate)>(all_arrays.tri_srate);
    const auto& plain = *plain_copy;
    kolm_ctrl.mix_srate = 2;  // only 1 switches the mixing on
    fresh_call();
    // Any value other than 1 must leave each entry as it was without mixing, so the comparison is
    // exact.
    for (std::size_t n = 0; n < plain.data.size(); ++n) ASSERT_EQ(all_arrays.tri_srate.data[n], plain.data[n]);
    kolm_ctrl.mix_srate = 1;
    fresh_call();
    const auto& mixed = all_arrays.tri_srate;
    // The rates are of order 1e-12, so this allows little more than rounding.
    const double tol = 1e-26;
    bool pair_differed = false;
    for (int i = 1; i < mesh.nx; ++i)
        for (int j = 1; j < mesh.nz; ++j)
            for (int first : {1, 3}) {
                const int a = first, b = first + 1;
                // The sum of the normal rates is the part shared within a pair; their difference
                // and the shear rate belong to each triangle.
                auto vol = [&](const auto& t, int k) { return t(1, k, j, i) + t(2, k, j, i); };
                auto dev = [&](const auto& t, int k) { return t(1, k, j, i) - t(2, k, j, i); };
                EXPECT_NEAR(vol(mixed, a), vol(mixed, b), tol);
                // The shared value is the plain mean of the two triangles. It is not weighted by
                // area, unlike the mixing of the stresses in the rheology driver.
                EXPECT_NEAR(vol(mixed, a), 0.5 * (vol(plain, a) + vol(plain, b)), tol);
                for (int k : {a, b}) {
                    EXPECT_NEAR(dev(mixed, k), dev(plain, k), tol);
                    EXPECT_EQ(mixed(3, k, j, i), plain(3, k, j, i));
                }
                if (std::fabs(vol(plain, a) - vol(plain, b)) > 1e3 * tol) pair_differed = true;
            }
    // Without a pair that differed before the mixing, the checks above would pass even if nothing
    // were mixed.
    EXPECT_TRUE(pair_differed) << "the velocity field should give the pairs different volumetric rates";
}

TEST(StrainRate, AveragingWindowCadence) {
    // The stored value after each call is the time-weighted mean of the rates of calls
    // first..last (1-based), or unchanged.
    struct Expect {
        int first, last;
    };
    struct Case {
        const char* name;
        int navg;
        std::vector<int> fresh;
        std::vector<Expect> stored;
    };
    // The first window after a reset spans navg + 2 calls including the fresh one, so 3 for navg 1
    // and 4 for navg 2; later windows span navg calls. With navg 2, call 5 opens a window, the
    // reset at call 6 drops it, and call 7 leaves the stored value alone.
    const Case cases[] = {
        {"navg 1: one-step value, first window of 3, then every step",
         1,
         {1, 0, 0, 0, 0},
         {{1, 1}, {1, 1}, {1, 3}, {4, 4}, {5, 5}}},
        {"navg 2: first window of 4, then 2; a reset drops the open window",
         2,
         {1, 0, 0, 0, 0, 1, 0},
         {{1, 1}, {1, 1}, {1, 1}, {1, 4}, {1, 4}, {6, 6}, {6, 6}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_state();
        make_grid(3, 3, 10.0, 10.0);
        process.navg_sr = c.navg;
        set_uniform_stress(0.0, 0.0, 1.0e6, 0.0);
        std::vector<double> dts, rates;
        for (std::size_t n = 0; n < c.fresh.size(); ++n) {
            // The sign alternates and the size changes. Over calls 1 to 3 the signed shear rates,
            // weighted by their steps, sum to 0, so averaging components in place of the invariant
            // would give 0.
            const double gamma = 1e-14 * static_cast<double>(n + 1) * (n % 2 == 0 ? 1.0 : -3.0);
            set_vel([gamma](double, double z, double& u, double& w) {
                u = gamma * z;
                w = 0.0;
            });
            // Steps of 3, 4 and 7 times 1e9 s make the weights matter: the first window gives (3 *
            // 0.5 + 4 * 3 + 7 * 1.5) / 14, about 1.71, in units of 1e-14, where the plain mean is
            // 1.67.
            process.dt = 1.0e9 * static_cast<double>(3 + n * n);
            dts.push_back(process.dt);
            rates.push_back(std::fabs(gamma) / 2);
            process.ifresh = c.fresh[n];
            ko_srate();
            process.ifresh = 0;
            double sum = 0.0, sumdt = 0.0;
            for (int m = c.stored[n].first; m <= c.stored[n].last; ++m) {
                sum += dts[m - 1] * rates[m - 1];
                sumdt += dts[m - 1];
            }
            const double want = sum / sumdt;
            SCOPED_TRACE(n + 1);
            EXPECT_NEAR(rheol_arrays.e2sr(2, 2), want, 1e-12 * want);
            // The stress never changes, so the averaged heating is 2 * 1e6 Pa times the averaged
            // rate and has to follow the same window.
            EXPECT_NEAR(temp_arrays.shrheat(1, 1), 2.0 * 1.0e6 * want, 1e-12 * 2.0e6 * want);
        }
    }
}

TEST(StrainRate, ElementInvariantsTakeColumnFirst) {
    reset_state();
    make_grid(5, 4, 10.0, 10.0);
    // Row and column differ, and (3, 2) and (2, 3) are both elements of this grid, so a swapped
    // call reads a valid element that holds zeros.
    const int i = 3, j = 2;  // only this element carries values
    // triangle values whose means are s_xx = -4, s_zz = 2, s_xz = 4, s_yy = -7
    const double sxx[4] = {-1, -7, -3, -5}, szz[4] = {2, 2, 0, 4}, sxz[4] = {4, 4, 4, 4}, syy[4] = {-7, -7, -7, -7};
    for (int k = 1; k <= 4; ++k) {
        all_arrays.tri_stress(1, k, j, i) = sxx[k - 1];
        all_arrays.tri_stress(2, k, j, i) = szz[k - 1];
        all_arrays.tri_stress(3, k, j, i) = sxz[k - 1];
        all_arrays.tri_stress(4, k, j, i) = syy[k - 1];
        all_arrays.tri_srate(1, k, j, i) = sxx[k - 1];
        all_arrays.tri_srate(2, k, j, i) = szz[k - 1];
        all_arrays.tri_srate(3, k, j, i) = sxz[k - 1];
    }
    // Total strain is kept once per element and not per triangle. Here straini is (1 + 7) / 2 = 4
    // and strainii is sqrt(3 * 3 + 4 * 4) = 5.
    all_arrays.strain(1, j, i) = 1.0;
    all_arrays.strain(2, j, i) = 7.0;
    all_arrays.strain(3, j, i) = -4.0;
    struct Case {
        const char* name;
        double (*f)(int, int);
        double want;
    };
    // The means give stressii = sqrt(((-4 - 2) / 2)^2 + 4^2) = 5. The first stress invariant is a
    // third of three stresses, -3, while the first strain invariant is half of two strains.
    const Case cases[] = {
        {"stressi: mean of the three normal stresses", stressi, (-4.0 + 2.0 - 7.0) / 3.0},
        {"stressii: s_yy left out", stressii, 5.0},
        {"srateii", srateii, 5.0},
        {"straini", straini, 4.0},
        {"strainii", strainii, 5.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_DOUBLE_EQ(c.f(i, j), c.want);
        EXPECT_EQ(c.f(j, i), 0.0);
    }
}

TEST(StrainRate, RatesFormedByTheGridMotionAreTheRatesFormedAnew) {
    // The grid motion forms the next step's rates from the moved grid and the co-rotated
    // stresses. They must be the bits the strain-rate sweep forms from the same state, with and
    // without the mixing, for elements that deform and for elements at rest (no heating). The
    // velocities are scrambled before the sweep that takes the rates ahead, so it can only match
    // if it really takes them.
    const int nx = 9, nz = 8;
    const auto run = [&](int mix, bool ahead, ElemArr<double>& e2sr, ElemArr<double>& shrheat,
                         std::vector<double>& rates) {
        reset_state();
        make_grid(nx, nz, 1000.0, 800.0, distort);
        // Nodes left of 4500 m stand still, so the first four columns of elements are at rest and
        // the others deform; the result has to agree in both.
        set_vel([](double x, double z, double& u, double& w) {
            u = x < 4500.0 ? 0.0 : 1.0e-10 * (x - 4500.0) + 3.0e-14 * z * z / 800.0;
            w = x < 4500.0 ? 0.0 : -2.0e-10 * std::sin(z / 900.0);
        });
        // The stress varies with component, triangle and element, so a heating term read from a
        // wrong place would change the result.
        for (int i = 1; i < nx; ++i)
            for (int j = 1; j < nz; ++j)
                for (int k = 1; k <= 4; ++k)
                    for (int c = 1; c <= 4; ++c)
                        all_arrays.tri_stress(c, k, j, i) = -1.0e7 * (c + 0.1 * k) + 3.0e5 * (i * j % 5);
        kolm_ctrl.mix_srate = mix;
        kolm_ctrl.move_grid_on = 1;
        process.navg_sr = 0;  // every call after the reset closes the window
        process.dt = 3.1558e10;
        fresh_call();
        // The order matters: the motion in step 7 forms the rates meant for step 8, and the sweep
        // has to run under that step number to accept them.
        process.nloop = 7;
        ko_move();
        process.nloop = 8;
        if (ahead) {
            // The same velocity at every node has no gradient. A sweep that formed its rates from
            // these values would find 0 everywhere and differ plainly from the other run.
            for (int i = 1; i <= nx; ++i)
                for (int j = 1; j <= nz; ++j) all_arrays.vel(j, i, 1) = all_arrays.vel(j, i, 2) = 1.0;
        } else {
            // No step has this number, so the sweep has to discard the prepared rates and form
            // them from the moved grid and the unchanged velocities.
            rates_ahead.step = -1;
        }
        ko_srate();
        // The results are copied out because the next run resets the shared state.
        e2sr = rheol_arrays.e2sr;
        shrheat = temp_arrays.shrheat;
        rates.clear();
        for (int i = 1; i < nx; ++i)
            for (int j = 1; j < nz; ++j)
                for (int k = 1; k <= 4; ++k)
                    for (int c = 1; c <= 3; ++c) rates.push_back(all_arrays.tri_srate(c, k, j, i));
    };
    for (int mix : {0, 1}) {
        SCOPED_TRACE(mix);
        // Held on the heap, like the copy of the rates in the mixing test, because element arrays
        // of full size would strain the stack.
        auto e2sr_a = std::make_unique<ElemArr<double>>(), e2sr_b = std::make_unique<ElemArr<double>>();
        auto heat_a = std::make_unique<ElemArr<double>>(), heat_b = std::make_unique<ElemArr<double>>();
        std::vector<double> rates_a, rates_b;
        run(mix, true, *e2sr_a, *heat_a, rates_a);
        run(mix, false, *e2sr_b, *heat_b, rates_b);
        int resting = 0, heated = 0;
        for (int i = 1; i < nx; ++i)
            for (int j = 1; j < nz; ++j) {
                SCOPED_TRACE(::testing::Message() << "element " << j << ", " << i);
                // Compares bit patterns and not values: 0.0 and -0.0 count as different here,
                // while == would accept them as equal.
                EXPECT_EQ(std::bit_cast<std::uint64_t>((*e2sr_a)(j, i)), std::bit_cast<std::uint64_t>((*e2sr_b)(j, i)));
                EXPECT_EQ(std::bit_cast<std::uint64_t>((*heat_a)(j, i)), std::bit_cast<std::uint64_t>((*heat_b)(j, i)));
                resting += (*e2sr_b)(j, i) == 0.0 ? 1 : 0;
                heated += (*heat_b)(j, i) > 0.0 ? 1 : 0;
            }
        // Both kinds of element must occur, or one of the two paths would have been compared
        // without any case to show it.
        EXPECT_GT(resting, 0);
        EXPECT_GT(heated, 0);
        // Stops here on unequal lengths, since the loop below indexes both lists by the length of
        // the first.
        ASSERT_EQ(rates_a.size(), rates_b.size());
        for (std::size_t n = 0; n < rates_a.size(); ++n)
            EXPECT_EQ(std::bit_cast<std::uint64_t>(rates_a[n]), std::bit_cast<std::uint64_t>(rates_b[n])) << n;
    }
}
