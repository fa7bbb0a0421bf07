// The injection-rate schedule of a magma pulse: the dike opening rates as a function of model
// time, the pulse rate between its start and end, a fixed low supply after it.
// reads: time, nloop, rheol (pulse_start, pulse_length, pulse_rate, pulse_rate2)
// writes: sec_year, rate_inject_brittle, rate_inject_ductile
#include "thermal/pulse.hpp"

#include <cstdio>
#include <string>

#include "driver/state.hpp"
#include "io/fmt.hpp"

namespace tolvena {

namespace {

constexpr double sec_year_value = 31558000.0;  // s
constexpr double per_million = sp(1.0e-6f);    // years to Myr
constexpr double rate_after = sp(2.2e-10f);    // magma supply after the pulse, m/s
constexpr int steps_per_report = 5000;

}  // namespace

void cut_m() {
    process.sec_year = sec_year_value;
    const double t = per_million * process.time / process.sec_year;
    const double t1 = rheol.pulse_start;
    const double t2 = rheol.pulse_start + rheol.pulse_length;
    if (t1 < t && t < t2) {
        mesh.rate_inject_brittle = rheol.pulse_rate;
        mesh.rate_inject_ductile = rheol.pulse_rate;
    } else if (t > t2) {
        mesh.rate_inject_brittle = rate_after;
        mesh.rate_inject_ductile = rate_after;
    }
    if (process.nloop % steps_per_report == 0) {
        std::printf("%s\n", fmt("(a19,i12,f10.3)", {std::string("nloop, melt (kyr)="), process.nloop,
                                                    mesh.rate_inject_brittle / rate_after * 0.5})
                                .c_str());
        std::printf("%s\n", fmt("(a19,i12,f10.3)", {std::string("nloop, duct (kyr)="), process.nloop,
                                                    rheol.pulse_rate2 / rate_after * 0.5})
                                .c_str());
    }
}

}  // namespace tolvena
