// The laws of a vector of triangles against the one-triangle laws: every lane must give its
// triangle's result bit for bit, whatever path the other lanes take.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>

#include "mechanics/constitutive.hpp"

namespace tolvena {
namespace {

constexpr double lam = 3.0e10, G = 2.5e10;
// The bulk modulus that goes with lam and G: 3.0e10 + 5.0e10 / 3 = 4.67e10. Both forms of each law
// receive this same value.
constexpr double K = lam + 2.0 * G / 3.0;

// One triangle's stresses and strain increments.
struct Tri {
    // The stresses serve both as the start of the vector call and, unchanged, as the start of the
    // one-triangle call that checks it.
    double s11, s22, s33, s12;
    // dv is drawn on its own rather than summed from the increments, and only the Maxwell test
    // reads it.
    double de11, de22, de33, de12, dv;
};

void expect_same(double got, double want, const char* what) {
    // Comparing bit patterns is stricter than == for zeros, since 0.0 and -0.0 differ here, and
    // looser for NaN, which equals itself when sign and payload agree.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
        << what << ": " << got << " != " << want;
}

// Stress states around the yield surface of the constants used, strain increments that
// carry them across it, with exact ties (isotropic states, zero shear) and signed zeros mixed in.
Tri draw(std::mt19937_64& gen, double scale) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> pick(0, 7);
    Tri t{};
    // A mean shared by the three normal stresses moves the whole state along the pressure axis, so
    // each of them lies within 2 * scale of zero.
    const double m = scale * u(gen);
    t.s11 = m + scale * u(gen);
    t.s22 = m + scale * u(gen);
    t.s33 = m + scale * u(gen);
    t.s12 = 0.5 * scale * u(gen);
    // An increment of 2.0e-3 changes a stress by up to 2 G * 2.0e-3 = 1.0e8, as large as the
    // largest scale used, so one step can carry a state far from where it began.
    t.de11 = 2.0e-3 * u(gen);
    t.de22 = 2.0e-3 * u(gen);
    t.de12 = 1.0e-3 * u(gen);
    t.de33 = 0.0;
    t.dv = 1.0e-3 * u(gen);
    // Four of the eight equally likely picks alter the draw; the other four leave it general, with
    // de33 zero.
    switch (pick(gen)) {
        case 0:  // isotropic trial: no principal direction
            // Equal normal stresses and equal increments, with zero shear in both, keep the
            // in-plane state isotropic after the elastic step, an exact tie in any comparison of
            // the two.
            t.s22 = t.s11;
            t.s12 = 0.0;
            t.de22 = t.de11;
            t.de12 = 0.0;
            break;
        case 1:
            // Adding -0.0 to -0.0 keeps the minus sign, so a lane that handles the sign of a zero
            // shear differently is caught by the bitwise comparison.
            t.s12 = -0.0;
            t.de12 = -0.0;
            break;
        case 2:  // no strain at all
            t.de11 = t.de22 = t.de12 = 0.0;
            break;
        case 3:
            t.de33 = 1.0e-3 * u(gen);
            break;
        default:
            break;
    }
    return t;
}

TEST(Lanes, PlasticLanesMatchTheOneTriangleLaw) {
    // friction and dilation, hardening and softening (returns into tension), zero friction
    // (T from tens_max), and a low tension limit
    struct Set {
        double coh, phi, psi, hardn, tens_max, scale;
    };
    const Set sets[] = {
        {1.0e7, 30.0, 0.0, 0.0, 1.0e9, 1.0e8},     {1.0e7, 30.0, 10.0, 1.0e10, 1.0e9, 1.0e8},
        {1.0e7, 30.0, 5.0, -1.6e11, 1.0e9, 5.0e7}, {5.0e6, 0.0, 0.0, 0.0, 1.0e6, 2.0e7},
        {4.0e7, 20.0, 0.0, -3.6e7, 2.0e6, 1.0e8},
    };
    // The fixed seed repeats the same draws on each run with a given standard library, so a draw
    // number in a failure trace can be found again.
    std::mt19937_64 gen(20240611);
    int trial = 0, yielded = 0, tension = 0;
    for (int ndim : {2, 3, 4}) {
        for (const Set& c : sets) {
            // One set of constants serves both calls, so a mismatch can come only from the update
            // itself.
            const PlasticConsts p = plastic_consts(K, G, c.coh, c.phi, c.psi, c.hardn, c.tens_max);
            for (int n = 0; n < 4000; ++n) {
                Tri t[lane_count];
                Lanes s11, s22, s33, s12, de11, de22, de33, de12, dep;
                for (int l = 0; l < lane_count; ++l) {
                    // Every lane gets a draw of its own, so trial, yielding and tension states can
                    // meet in one vector.
                    t[l] = draw(gen, c.scale);
                    s11[l] = t[l].s11, s22[l] = t[l].s22, s33[l] = t[l].s33, s12[l] = t[l].s12;
                    de11[l] = t[l].de11, de22[l] = t[l].de22, de33[l] = t[l].de33, de12[l] = t[l].de12;
                }
                // The stresses are overwritten in place; t keeps the starting values for the
                // one-triangle calls.
                plastic_update(p, ndim, dep, s11, s22, s33, s12, de11, de22, de33, de12);
                for (int l = 0; l < lane_count; ++l) {
                    // Starting wdep at -1.0 makes a law that leaves it unwritten visible: it would
                    // not pass for zero plastic strain.
                    double w11 = t[l].s11, w22 = t[l].s22, w33 = t[l].s33, w12 = t[l].s12, wdep = -1.0;
                    plastic_update(p, ndim, wdep, w11, w22, w33, w12, t[l].de11, t[l].de22, t[l].de33, t[l].de12);
                    SCOPED_TRACE(testing::Message() << "ndim " << ndim << " phi " << c.phi << " draw " << n);
                    expect_same(s11[l], w11, "s11");
                    expect_same(s22[l], w22, "s22");
                    expect_same(s33[l], w33, "s33");
                    expect_same(s12[l], w12, "s12");
                    expect_same(dep[l], wdep, "dep");
                    // The tension case must be asked for first, because it too leaves wdep at zero
                    // and would otherwise be counted as a trial state. Both in-plane stresses sit
                    // exactly at p.T with no shear.
                    if (wdep == 0.0 && w12 == 0.0 && w11 == p.T && w22 == p.T) {
                        ++tension;
                    } else if (wdep == 0.0) {
                        ++trial;
                    } else {
                        ++yielded;
                    }
                }
            }
        }
    }
    // the draws reach every path of the law
    EXPECT_GT(trial, 1000);
    // The counts are of lanes, not of draws. They guard the comparison above, which would also
    // pass if the draws never left the elastic range.
    EXPECT_GT(yielded, 1000);
    EXPECT_GT(tension, 100);
}

TEST(Lanes, ElasticAndMaxwellLanesMatchTheOneTriangleLaws) {
    std::mt19937_64 gen(7);
    const double dt = 1.0e8;  // a = dt G' / (2 visc) <= 0.125
    for (int ndim : {2, 3}) {
        for (double visc : {1.0e18, 1.0e19, 3.0e21, 1.0e24}) {
            const MaxwellConsts m = maxwell_consts(K, G, visc, dt);
            for (int n = 0; n < 500; ++n) {
                Tri t[lane_count];
                Lanes s11, s22, s33, s12, de11, de22, de33, de12, dv, tr;
                for (int l = 0; l < lane_count; ++l) {
                    t[l] = draw(gen, 1.0e8);
                    s11[l] = t[l].s11, s22[l] = t[l].s22, s33[l] = t[l].s33, s12[l] = t[l].s12;
                    de11[l] = t[l].de11, de22[l] = t[l].de22, de33[l] = t[l].de33, de12[l] = t[l].de12;
                    dv[l] = t[l].dv;
                }
                // Both laws work in place, so the elastic one gets copies and the Maxwell one
                // starts from the same drawn stresses.
                Lanes e11 = s11, e22 = s22, e33 = s33, e12 = s12;
                elastic(K, G, e11, e22, e33, e12, de11, de22, de12);
                maxwell_update(m, ndim, s11, s22, s33, s12, de11, de22, de33, de12, dv, tr);
                for (int l = 0; l < lane_count; ++l) {
                    SCOPED_TRACE(testing::Message() << "ndim " << ndim << " visc " << visc << " draw " << n);
                    double w11 = t[l].s11, w22 = t[l].s22, w33 = t[l].s33, w12 = t[l].s12;
                    elastic(K, G, w11, w22, w33, w12, t[l].de11, t[l].de22, t[l].de12);
                    expect_same(e11[l], w11, "elastic s11");
                    expect_same(e22[l], w22, "elastic s22");
                    expect_same(e33[l], w33, "elastic s33");
                    expect_same(e12[l], w12, "elastic s12");
                    // The elastic call has overwritten these four, so they are set back to the
                    // draw before the Maxwell law uses them.
                    w11 = t[l].s11, w22 = t[l].s22, w33 = t[l].s33, w12 = t[l].s12;
                    double mx_tr = 0.0, mx_dv = 0.0;
                    maxwell_update(m, ndim, w11, w22, w33, w12, t[l].de11, t[l].de22, t[l].de33, t[l].de12, t[l].dv,
                                   mx_tr, mx_dv);
                    expect_same(s11[l], w11, "maxwell s11");
                    expect_same(s22[l], w22, "maxwell s22");
                    expect_same(s33[l], w33, "maxwell s33");
                    expect_same(s12[l], w12, "maxwell s12");
                    // The vector form gives the trace with its sign, the one-triangle form its
                    // magnitude. Taking std::abs also turns -0.0 into 0.0, which the bitwise
                    // comparison needs.
                    expect_same(std::abs(tr[l]), mx_tr, "maxwell |trace|");
                }
            }
        }
    }
}

TEST(Lanes, NotANumberTakesTheScalarPath) {
    // a NaN stress fails every comparison: each lane must end where the scalar law ends
    const PlasticConsts p = plastic_consts(K, G, 1.0e7, 30.0, 5.0, 0.0, 1.0e9);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int ndim : {2, 3}) {
        for (int c = 0; c < 4; ++c) {
            double in[4] = {-5.0e7, -2.0e7, -3.0e7, 1.0e7};
            // Each pass puts the NaN in one component only, in the order s11, s22, s33, s12.
            in[c] = nan;
            // z stands for all four strain increments. With zero strain the law is applied to the
            // stresses as given, and a NaN comes from the stress alone.
            Lanes s11, s22, s33, s12, z{}, dep;
            for (int l = 0; l < lane_count; ++l) {
                // lane 0 carries the NaN, the others a state that yields
                s11[l] = l == 0 ? in[0] : -1.0e8;
                s22[l] = l == 0 ? in[1] : -2.0e7;
                s33[l] = l == 0 ? in[2] : -5.0e7;
                s12[l] = l == 0 ? in[3] : 1.0e7;
            }
            // Copies of the input, taken before the update overwrites it, give the one-triangle
            // law the same start.
            const Lanes r11 = s11, r22 = s22, r33 = s33, r12 = s12;
            plastic_update(p, ndim, dep, s11, s22, s33, s12, z, z, z, z);
            for (int l = 0; l < lane_count; ++l) {
                SCOPED_TRACE(testing::Message() << "ndim " << ndim << " NaN in " << c << " lane " << l);
                double w11 = r11[l], w22 = r22[l], w33 = r33[l], w12 = r12[l], wdep = -1.0;
                plastic_update(p, ndim, wdep, w11, w22, w33, w12, 0.0, 0.0, 0.0, 0.0);
                // A plain == would fail on a NaN result even where both laws agree; the bits
                // compare equal.
                expect_same(s11[l], w11, "s11");
                expect_same(s22[l], w22, "s22");
                expect_same(s33[l], w33, "s33");
                expect_same(s12[l], w12, "s12");
                expect_same(dep[l], wdep, "dep");
            }
        }
    }
}

}  // namespace
}  // namespace tolvena
