// Strain softening of an element's strength and the fatal ends of the constitutive laws.
// reads: phasez, aps, sf_aps, sf_phi, sf_psi, sf_coh, nsegments, phi_ph, phi_rnd, coh_ph, coh_rnd
#include "mechanics/constitutive.hpp"

#include <cstdint>
#include <string>

#include "driver/log.hpp"
#include "io/fmt.hpp"
#include "setup/phase.hpp"

namespace tolvena {

namespace {

constexpr std::size_t maxwell_line_len = 200;    // the Maxwell message is a line of this length
constexpr std::size_t pre_plast_line_len = 100;  // the softening message likewise
constexpr double rnd_threshold = sp(1.0e-4f);    // smallest perturbation amplitude that acts
// The linear congruential step of the strength perturbation.
constexpr std::int32_t lcg_mult = 7141;
constexpr std::int32_t lcg_incr = 54773;
constexpr std::int32_t lcg_mod = 259200;

// A message line of fixed length, blank padded (or cut).
std::string fixed_line(std::string s, std::size_t len) {
    s.resize(len, ' ');
    return s;
}

// Next uniform number in [0, 1) of the perturbation, in single precision.
double next_uniform(int& seed) {
    seed = static_cast<int>((lcg_mult * static_cast<std::int32_t>(seed) + lcg_incr) % lcg_mod);
    return static_cast<double>(static_cast<float>(seed) / static_cast<float>(lcg_mod));
}

}  // namespace

void maxwell_step_stop(double visc, double G, double Gp) {
    sysmsg(fixed_line(fmt("(A,A,e8.1,A,e7.1,A,e7.1)", {std::string("Maxwell: time step!"), std::string(" visc="), visc,
                                                       std::string(" m0="), G, std::string(" m="), Gp}),
                      maxwell_line_len));
    stop_numbered(stopcode::maxwell_step);
}

void pre_plast(int i, int j, double& coh, double& phi, double& psi, int& seed, double& hardn) {
    pre_plast(iphase(geom_arrays.phasez(j, i)), rheol_arrays.aps(j, i), i, j, coh, phi, psi, seed, hardn);
}

void pre_plast(int ph, double ap, int i, int j, double& coh, double& phi, double& psi, int& seed, double& hardn) {
    if (!soften(ph, ap, coh, phi, psi, seed, hardn)) softening_stop(ph, ap, i, j);
}

void softening_stop(int ph, double ap, int i, int j) {
    sysmsg(fixed_line("Pre_plast: No segment for current plastic strain (j,i,aps): " + std::to_string(ph) + " " +
                          std::to_string(j) + " " + std::to_string(i) + " " + free_real(ap),
                      pre_plast_line_len));
    stop_numbered(stopcode::softening_table);
}

bool soften(int ph, double ap, double& coh, double& phi, double& psi, int& seed, double& hardn) {
    const auto& sf_aps = rheol.sf_aps;
    const auto& sf_phi = rheol.sf_phi;
    const auto& sf_psi = rheol.sf_psi;
    const auto& sf_coh = rheol.sf_coh;

    hardn = 0.0;

    // the scan runs to the end, so a value on an inner point takes the later segment
    bool found = false;
    for (int n = 1; n <= rheol.nsegments - 1; ++n) {
        if (sf_aps(n) <= ap && ap <= sf_aps(n + 1)) {
            const double L = sf_aps(n + 1) - sf_aps(n);
            const double x = ap - sf_aps(n);
            phi = sf_phi(n) + x * (sf_phi(n + 1) - sf_phi(n)) / L;
            psi = sf_psi(n) + x * (sf_psi(n + 1) - sf_psi(n)) / L;
            hardn = (sf_coh(n + 1) - sf_coh(n)) / L;
            coh = sf_coh(n) + x * hardn;
            found = true;
        }
    }
    if (!found) return false;

    // random perturbation of friction angle and cohesion; psi and hardn stay softened
    if (rheol.phi_rnd(ph) > rnd_threshold) {
        const double u = next_uniform(seed);
        phi = rheol.phi_ph(ph) + rheol.phi_rnd(ph) * (u - 0.5);
    }
    if (rheol.coh_rnd(ph) > rnd_threshold) {
        const double u = next_uniform(seed);
        coh = rheol.coh_ph(ph) + rheol.coh_rnd(ph) * (u - 0.5);
    }
    return true;
}

int strength_draws(int ph) {
    return (rheol.phi_rnd(ph) > rnd_threshold ? 1 : 0) + (rheol.coh_rnd(ph) > rnd_threshold ? 1 : 0);
}

int seed_after(int seed, long long n) {
    // one draw is the affine map s -> (m s + c) mod lcg_mod; n draws are its n-th power,
    // formed by repeated squaring in exact integer arithmetic
    std::int64_t mult = 1, incr = 0;            // the map so far: the identity
    std::int64_t pm = lcg_mult, pc = lcg_incr;  // the map of 2^k draws
    for (; n > 0; n >>= 1) {
        if (n & 1) {
            mult = (pm * mult) % lcg_mod;
            incr = (pm * incr + pc) % lcg_mod;
        }
        pc = (pm * pc + pc) % lcg_mod;
        pm = (pm * pm) % lcg_mod;
    }
    return static_cast<int>((mult * seed + incr) % lcg_mod);
}

}  // namespace tolvena
