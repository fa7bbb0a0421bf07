// Hydrothermal conductivity enhancement from "hydrother.inp": inside a shallow, cool region
// the conductivity grows with the accumulated plastic strain, a proxy for fracturing.
// reads: "hydrother.inp", aps, temp, cord, phasez, conductivity   writes: hydroth, hooks.hydro_on
#include "thermal/hydro.hpp"

#include <cstdio>
#include <string>

#include "driver/state.hpp"
#include "input/freefmt.hpp"
#include "io/fmt.hpp"
#include "setup/phase.hpp"

namespace tolvena {

namespace {

const char* const hydro_file = "hydrother.inp";

void print_line(const std::string& s) {
    std::printf("%s\n", s.c_str());
}

}  // namespace

void readhydro() {
    FreeReader r;
    if (!free_open(r, hydro_file)) {
        hooks.hydro_on = 0;
        print_line(">>NO Hydrothermal effects on Diffusivity<<<");
        std::fflush(stdout);
        return;
    }
    hooks.hydro_on = 1;
    advancetonextinputline(r);
    read_statement(r, 0,
                   {item(hydroth.xmaxdepth, "xmaxdepth"), item(hydroth.xmaxt, "xmaxt"),
                    item(hydroth.xmaxstr, "xmaxstr"), item(hydroth.xenhc1, "xenhc1"), item(hydroth.xenhc2, "xenhc2")});
    print_line(">>Hydrothermal effects on Diffusivity<<<");
    if (hydroth.xenhc1 > hydroth.xenhc2) {
        print_line("WARNING:  xenhc2 corrected to be >/= xenhc1");
        hydroth.xenhc2 = hydroth.xenhc1;
    }
    print_line(" xmaxdepth,     xmaxt,   xmaxstr,    xenhc1,    xenhc2");
    print_line(fmt("(5f10.2)", {hydroth.xmaxdepth, hydroth.xmaxt, hydroth.xmaxstr, hydroth.xenhc1, hydroth.xenhc2}));
    print_line(">>>>>>>>>>>>>> <<<<<<<<<<<<<<<<");
    std::fflush(stdout);
}

double hydrocond(int i, int j) {
    const auto& temp = temp_arrays.temp;
    const auto& cord = geom_arrays.cord;
    const double plain = rheol.conductivity(iphase(geom_arrays.phasez(j, i)));

    const double t = 0.25 * (temp(j, i) + temp(j + 1, i) + temp(j, i + 1) + temp(j + 1, i + 1));
    if (t > hydroth.xmaxt) return plain;
    const double zc = 0.25 * (cord(j, i, 2) + cord(j + 1, i, 2) + cord(j, i + 1, 2) + cord(j + 1, i + 1, 2));
    if (zc < hydroth.xmaxdepth) return plain;

    // full enhancement from xmaxstr on; also when xmaxstr is 0, where aps/xmaxstr is not a number
    const double aps = rheol_arrays.aps(j, i);
    const double s = aps >= hydroth.xmaxstr ? 1.0 : aps / hydroth.xmaxstr;
    return plain * (hydroth.xenhc1 + (hydroth.xenhc2 - hydroth.xenhc1) * s);
}

}  // namespace tolvena
