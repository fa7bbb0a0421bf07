// The remeshing driver and the new grid: a fresh zoned grid over the deformed body, the
// element and node fields carried over by the linear transfer, then the derived geometry,
// masses and time step.
// reads: cord, remesh_mode, x0, z0, box_width, box_depth, the zone tables, surf_on, itemp_fixed,
//        ny_inject, iinj1, iinj2
// writes: cord, tri_stress, strain, aps, visc, phasez, rmarker, source, vel, temp, temp0, surf_ie(1),
//         surf_je(1), area, masses, dt (and what init_temp writes when the temperature is held)
// reads: dt_relax, dt_stable, nelem_zone_x, nelem_zone_z, nsurf, nzone_x, nzone_z, size_zone_x,
//        size_zone_z
// writes: remesh_phases, rm_new, rm_nx, rm_nz, rm_old
#include "remesh/remesh.hpp"

#include <algorithm>
#include <vector>

#include "driver/state.hpp"
#include "input/codes.hpp"
#include "mechanics/masses.hpp"
#include "remesh/transfer.hpp"
#include "setup/areas.hpp"
#include "setup/cord.hpp"
#include "setup/temp.hpp"
#include "surface/surf.hpp"

namespace tolvena {

namespace {

// The old node coordinates, kept for the whole remeshing.
NodeArr2<double> cordo;

// Height of old row r at xn: the end heights outside the row, linear inside its first segment
// that holds xn; keep when no segment holds it (a row folded back).
void row_height(const NodeArr2<double>& old, int r, double xn, double& z) {
    const int nx = mesh.nx;
    if (xn <= old(r, 1, 1)) {
        z = old(r, 1, 2);
    } else if (xn >= old(r, nx, 1)) {
        z = old(r, nx, 2);
    } else {
        for (int s = 1; s <= nx - 1; ++s) {
            if (old(r, s, 1) <= xn && xn <= old(r, s + 1, 1)) {
                z = old(r, s, 2) +
                    (xn - old(r, s, 1)) * (old(r, s + 1, 2) - old(r, s, 2)) / (old(r, s + 1, 1) - old(r, s, 1));
                return;
            }
        }
    }
}

// Carries one field through the work vector: gather (j, i) for the pass's grid, transfer, scatter.
template <typename Get, typename Put>
void transfer_field(std::vector<double>& work, Get get, Put put) {
    const int nrow = remesh.rm_nz;
    const int ncol = remesh.rm_nx;
    for (int i = 1; i <= ncol; ++i)
        for (int j = 1; j <= nrow; ++j) work[static_cast<std::size_t>(j - 1 + (i - 1) * nrow)] = get(j, i);
    rem_interpolate(work.data());
    for (int i = 1; i <= ncol; ++i)
        for (int j = 1; j <= nrow; ++j) put(j, i, work[static_cast<std::size_t>(j - 1 + (i - 1) * nrow)]);
}

}  // namespace

void rem_cord(const NodeArr2<double>& old) {
    auto& cord = geom_arrays.cord;
    const int nx = mesh.nx;
    const int nz = mesh.nz;
    std::vector<double> line(static_cast<std::size_t>(std::max(nx, nz)));

    // x of every row between its end coordinates.
    for (int j = 1; j <= nz; ++j) {
        double xa = mesh.x0;
        double xb = mesh.x0 + mesh.box_width;
        if (mesh.remesh_mode == remesh_mode::follow_sides) {
            xa = old(j, 1, 1);
            xb = old(j, nx, 1);
        }
        mesh1(xa, xb, line.data(), mesh.nzone_x, mesh.nelem_zone_x.ptr(), mesh.size_zone_x.ptr());
        for (int i = 1; i <= nx; ++i) cord(j, i, 1) = line[static_cast<std::size_t>(i - 1)];
    }

    // z of every column between the old top and bottom rows at its new x.
    for (int i = 1; i <= nx; ++i) {
        row_height(old, 1, cord(1, i, 1), cord(1, i, 2));
        row_height(old, nz, cord(nz, i, 1), cord(nz, i, 2));
        if (mesh.remesh_mode == remesh_mode::flat_bottom) cord(nz, i, 2) = mesh.z0 + mesh.box_depth;
        mesh1(cord(1, i, 2), cord(nz, i, 2), line.data(), mesh.nzone_z, mesh.nelem_zone_z.ptr(),
              mesh.size_zone_z.ptr());
        for (int j = 1; j <= nz; ++j) cord(j, i, 2) = line[static_cast<std::size_t>(j - 1)];
    }
}

void re_mesh() {
    auto& cord = geom_arrays.cord;
    auto& rm = remesh;
    const int nx = mesh.nx;
    const int nz = mesh.nz;

    // 1. The new grid.
    cordo = cord;
    rem_cord(cordo);

    // 2-3. Element pass: old and new element centres, triangles and weights.
    rm.rm_nz = nz - 1;
    rm.rm_nx = nx - 1;
    for (int i = 1; i <= nx - 1; ++i) {
        for (int j = 1; j <= nz - 1; ++j) {
            for (int k = 1; k <= 2; ++k) {
                rm.rm_old(j, i, k) =
                    0.25 * (cordo(j, i, k) + cordo(j + 1, i, k) + cordo(j, i + 1, k) + cordo(j + 1, i + 1, k));
                rm.rm_new(j, i, k) =
                    0.25 * (cord(j, i, k) + cord(j + 1, i, k) + cord(j, i + 1, k) + cord(j + 1, i + 1, k));
            }
        }
    }
    rem_trpars();
    rem_barcord();

    // 4. Surface points on the new grid; the first, on the left edge, takes the second's element.
    if (tracers.surf_on > 0) {
        remesh_surf();
        if (tracers.nsurf >= 2) {
            surface_tracer.surf_ie(1) = surface_tracer.surf_ie(2);
            surface_tracer.surf_je(1) = surface_tracer.surf_je(2);
        }
    }

    // 5. Element fields.
    {
        std::vector<double> work(static_cast<std::size_t>(rm.rm_nz) * rm.rm_nx);
        auto& tri_stress = all_arrays.tri_stress;
        auto& strain = all_arrays.strain;
        auto& aps = rheol_arrays.aps;
        auto& visc = rheol_arrays.visc;
        auto& phasez = geom_arrays.phasez;
        auto& rmarker = geom_arrays.rmarker;
        auto& source = temp_arrays.source;
        for (int c = 1; c <= 4; ++c)
            for (int k = 1; k <= 4; ++k)
                transfer_field(
                    work, [&](int j, int i) { return tri_stress(c, k, j, i); },
                    [&](int j, int i, double v) { tri_stress(c, k, j, i) = v; });
        for (int c = 1; c <= 3; ++c)
            transfer_field(
                work, [&](int j, int i) { return strain(c, j, i); },
                [&](int j, int i, double v) { strain(c, j, i) = v; });
        // Plastic strain is never negative; a value that is not a number becomes 0 too.
        transfer_field(
            work, [&](int j, int i) { return aps(j, i); },
            [&](int j, int i, double v) { aps(j, i) = v > 0.0 ? v : 0.0; });
        transfer_field(
            work, [&](int j, int i) { return visc(j, i); }, [&](int j, int i, double v) { visc(j, i) = v; });
        mesh.remesh_phases = 1;
        transfer_field(
            work, [&](int j, int i) { return phasez(j, i); }, [&](int j, int i, double v) { phasez(j, i) = v; });
        mesh.remesh_phases = 0;
        transfer_field(
            work, [&](int j, int i) { return rmarker(j, i); }, [&](int j, int i, double v) { rmarker(j, i) = v; });
        transfer_field(
            work, [&](int j, int i) { return source(j, i); }, [&](int j, int i, double v) { source(j, i) = v; });
    }

    // 6-7. Node pass: velocities and temperature. The temperature of the last heat update goes
    // through the same transfer as the temperature, so that their difference, which drives the
    // thermal stress, does not jump at a remeshing.
    {
        rm.rm_nz = nz;
        rm.rm_nx = nx;
        rm.rm_old = cordo;
        rm.rm_new = cord;
        rem_trpars();
        rem_barcord();
        std::vector<double> work(static_cast<std::size_t>(rm.rm_nz) * rm.rm_nx);
        auto& vel = all_arrays.vel;
        auto& temp = temp_arrays.temp;
        auto& temp0 = temp_arrays.temp0;
        for (int c = 1; c <= 2; ++c)
            transfer_field(
                work, [&](int j, int i) { return vel(j, i, c); }, [&](int j, int i, double v) { vel(j, i, c) = v; });
        transfer_field(
            work, [&](int j, int i) { return temp(j, i); }, [&](int j, int i, double v) { temp(j, i) = v; });
        transfer_field(
            work, [&](int j, int i) { return temp0(j, i); }, [&](int j, int i, double v) { temp0(j, i) = v; });
    }

    // 8. Triangle geometry of the new grid.
    init_areas();
    // 9. A held temperature is the initial structure on the new grid, not the carried field.
    if (mesh.itemp_fixed == 1) init_temp();
    // 10. Injection models: the dike columns start again without accumulated strain.
    if (mesh.ny_inject > 0) {
        auto& strain = all_arrays.strain;
        const int i1 = std::max(mesh.iinj1, 1);
        const int i2 = std::min(mesh.iinj2, nx - 1);
        for (int i = i1; i <= i2; ++i)
            for (int j = 1; j <= nz - 1; ++j)
                for (int c = 1; c <= 3; ++c) strain(c, j, i) = 0.0;
    }
    // 11. Masses and the time step, as at a new start.
    rmasses();
    dt_mass();
    process.dt = std::min(kolm_ctrl.dt_relax, kolm_ctrl.dt_stable);
}

}  // namespace tolvena
