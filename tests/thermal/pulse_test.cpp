// The injection-rate schedule: the rates before, during and after a magma pulse, and the
// supply lines every 5000 steps.
#include "thermal/pulse.hpp"

#include <gtest/gtest.h>

#include <string>

#include "driver/state.hpp"

namespace tolvena {
namespace {

constexpr double year = 31558000.0;
// The rates are compared exactly, so the expected value has to go through single precision too;
// the double 2.2e-10 would differ in its last digits.
constexpr double after_pulse = sp(2.2e-10f);
constexpr double brittle0 = 1.0e-9, ductile0 = 2.0e-9, pulse = 5.0e-9;

void schedule(double start, double length, double t_myr) {
    reset_state();
    rheol.pulse_start = start;
    rheol.pulse_length = length;
    rheol.pulse_rate = pulse;
    mesh.rate_inject_brittle = brittle0;
    mesh.rate_inject_ductile = ductile0;
    process.sec_year = 1.0;  // reset by the schedule
    process.time = t_myr * 1.0e6 * year;
    // Not a multiple of 5000, so the rate cases expect no output.
    process.nloop = 1;
}

TEST(CutM, RatesFollowThePulse) {
    struct Case {
        const char* name;
        // Start and length are in Myr like t_myr. The pulse from 1.0 lasts until 1.0 + 0.5 = 1.5,
        // so 1.2 lies inside and 1.6 after it. The start itself still has the old rates. With
        // length 0 the pulse ends where it starts, and 1.2 is already past it.
        double length, t_myr;
        double brittle, ductile;
    };
    const Case cases[] = {
        {"before the pulse", 0.5, 0.9, brittle0, ductile0},
        {"at its start", 0.5, 1.0, brittle0, ductile0},
        {"during the pulse", 0.5, 1.2, pulse, pulse},
        {"after the pulse", 0.5, 1.6, after_pulse, after_pulse},
        {"no pulse: before its start", 0.0, 0.9, brittle0, ductile0},
        {"no pulse: straight to the low supply", 0.0, 1.2, after_pulse, after_pulse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // cut_m overwrites the rates, so each case needs them set afresh.
        schedule(1.0, c.length, c.t_myr);
        ::testing::internal::CaptureStdout();
        cut_m();
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(process.sec_year, year);
        EXPECT_EQ(mesh.rate_inject_brittle, c.brittle);
        EXPECT_EQ(mesh.rate_inject_ductile, c.ductile);
    }
}

TEST(CutM, PrintsTheSupplyEvery5000Steps) {
    // At 2.0 Myr the pulse, over at 1.5, is past.
    schedule(1.0, 0.5, 2.0);
    rheol.pulse_rate2 = 4.4e-10;
    process.nloop = 5000;
    ::testing::internal::CaptureStdout();
    cut_m();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              " nloop, melt (kyr)=        5000     0.500\n"
              " nloop, duct (kyr)=        5000     1.000\n");
}

}  // namespace
}  // namespace tolvena
