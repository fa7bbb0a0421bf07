// The initial phase layout: background, layers, phase file, inhomogeneities, element markers.
// reads: main_phase, nlayer, layer_*, ninhom, inhom_*, irheol, irphase, nx, nz, "phasedat.inp"
// writes: phasez, rmarker, aps (weak lines), ivis_present, nlayer and layer_phase (phase file)
// reads: inhom_aps, inhom_geom, inhom_i1, inhom_i2, inhom_j1, inhom_j2, inhom_phase, layer_bot,
//        layer_top
#include "setup/phase.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "driver/log.hpp"
#include "driver/state.hpp"
#include "input/codes.hpp"
#include "input/freefmt.hpp"

namespace tolvena {

namespace {

const char* const phase_file = "phasedat.inp";

// A bump standing on row j2 over columns i1..i2, of height itop_geom rows but not above row j1.
void paint_bump(int i1, int i2, int j1, int j2, int centre, double p) {
    auto& phasez = geom_arrays.phasez;
    const int width = i2 - i1;
    const int amp = j2 - j1;
    for (int i = i1; i <= i2; ++i) {
        const int h = itop_geom(i, centre, width, amp);
        for (int j = std::max(j1, j2 - h); j <= j2; ++j) phasez(j, i) = p;
    }
}

// A line of one element per column from (j1,i1) towards (j2,i2), its slope and the row offsets
// in single precision. A line of one column has no slope: it paints that column's element at
// row j1.
void paint_line(int i1, int i2, int j1, int j2, double p, bool weak) {
    auto& phasez = geom_arrays.phasez;
    auto& aps = rheol_arrays.aps;
    const float slope = i2 == i1 ? 0.0f : static_cast<float>(j2 - j1) / static_cast<float>(i2 - i1);
    for (int k = 0; k <= i2 - i1; ++k) {
        const int j = j1 + static_cast<int>(static_cast<float>(k) * slope);
        const int i = i1 + k;
        phasez(j, i) = p;
        if (weak) aps(j, i) = rheol.inhom_aps;
    }
}

// Rows lo..hi of columns ilo..ihi must lie on the grid; a painted shape outside it is an input
// error (the parameter reader rejects such tables; this keeps the painting inside the arrays).
void check_box(const char* what, int l, int ilo, int ihi, int lo, int hi) {
    const int nel_x = mesh.nx - 1;
    const int nel_z = mesh.nz - 1;
    if (ilo < 1 || ihi > nel_x || lo < 1 || hi > nel_z)
        fatal("tolvena.inp: " + std::string(what) + " " + std::to_string(l) + ": columns " + std::to_string(ilo) +
              ".." + std::to_string(ihi) + ", rows " + std::to_string(lo) + ".." + std::to_string(hi) +
              " outside the grid of " + std::to_string(nel_x) + " x " + std::to_string(nel_z) + " elements");
}

}  // namespace

int iphase(double phz) {
    int best = rheol.main_phase;
    double dist = std::fabs(phz - rheol.main_phase);
    for (int l = 1; l <= rheol.nlayer; ++l) {
        const double d = std::fabs(phz - rheol.layer_phase(l));
        if (d < dist) {
            best = rheol.layer_phase(l);
            dist = d;
        }
    }
    return best;
}

int itop_geom(int i, int centre, int width, int amp) {
    // At the centre column the bump has its full height, also when it has no width.
    const float u = i == centre ? 0.0f : static_cast<float>(i - centre) / (static_cast<float>(width) * 0.5f);
    const float h = static_cast<float>(amp) * std::exp(-u * u);
    return static_cast<int>(h);
}

void read_phasedat() {
    auto& phasez = geom_arrays.phasez;
    FreeReader r;
    free_open_or_fail(r, phase_file);
    int n = 0;
    read_statement(r, 0, {item(n, "nlayer")});
    if (n < 0 || n > maxlayer)
        fatal(std::string(phase_file) + ": layer count " + std::to_string(n) + " outside 0.." +
              std::to_string(maxlayer));
    for (int l = 1; l <= n; ++l) {
        int ph = 0;
        read_statement(r, 0, {item(ph, "layer_phase")});
        if (ph < 1 || ph > maxph)
            fatal(std::string(phase_file) + ": phase " + std::to_string(ph) + " of layer " + std::to_string(l) +
                  " outside 1.." + std::to_string(maxph));
        rheol.layer_phase(l) = ph;
    }
    rheol.nlayer = n;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    for (int i = 1; i <= nx - 1; ++i) {
        for (int j = 1; j <= nz - 1; ++j) {
            int idum1 = 0;
            int idum2 = 0;
            double ph = 0.0;
            read_statement(r, 0, {item(idum1, "i"), item(idum2, "j"), item(ph, "phase")});
            phasez(j, i) = ph;
        }
    }
}

void set_ivis_present() {
    const auto& phasez = geom_arrays.phasez;
    kolm_ctrl.ivis_present = 0;
    for (int i = 1; i <= mesh.nx - 1; ++i) {
        for (int j = 1; j <= mesh.nz - 1; ++j) {
            const int code = rheol.irheol(iphase(phasez(j, i)));
            if (rheol_code::uses_maxwell(code)) kolm_ctrl.ivis_present = 1;
        }
    }
}

void init_phase() {
    auto& phasez = geom_arrays.phasez;
    auto& rmarker = geom_arrays.rmarker;
    const int nx = mesh.nx;
    const int nz = mesh.nz;

    // background over the whole storage
    phasez.fill(static_cast<double>(rheol.main_phase));

    // horizontal layers, later ones over earlier ones
    for (int l = 1; l <= rheol.nlayer; ++l) {
        const double p = rheol.layer_phase(l);
        if (rheol.layer_top(l) <= rheol.layer_bot(l) && nx > 1)
            check_box("layer", l, 1, nx - 1, rheol.layer_top(l), rheol.layer_bot(l));
        for (int i = 1; i <= nx - 1; ++i)
            for (int j = rheol.layer_top(l); j <= rheol.layer_bot(l); ++j) phasez(j, i) = p;
    }

    if (inout.irphase > 0) read_phasedat();

    // inhomogeneities, painted in order over everything before
    for (int l = 1; l <= rheol.ninhom; ++l) {
        const int i1 = rheol.inhom_i1(l);
        const int i2 = rheol.inhom_i2(l);
        const int j1 = rheol.inhom_j1(l);
        const int j2 = rheol.inhom_j2(l);
        const double p = rheol.inhom_phase(l);
        const int geom = rheol.inhom_geom(l);
        // the rows painted lie between j1 and j2: check what a shape would paint
        if (i1 <= i2 && geom >= inhom_geom::rect && geom <= inhom_geom::half_bump && j1 <= j2)
            check_box("inhomogeneity", l, i1, i2, j1, j2);
        if (i1 <= i2 && inhom_geom::is_line(geom))
            check_box("inhomogeneity", l, i1, i2, std::min(j1, j2), std::max(j1, j2));
        switch (geom) {
            case inhom_geom::rect:
                for (int i = i1; i <= i2; ++i)
                    for (int j = j1; j <= j2; ++j) phasez(j, i) = p;
                break;
            case inhom_geom::bump:
                paint_bump(i1, i2, j1, j2, (i1 + i2) / 2, p);
                break;
            case inhom_geom::half_bump:
                paint_bump(i1, i2, j1, j2, i1, p);
                break;
            case inhom_geom::line:
                paint_line(i1, i2, j1, j2, p, false);
                break;
            case inhom_geom::weak_line:
                paint_line(i1, i2, j1, j2, p, true);
                break;
            default:
                break;
        }
    }

    if (nx <= 1) return;
    set_ivis_present();

    // element serial numbers, counting along each row
    for (int i = 1; i <= nx - 1; ++i)
        for (int j = 1; j <= nz - 1; ++j) rmarker(j, i) = static_cast<double>((j - 1) * (nx - 1) + i);
}

}  // namespace tolvena
