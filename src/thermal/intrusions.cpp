// Random emplacement of magma bodies: each thermal update may place one rectangular block of
// elements of a fixed size, at a random start cell of a given range, with a probability given
// by the length of the thermal step and the mean rate of intrusions.
// reads: "intrus.inp", nx, nz, dt_therm, nterm, sec_year, dt_print
// writes: intrus, hooks.intrus_on, phasez, temp
#include "thermal/intrusions.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/freefmt.hpp"

namespace tolvena {

namespace {

const char* const intrus_file = "intrus.inp";
constexpr double per_million = 1.0e6;  // years per Myr

// Uniform generator of the intrusions, seeded once per run.
std::mt19937 rng;

// A uniform single-precision value in [0, 1): 24 random bits, so 1 is never reached.
float uniform01() {
    return static_cast<float>(rng() >> 8) * 0x1.0p-24f;
}

// The start cells run over [min(a, b), max(a, b)]; a block of n cells from any of them must
// stay within 1..last. In 64 bits: the values come from the file and may be anything an
// integer holds.
void check_fits(long long a, long long b, long long n, int last, const char* what, const char* first_name,
                const char* last_name, const char* count_name) {
    if (n < 1) return;  // an empty block touches nothing
    const long long lo = std::min(a, b);
    const long long hi = std::max(a, b) + n - 1;
    if (lo >= 1 && hi <= last) return;
    fatal(std::string(intrus_file) + ": intrusions would reach element " + what + " " +
          std::to_string(lo < 1 ? lo : hi) + ", outside the grid's 1.." + std::to_string(last) + " (" + first_name +
          " = " + std::to_string(a) + ", " + last_name + " after fitting the block = " + std::to_string(b) + ", " +
          count_name + " = " + std::to_string(n) + ")");
}

}  // namespace

void seed_intrusions(std::uint32_t seed) {
    rng.seed(seed);
}

void readintrusions() {
    auto& in = intrus;
    FreeReader r;
    if (!free_open(r, intrus_file)) {
        hooks.intrus_on = 0;
        return;
    }
    hooks.intrus_on = 1;
    // One value per record; the rest of each line is ignored.
    read_statement(r, 0, {item(in.intr_flux, "intr_flux")});
    read_statement(r, 0, {item(in.intr_temp, "intr_temp")});
    read_statement(r, 0, {item(in.intr_phase, "intr_phase")});
    read_statement(r, 0, {item(in.intr_i1, "intr_i1")});
    read_statement(r, 0, {item(in.intr_i2, "intr_i2")});
    read_statement(r, 0, {item(in.intr_j1, "intr_j1")});
    read_statement(r, 0, {item(in.intr_j2, "intr_j2")});
    read_statement(r, 0, {item(in.intr_ncol, "intr_ncol")});
    read_statement(r, 0, {item(in.intr_nrow, "intr_nrow")});
    read_statement(r, 0, {item(in.intr_size, "intr_size")});

    // Start ranges that keep the whole block inside the given ranges.
    long long i2 = in.intr_i2;
    long long j2 = in.intr_j2;
    if (in.intr_ncol > 1) i2 -= in.intr_ncol - 1LL;
    if (in.intr_nrow > 1) j2 -= in.intr_nrow - 1LL;

    // A block must lie inside the grid wherever it starts: its elements and corner nodes.
    check_fits(in.intr_i1, i2, in.intr_ncol, mesh.nx - 1, "column", "intr_i1", "intr_i2", "intr_ncol");
    check_fits(in.intr_j1, j2, in.intr_nrow, mesh.nz - 1, "row", "intr_j1", "intr_j2", "intr_nrow");
    in.intr_i2 = static_cast<int>(i2);  // inside the grid now, or left as read for an empty block
    in.intr_j2 = static_cast<int>(j2);

    std::random_device os_random;
    rng.seed(os_random());
}

void makeintrusions() {
    auto& in = intrus;
    auto& phasez = geom_arrays.phasez;
    auto& temp = temp_arrays.temp;

    const double p = (therm.dt_therm / process.sec_year / per_million) * in.intr_flux / in.intr_size;
    if (p > 1.0) {
        sysmsg("MakeIntrusions: more than one intrusion in time!");
        stop_numbered(stopcode::intrusion_rate);
    }
    const float r = uniform01();
    if (!(p > r)) return;

    ++in.nintr;
    const float r1 = uniform01();
    const int i0 = in.intr_i1 + static_cast<int>(std::lround(r1 * static_cast<float>(in.intr_i2 - in.intr_i1)));
    const float r2 = uniform01();
    const int j0 = in.intr_j1 + static_cast<int>(std::lround(r2 * static_cast<float>(in.intr_j2 - in.intr_j1)));
    for (int i = i0; i <= i0 + in.intr_ncol - 1; ++i) {
        for (int j = j0; j <= j0 + in.intr_nrow - 1; ++j) {
            phasez(j, i) = in.intr_phase;
            temp(j, i) = in.intr_temp;
            temp(j + 1, i) = in.intr_temp;
            temp(j, i + 1) = in.intr_temp;
            temp(j + 1, i + 1) = in.intr_temp;
        }
    }
    if (inout.dt_print != 0.0) std::printf("INTRUSION: nterm- %d   nintr- %d\n", therm.nterm, in.nintr);
}

}  // namespace tolvena
