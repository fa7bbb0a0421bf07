// The initial lithostatic stress and the bottom reference pressure: each column carries the
// weight of the material above it, with a density that falls with temperature and an increment
// that shrinks with compressibility.
// reads: cord, temp, phasez, rho0, alpha_t, beta_p, g, ibot_support   writes: tri_stress, pisos, "pisos.rs"
#include "setup/stress.hpp"

#include <cstdio>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "io/fmt.hpp"
#include "setup/phase.hpp"

namespace tolvena {

namespace {

const char* const pisos_file = "pisos.rs";

}  // namespace

void init_stress() {
    const auto& cord = geom_arrays.cord;
    const auto& phasez = geom_arrays.phasez;
    const auto& temp = temp_arrays.temp;
    auto& tri_stress = all_arrays.tri_stress;
    const double g = stress.g;
    for (int i = 1; i <= mesh.nx - 1; ++i) {
        double p = 0.0;  // pressure at the top of the current element
        for (int j = 1; j <= mesh.nz - 1; ++j) {
            const int iph = iphase(phasez(j, i));
            if (iph == 0) continue;  // no weight, stresses left as they are
            const double t = 0.25 * (temp(j, i) + temp(j + 1, i) + temp(j, i + 1) + temp(j + 1, i + 1));
            const double rho = rheol.rho0(iph) * (1.0 - rheol.alpha_t(iph) * t);
            const double h = 0.5 * ((cord(j, i, 2) - cord(j + 1, i, 2)) + (cord(j, i + 1, 2) - cord(j + 1, i + 1, 2)));
            const double q = rho * g * h;
            const double beta = rheol.beta_p(iph);
            const double dp = q * (1.0 - beta * p) / (1.0 + 0.5 * beta * q);
            const double pc = p + 0.5 * dp;
            for (int k = 1; k <= 4; ++k) {
                tri_stress(1, k, j, i) = -pc;
                tri_stress(2, k, j, i) = -pc;
                tri_stress(3, k, j, i) = 0.0;
                tri_stress(4, k, j, i) = -pc;
            }
            p += dp;
        }
        if (i == 1 && stress.ibot_support == bottom_support::litho_pressure) stress.pisos = p;
    }

    std::FILE* f = std::fopen(pisos_file, "w");
    check_write(f != nullptr, pisos_file);
    bool ok = std::fprintf(f, "%s\n", free_real(stress.pisos).c_str()) >= 0;
    ok = std::fclose(f) == 0 && ok;
    check_write(ok, pisos_file);
}

}  // namespace tolvena
