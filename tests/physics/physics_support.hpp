// Helpers of the physics cases: reading what a finished run wrote into its directory
// (snapshot records "mesh.0", "sxx.0", "pres.0", ... with their index "_contents.0" and the
// grid size of "nxnz.0"; restart records "time.rs", "stress.rs", ...), building parameter
// values, and the one-line report that tools/validate collects.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena::physics {

constexpr double sec_year = 3.1558e7;
constexpr double sec_kyr = 1000.0 * sec_year;
constexpr double kbar = 1.0e8;  // Pa per kbar, the stress unit of the snapshots

// True when TOLVENA_VALIDATE is set to a value other than "0": the cases then run their
// larger grids and longer times.
bool validate_mode();

// Prints "VALIDATE case | measured | expected | error | tolerance" on standard output and
// records the same numbers as test properties.
void report(const std::string& name, double measured, double expected, double error, double tolerance);

// Prints the same line with its four fields already written out, for the cases whose numbers
// read best in a format of their own (fixed decimals, an expected range); records nothing.
void report_line(const std::string& name, const std::string& measured, const std::string& expected,
                 const std::string& error, const std::string& tolerance);

// The measured and closed-form values of a case along one coordinate, and their labels. With
// TOLVENA_CURVES naming a folder, curve() writes it there as FILE.csv (comment lines "# title",
// "# x", "# y", "# labels", then rows x,measured,expected[,expected2]) for tools/validate to
// draw; without it, it does nothing. A second expected column (expected2) may be left empty.
struct Curve {
    Curve(std::string t, std::string xl, std::string yl)
        : title(std::move(t)), xlabel(std::move(xl)), ylabel(std::move(yl)) {}
    std::string title, xlabel, ylabel;
    std::string measured_label = "measured", expected_label = "closed form", expected2_label;
    std::vector<double> x, measured, expected, expected2;
};
void curve(const std::string& file, const Curve& c);

// v with a fixed number of decimals ("%.*f"), and with a number of significant digits ("%.*g").
std::string fixed(double v, int decimals);
std::string digits(double v, int significant);

// A real written with all the digits the parameter reader can use.
std::string num(double v);

// One boundary-segment line of statement 13: side, first and last node, code, c1..c9.
std::string segment(int side, int n1, int n2, int code, double c1, double c2 = 0.0, double c3 = 0.0, double c4 = 0.0,
                    double c5 = 0.0, double c6 = 0.0, double c7 = 0.0, double c8 = 0.0, double c9 = 0.0);

// One phase line of statement 30: rheology code, viscosity, density and Lame moduli; no thermal
// expansion or compressibility, no melting in reach, the strength of the example.
std::string phase_line(int code, double visc, double rho, double lame_l, double lame_m);

// The same for a phase whose viscosity follows its creep law: exponent n, pre-factor A
// (MPa^-n/s) and activation energy E (J/mol).
std::string creep_phase_line(int code, double n, double a, double e, double rho, double lame_l, double lame_m);

// Statements a physics case pins to fixed values, so that it does not follow later edits of the
// default parameter file: no markers, tracers or surface tracking, no bottom support, thermal
// stresses, shear heating, side files, inhomogeneity softening, injection or sedimentation; the
// viscosity limits, the step and mass control and the output switches of the default.
testing::Overrides pinned_statements();

// Phase line of an elastic phase with the given density, conductivity and heat capacity; the
// melting range lies far above every temperature used, so no latent heat enters.
std::string heat_phase(double rho, double cond, double cp);

// The statements of a heat-only column run: nex x nez elements over width x height (m), the
// given phase line as the only phase, a cold grid (geotherm 0 everywhere unless other statements
// say otherwise), roller bottom, no remeshing or markers, a fixed step dt (s), quiet, run for
// time_kyr with a snapshot every dt_out_kyr and a save every dt_save_kyr (0 = none). The other
// statements are pinned, so that the model does not follow later edits of the example.
testing::Overrides heat_column(int nex, int nez, double width, double height, double dt, double time_kyr,
                               double dt_out_kyr, double dt_save_kyr, const std::string& phase);

// A box of nex x nez elements, width x depth metres, cold and held at its initial temperature,
// no remeshing and no surface processes, a fixed step of dt seconds (imass_scale 1, dt_mult 1),
// quiet, snapshots every dt_out_kyr up to time_kyr, no saves. The caller adds the phases
// (statements 29, 30, 34, 35, 43) and the boundary conditions (11 to 14).
testing::Overrides box(int nex, int nez, double width, double depth, double g, double dt, double time_kyr,
                       double dt_out_kyr);

// One phase of rheology code `code` filling the whole box.
void one_phase(testing::Overrides& o, int nez, int code, double visc, double rho, double lame_l, double lame_m,
               double vmin, double vmax);

// Writes "tolvena.inp" from the overrides into the scratch directory and runs the program;
// success is the normal end (stop code 999).
::testing::AssertionResult run_model(const testing::Scratch& s, const testing::Overrides& o);

// The files of a finished run in directory `dir`.
struct RunDir {
    std::string dir;
    int nex = 0, nez = 0;  // element counts, from "nxnz.0"

    explicit RunDir(std::string d);
    int nxn() const { return nex + 1; }
    int nzn() const { return nez + 1; }
    long long nodes() const { return static_cast<long long>(nxn()) * nzn(); }
    long long elements() const { return static_cast<long long>(nex) * nez; }

    // Snapshot number of the latest snapshot, from "_contents.0" (0 when there is none).
    long long snapshots() const;
    // Model time of snapshot rec, s ("time.0").
    double time(long long rec) const;
    // Element field of snapshot rec ("sxx.0", "pres.0", ...): (nez x nex) values, row fastest.
    std::vector<float> element(const std::string& file, long long rec) const;
    // Two-component node field of snapshot rec ("mesh.0", "Nv.0", "Nf.0"): x part, then z part.
    std::vector<float> node(const std::string& file, long long rec) const;

    // Index of element (j, i) in an element field, and of node (j, i) in the x part of a node field.
    std::size_t el(int j, int i) const { return static_cast<std::size_t>((i - 1) * nez + (j - 1)); }
    std::size_t nd(int j, int i) const { return static_cast<std::size_t>((i - 1) * nzn() + (j - 1)); }

    // Record number of the latest save, from "_contents.rs" (0 when there is none).
    long long saves() const;
    // Time and step of save rec ("time.rs"), s.
    std::pair<double, double> saved_time(long long rec) const;
    // Restart record rec of a file of `count` four-byte reals ("stress.rs", "cord.rs", ...).
    std::vector<float> saved(const std::string& file, long long rec, long long count) const;
};

// Mean over its four triangles of component c (1 sxx, 2 szz, 3 sxz, 4 syy) of element (j, i)
// in a "stress.rs" record, Pa.
double saved_stress(const RunDir& r, const std::vector<float>& rec, int c, int j, int i);

}  // namespace tolvena::physics
