// The parameter reader on whole files: every statement lands in its member with its
// conversion, and the comment lines do not change what is read.
#include "input/params.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "driver/state.hpp"
#include "support/inp.hpp"
#include "support/scratch.hpp"

namespace tolvena {
namespace {

using testing::Scratch;

// Runs read_params on whole parameter files and compares the global state records it fills with
// the values written in the file. read puts the text into the scratch directory, calls the reader
// and leaves the result in the globals. One test goes through the statements with a file of
// distinct values, another compares the records byte for byte between two reads. The remaining
// ones replace single statements, chosen by number, in the text that param_file returns.
constexpr double sec_year = 3.1558e7;

// Runs the reader in a scratch directory holding the given parameter file.
class ParamsTest : public ::testing::Test {
  protected:
    testing::ScratchCwd scratch;
    void SetUp() override { reset_state(); }
    // May be called several times in a test. Each call resets the state first, so results needed
    // later must be copied out before the next call. Standard output is captured only to keep the
    // reader's printing out of the test log.
    void read(const std::string& text) {
        reset_state();
        // Set after the reset, so that the reset cannot undo it, and before the reader runs, as
        // the stored times are checked as multiples of it.
        process.sec_year = sec_year;
        scratch.write("tolvena.inp", text);
        ::testing::internal::CaptureStdout();
        read_params();
        ::testing::internal::GetCapturedStdout();
    }
};

// A value of its own in every statement, written with the free-format rules a user may
// meet: comments before some statements only, remarks after values, a statement over two
// lines with a blank line between, repeats, a slash, D exponents, a quoted name.
const char* const distinct_file = R"(; a parameter file with a value of its own in every statement
10 6 elements
1000. -50.
20.e3 -12.e3
; 4
2
4 0.4
6 0.6
1
6 /  the zone fraction keeps its 1.0
3
1. 5.e3 -2.e3
1. 50
1. 3.
3
; 13 segments: comments only before the first line
1 1 7 10 -1.5e-10 0.1 0.2 0.3 0.4 0.5 0.6 0.7 0.8
3 1 7 10 1.5e-10 1.1 1.2 1.3 1.4 1.5 1.6 1.7 1.8
2 1 11 1 2.1 2.2 2.3 2.4 2.5 2.6 2.7 2.8 2.9
1 1.d8 2 30. 0.25
9.81
1
;17
1
1
5.
1350.
1.e-9 12.
2 60. a bottom heat flux in mW/m2
100. 2 4 1 3
1
'tempin.dat'
0.125
1 1330.
1 2 3 4 5 6 2*7
2
3 1.e21 2700. 3.1e-5 1.e-11 3.5 1.5e-2 2.5e5 3.1e10 3.2e10
   4.e7 1.e6 31. 2. 3. 2.1 1001. 651. 1201. 751. 0.11

11 1.e22 3300. 3.2e-5 2.e-11 3.6 2.5e-2 3.5e5 4.1e10 4.2e10 5.e7 2.e6 32. 3. 4. 3.1 1002. 652. 1202. 752. 0.12
1
phases.inp
2
2
1 3 1
4 6 2
3
1 2 1 2 1 0 0.1
3 5 2 4 2 3 0.2
6 9 3 5 1 4 0.3
2.e9
4
2
0. 30. 5. 4.e7
0.5 10. 1. 4.e6
3.e12
1.e18 1.e25 1 2.5
1 7.e3 -100.e3 10.e3 3.e3
1 2 4 5 1 3 4.e5 6.e3
1100. 1250. 1.e-10 2.e-10 7 3. 2 1 1.
  1 0.5 1.5 3.e-10 4.e-10
1 11 50 12.5
2.5
1.e-7 2.e-7
1. 3.e-12
1
1.e8 0.6 0.4
11
12
13
14
1.05 0.002 0.02
0.45 0.15
2
0 3
0.7 0 2
1000.
2.
33.3
1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21
1
4.
1
)";

// Zones, segments, phases and layers are indexed from 1. The counts of segments, phases, layers
// and the like are checked with ASSERT before their entries, since entries mean little once the
// count is wrong.
TEST_F(ParamsTest, EveryStatementLandsInItsMember) {
    read(distinct_file);
    // 1-3: grid size and box
    EXPECT_EQ(mesh.nx, 11);
    EXPECT_EQ(mesh.nz, 7);
    // The file gives 10 x 6 elements, while nx and nz count nodes, one more each way: 11 x 7 nodes
    // go with 60 elements.
    EXPECT_EQ(mesh.nelem, 60);
    // The reader writes this file itself, with the element counts 10 and 6 and not the node counts
    // kept in mesh.
    EXPECT_EQ(scratch.read("nxnz.0"), "10 6\n");
    EXPECT_EQ(scratch.read("platform.s"), "ieee-le\n");
    EXPECT_EQ(mesh.x0, 1000.0);
    EXPECT_EQ(mesh.z0, -50.0);
    EXPECT_EQ(mesh.box_width, 20.e3);
    EXPECT_EQ(mesh.box_depth, -12.e3);
    // 4-7: zones
    EXPECT_EQ(mesh.nzone_x, 2);
    EXPECT_EQ(mesh.nelem_zone_x(1), 4);
    EXPECT_EQ(mesh.size_zone_x(1), 0.4);
    EXPECT_EQ(mesh.nelem_zone_x(2), 6);
    EXPECT_EQ(mesh.size_zone_x(2), 0.6);
    EXPECT_EQ(mesh.nzone_z, 1);
    EXPECT_EQ(mesh.nelem_zone_z(1), 6);
    // The slash in '6 /' ends the statement before its second value, so this 1.0 has to be in
    // place before the statement is read.
    EXPECT_EQ(mesh.size_zone_z(1), 1.0);
    // 8-11: markers and force switches
    EXPECT_EQ(particles.part_per_el, 3);
    EXPECT_EQ(tracers.tr_on, 1.0);
    EXPECT_EQ(tracers.tr_x0, 5.e3);
    EXPECT_EQ(tracers.tr_z0, -2.e3);
    EXPECT_EQ(tracers.surf_on, 1.0);
    EXPECT_EQ(tracers.nsurf, 50);
    EXPECT_EQ(mesh.iforce_bc, 1.0);
    EXPECT_EQ(mesh.ilitho_sides, 3.0);
    // 12-13: boundary segments
    ASSERT_EQ(mesh.nbc_seg, 3);
    EXPECT_EQ(mesh.bc_side(1), 1);
    EXPECT_EQ(mesh.bc_n2(1), 7);
    EXPECT_EQ(mesh.bc_type(1), 10);
    EXPECT_EQ(mesh.bc_coef1(1), -1.5e-10);
    EXPECT_EQ(mesh.bc_coef9(1), 0.8);
    EXPECT_EQ(mesh.bc_side(2), 3);
    // A segment line holds four integers and then nine coefficients, so coef5 is the ninth number
    // on the line, here 1.4.
    EXPECT_EQ(mesh.bc_coef5(2), 1.4);
    EXPECT_EQ(mesh.bc_side(3), 2);
    EXPECT_EQ(mesh.bc_n1(3), 1);
    EXPECT_EQ(mesh.bc_n2(3), 11);
    EXPECT_EQ(mesh.bc_type(3), 1);
    const double c3[] = {mesh.bc_coef1(3), mesh.bc_coef2(3), mesh.bc_coef3(3), mesh.bc_coef4(3), mesh.bc_coef5(3),
                         mesh.bc_coef6(3), mesh.bc_coef7(3), mesh.bc_coef8(3), mesh.bc_coef9(3)};
    // The file holds 2.1 to 2.9, and index c belongs to coefficient c + 1, so c = 8 expects 2.9.
    // The sum is rounded, hence the comparison within a few units in the last place.
    for (int c = 0; c < 9; ++c) EXPECT_DOUBLE_EQ(c3[c], 2.1 + 0.1 * c);
    // 14-27: support, gravity, heat
    EXPECT_EQ(stress.ibot_support, 1);
    EXPECT_EQ(stress.pisos, 1.e8);
    EXPECT_EQ(stress.ph_bot, 2);
    EXPECT_EQ(stress.drho_bot, 30.0);
    EXPECT_EQ(stress.spare_stress, 0.25);
    EXPECT_EQ(stress.g, 9.81);
    EXPECT_EQ(therm.imode_therm, 1);
    EXPECT_EQ(therm.istress_therm, 1);
    EXPECT_EQ(therm.ishear_heat, 1);
    EXPECT_EQ(therm.t_top, 5.0);
    EXPECT_EQ(therm.t_bot, 1350.0);
    EXPECT_EQ(therm.rad_heat0, 1.e-9);
    EXPECT_EQ(therm.rad_depth, 12.0);
    EXPECT_EQ(therm.itemp_bc, 2);
    // Type 2 is a heat flux, so the 60 mW/m2 of the file is stored as 0.06 W/m2.
    EXPECT_DOUBLE_EQ(therm.bot_bc, 0.06);
    EXPECT_EQ(therm.temp_pert, 100.0);
    EXPECT_EQ(therm.ipert1, 2);
    EXPECT_EQ(therm.ipert2, 4);
    EXPECT_EQ(therm.jpert1, 1);
    EXPECT_EQ(therm.jpert2, 3);
    EXPECT_EQ(inout.irtemp, 1);
    EXPECT_EQ(name20_trim(inout.tempfile), "tempin.dat");
    EXPECT_EQ(mesh.itemp_fixed, 1);
    EXPECT_EQ(mesh.temp_base, 1330.0);
    // The last two values come from the repeat 2*7.
    const int spare[] = {1, 2, 3, 4, 5, 6, 7, 7};
    for (int k = 1; k <= 8; ++k) EXPECT_EQ(mesh.spare_ints(k), spare[k - 1]) << k;
    // 29-30: phases
    ASSERT_EQ(rheol.nphase, 2);
    // The 21 values of this phase run over two lines, ten on the first. coh_ph is the first one
    // taken from the second line.
    EXPECT_EQ(rheol.irheol(1), 3);
    EXPECT_EQ(rheol.visc_ref(1), 1.e21);
    EXPECT_EQ(rheol.rho0(1), 2700.0);
    EXPECT_EQ(rheol.alpha_t(1), 3.1e-5);
    EXPECT_EQ(rheol.beta_p(1), 1.e-11);
    EXPECT_EQ(rheol.creep_n(1), 3.5);
    EXPECT_EQ(rheol.creep_a(1), 1.5e-2);
    EXPECT_EQ(rheol.creep_e(1), 2.5e5);
    EXPECT_EQ(rheol.lame_l(1), 3.1e10);
    EXPECT_EQ(rheol.lame_m(1), 3.2e10);
    EXPECT_EQ(rheol.coh_ph(1), 4.e7);
    EXPECT_EQ(rheol.coh_rnd(1), 1.e6);
    EXPECT_EQ(rheol.phi_ph(1), 31.0);
    EXPECT_EQ(rheol.phi_rnd(1), 2.0);
    EXPECT_EQ(rheol.psi_ph(1), 3.0);
    EXPECT_EQ(rheol.conductivity(1), 2.1);
    EXPECT_EQ(rheol.heat_cap(1), 1001.0);
    EXPECT_EQ(rheol.melt_ts(1), 651.0);
    EXPECT_EQ(rheol.melt_tl(1), 1201.0);
    EXPECT_EQ(rheol.melt_tk(1), 751.0);
    EXPECT_EQ(rheol.melt_fk(1), 0.11);
    // A blank line stands before this phase in the file and has to be passed over.
    EXPECT_EQ(rheol.irheol(2), 11);
    EXPECT_EQ(rheol.visc_ref(2), 1.e22);
    EXPECT_EQ(rheol.melt_fk(2), 0.12);
    // 31-37: phase layout
    EXPECT_EQ(inout.irphase, 1);
    EXPECT_EQ(name20_trim(inout.phasefile), "phases.inp");
    EXPECT_EQ(rheol.main_phase, 2);
    ASSERT_EQ(rheol.nlayer, 2);
    EXPECT_EQ(rheol.layer_top(2), 4);
    EXPECT_EQ(rheol.layer_bot(2), 6);
    EXPECT_EQ(rheol.layer_phase(2), 2);
    ASSERT_EQ(rheol.ninhom, 3);
    // The second line, '3 5 2 4 2 3 0.2', gives both i limits, both j limits, then phase and
    // geometry.
    EXPECT_EQ(rheol.inhom_i1(2), 3);
    EXPECT_EQ(rheol.inhom_i2(2), 5);
    EXPECT_EQ(rheol.inhom_j1(2), 2);
    EXPECT_EQ(rheol.inhom_j2(2), 4);
    EXPECT_EQ(rheol.inhom_phase(2), 2);
    EXPECT_EQ(rheol.inhom_geom(3), 4);
    EXPECT_EQ(rheol.inhom_aps, 0.3);  // the last inhomogeneity line's value
    // 38-42: plasticity
    EXPECT_EQ(rheol.tens_max, 2.e9);
    EXPECT_EQ(rheol.spare_soft, 4);
    ASSERT_EQ(rheol.nsegments, 2);
    // The line '0.5 10. 1. 4.e6' is spread over four arrays, in the order aps, phi, psi, coh.
    EXPECT_EQ(rheol.sf_aps(2), 0.5);
    EXPECT_EQ(rheol.sf_phi(2), 10.0);
    EXPECT_EQ(rheol.sf_psi(2), 1.0);
    EXPECT_EQ(rheol.sf_coh(2), 4.e6);
    EXPECT_EQ(rheol.sf_psi(1), 5.0);
    EXPECT_EQ(rheol.t_heal, 3.e12);
    // 43-46: viscosity, geotherm, injection
    EXPECT_EQ(mesh.vmin, 1.e18);
    EXPECT_EQ(mesh.vmax, 1.e25);
    EXPECT_EQ(mesh.ivisc_prof, 1);
    EXPECT_EQ(mesh.visc_grad, 2.5);
    EXPECT_EQ(mesh.igeotherm, 1);
    EXPECT_EQ(mesh.geo_x0, 7.e3);
    EXPECT_EQ(mesh.geo_base, -100.e3);
    EXPECT_EQ(mesh.geo_amp, 10.e3);
    EXPECT_EQ(mesh.geo_width, 3.e3);
    EXPECT_EQ(mesh.ny_inject, 1);
    EXPECT_EQ(mesh.inj_shape, 2);
    EXPECT_EQ(mesh.iinj1, 4);
    EXPECT_EQ(mesh.iinj2, 5);
    EXPECT_EQ(mesh.jinj1, 1);
    EXPECT_EQ(mesh.jinj2, 3);
    EXPECT_EQ(mesh.xlatheat, 4.e5);
    EXPECT_EQ(mesh.Tcinj, 6.e3);
    EXPECT_EQ(mesh.Tsol, 1100.0);
    EXPECT_EQ(mesh.Tliq, 1250.0);
    EXPECT_EQ(mesh.rate_inject_brittle, 1.e-10);
    EXPECT_EQ(mesh.rate_inject_ductile, 2.e-10);
    EXPECT_EQ(mesh.inj_nsteps, 7);
    EXPECT_EQ(mesh.inj_wait, 3.0);
    EXPECT_EQ(mesh.inj_cnt, 2);
    // On the file line that starts with 1100. the last two values go to rheol and those before
    // them to mesh.
    EXPECT_EQ(rheol.inj_phase_mode, 1);
    EXPECT_EQ(rheol.imove_inject, 1.0);
    EXPECT_EQ(rheol.ipulse, 1);
    EXPECT_EQ(rheol.pulse_start, 0.5);
    EXPECT_EQ(rheol.pulse_length, 1.5);
    EXPECT_EQ(rheol.pulse_rate, 3.e-10);
    EXPECT_EQ(rheol.pulse_rate2, 4.e-10);
    // No value in the file gives this one directly: it is derived from the injection mode. The
    // example model in the next test gets 2.0.
    EXPECT_EQ(mesh.inject_sides, 1.0);  // one-sided injection for ny_inject = 1
    // 47-61: remeshing, surface, numerical control
    EXPECT_EQ(mesh.remesh_on, 1);
    EXPECT_EQ(mesh.remesh_mode, 11);
    EXPECT_EQ(mesh.angle_freq, 50);
    EXPECT_EQ(mesh.angle_rem, 12.5);
    EXPECT_EQ(mesh.shorten_rem, 2.5);
    EXPECT_EQ(mesh.diff_top, 1.e-7);
    EXPECT_EQ(mesh.diff_bot, 2.e-7);
    EXPECT_EQ(mesh.sed_switch, 1.0);
    EXPECT_EQ(mesh.sed_rate, 3.e-12);
    EXPECT_EQ(kolm_ctrl.imass_scale, 1);
    EXPECT_EQ(kolm_ctrl.dt_fix, 1.e8);
    EXPECT_EQ(kolm_ctrl.frac_final, 0.6);
    EXPECT_EQ(kolm_ctrl.frac_start, 0.4);
    // These four statements hold 11, 12, 13 and 14, so two of them swapped would show. The fourth
    // belongs to process and not to kolm_ctrl.
    EXPECT_EQ(kolm_ctrl.mass_freq, 11);
    EXPECT_EQ(kolm_ctrl.dtmass_freq, 12);
    EXPECT_EQ(kolm_ctrl.nvisc_upd, 13);
    EXPECT_EQ(process.navg_sr, 14);
    EXPECT_EQ(kolm_ctrl.dt_mult, 1.05);
    EXPECT_EQ(kolm_ctrl.bal_low, 0.002);
    EXPECT_EQ(kolm_ctrl.bal_high, 0.02);
    EXPECT_EQ(kolm_ctrl.frac_el, 0.45);
    EXPECT_EQ(kolm_ctrl.frac_maxw, 0.15);
    EXPECT_EQ(kolm_ctrl.nskip_bal, 2);
    EXPECT_EQ(kolm_ctrl.move_grid_on, 0);
    EXPECT_EQ(kolm_ctrl.ndim_stress, 3);
    EXPECT_EQ(kolm_ctrl.damp_coef, 0.7);
    EXPECT_EQ(kolm_ctrl.mix_srate, 0);
    EXPECT_EQ(kolm_ctrl.mix_stress, 2);
    // 62-68: times in kyr stored in seconds, output switches
    EXPECT_EQ(process.time_max, 1000.0 * 1000.0 * sec_year);
    EXPECT_EQ(inout.dt_print, 2.0 * 1000.0 * sec_year);
    EXPECT_EQ(inout.dt_out, 33.3 * 1000.0 * sec_year);  // multiplied in this order, to the last bit
    // Listed in file order, where switch k holds the value k, so a swapped or skipped switch shows
    // up with its position.
    const int io[] = {inout.io_vel,  inout.io_srII, inout.io_eII,   inout.io_aps,   inout.io_sII,  inout.io_sxx,
                      inout.io_szz,  inout.io_sxz,  inout.io_pres,  inout.io_temp,  inout.io_melt, inout.io_visc,
                      inout.io_phas, inout.io_mark, inout.io_src,   inout.io_spare, inout.io_diss, inout.io_forc,
                      inout.io_hfl,  inout.io_topo, inout.io_tracer};
    for (int k = 0; k < 21; ++k) EXPECT_EQ(io[k], k + 1) << "switch " << k + 1;
    EXPECT_EQ(inout.keep_last_out, 1);
    EXPECT_EQ(inout.dt_save, 4.0 * 1000.0 * sec_year);
    EXPECT_EQ(inout.keep_last_save, 1);
}

// The bytes of a record, so that two reads can be compared member for member at once.
template <typename T>
std::string bytes(const T& rec) {
    // Padding bytes are copied too, and a pointer member would be compared by its address, so this
    // suits only plain records that hold their data inline.
    std::string b(sizeof(T), '\0');
    std::memcpy(b.data(), static_cast<const void*>(&rec), sizeof(T));
    return b;
}

TEST_F(ParamsTest, FileWithoutCommentsReadsLikeTheCommentedExample) {
    const std::string commented = testing::param_file();
    std::string bare;
    std::size_t p = 0;
    // Takes one line per turn. When no line break is left, find returns npos, substr stops at the
    // end of the text, and p is set to the size, which ends the loop.
    while (p < commented.size()) {
        const std::size_t e = commented.find('\n', p);
        const std::string line = commented.substr(p, e - p);
        // A line is dropped only for a semicolon in its first column, the same rule the reader
        // follows. Blank lines are kept.
        if (line.empty() || line[0] != ';') bare += line + "\n";
        p = e == std::string::npos ? commented.size() : e + 1;
    }
    read(commented);
    // Copied before the second read, which overwrites the same globals.
    const std::string m = bytes(mesh), rh = bytes(rheol), io = bytes(inout), th = bytes(therm), kc = bytes(kolm_ctrl),
                      st = bytes(stress), pr = bytes(process), tr = bytes(tracers);
    read(bare);
    // Comparing inside EXPECT_TRUE makes a failure print the name of the record and not its raw
    // bytes.
    EXPECT_TRUE(m == bytes(mesh)) << "mesh differs";
    EXPECT_TRUE(rh == bytes(rheol)) << "rheol differs";
    EXPECT_TRUE(io == bytes(inout)) << "inout differs";
    EXPECT_TRUE(th == bytes(therm)) << "therm differs";
    EXPECT_TRUE(kc == bytes(kolm_ctrl)) << "kolm_ctrl differs";
    EXPECT_TRUE(st == bytes(stress)) << "stress differs";
    EXPECT_TRUE(pr == bytes(process)) << "process differs";
    EXPECT_TRUE(tr == bytes(tracers)) << "tracers differs";
    // Fixed values are checked as well, because two reads that go wrong in the same way would
    // still be equal. 40 elements across give 41 nodes.
    EXPECT_EQ(mesh.nx, 41);
    EXPECT_EQ(mesh.nzone_x, 1);  // zone count 0 gives one uniform zone
    EXPECT_EQ(mesh.nelem_zone_x(1), 40);
    EXPECT_EQ(mesh.size_zone_x(1), 1.0);
    EXPECT_EQ(mesh.nelem_zone_z(1), 16);
    EXPECT_EQ(mesh.inject_sides, 2.0);
}

TEST_F(ParamsTest, BottomValueIsConvertedOnlyForAHeatFlux) {
    // The key 22 is the statement number. Type 1 keeps the 60 as written, while type 2 in the
    // second read divides the same 60 by 1000.
    read(testing::param_file({{22, "1 60."}}));
    EXPECT_EQ(therm.bot_bc, 60.0);
    read(testing::param_file({{22, "2 60."}}));
    EXPECT_DOUBLE_EQ(therm.bot_bc, 0.06);
}

// Switches off: the name lines are read as one ignored line each, whatever they hold.
TEST_F(ParamsTest, NameLinesAreIgnoredWhenTheirSwitchIsOff) {
    // Statement 32 is only a blank here. Reading it as a name would pass over it and take the line
    // of statement 33, whereas skipping exactly one line keeps the statements in step.
    read(testing::param_file({{24, "0"}, {25, "1 2 3 'anything'"}, {31, "-1"}, {32, " "}}));
    EXPECT_EQ(inout.tempfile, Name20{});  // left as it was
    // This value and the next come from later statements, the next one from the last, and show
    // that the reading stayed in step.
    EXPECT_EQ(rheol.main_phase, 1);
    EXPECT_EQ(inout.keep_last_save, 0);
}

}  // namespace
}  // namespace tolvena
