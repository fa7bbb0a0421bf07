// Grid motion over one mechanical step: the nodes move with their velocities, the surface
// processes reshape the top and bottom rows, the tracked basement is kept under the
// topography, the triangle geometry and the stored tensors follow the moved grid, and the next
// step's strain rates are formed from the moved grid while it is at hand.
// reads: vel, dt, move_grid_on, sed_switch, diff_top, diff_bot, surf_on, nsurf, mix_srate, nloop
// writes: cord, topo0, area, dvol, tri_stress, strain, surf_z, tri_srate, rates_ahead
// writes: surf_x
#include "surface/move.hpp"

#include <cstdio>

#include "driver/state.hpp"
#include "mechanics/srate.hpp"
#include "surface/surf.hpp"
#include "surface/topo.hpp"

namespace tolvena {

namespace {

constexpr float basement_gap = 10.0f;  // m kept between the basement and the topography

// Twice the signed area of triangle (a, b, c).
inline double twice_area(double xa, double za, double xb, double zb, double xc, double zc) {
    return (xa * zb - xb * za) + (xb * zc - xc * zb) + (xc * za - xa * zc);
}

// Spin increment 0.5 (dvx/dz - dvz/dx) dt of the linear velocity field on triangle (a, b, c).
inline double spin(double xa, double za, double xb, double zb, double xc, double zc, double vxa, double vza, double vxb,
                   double vzb, double vxc, double vzc, double d, double dt) {
    const double dvxdz = ((xc - xb) * vxa + (xa - xc) * vxb + (xb - xa) * vxc) / d;
    const double dvzdx = ((zb - zc) * vza + (zc - za) * vzb + (za - zb) * vzc) / d;
    return 0.5 * (dvxdz - dvzdx) * dt;
}

// First-order co-rotation of an in-plane tensor (xx, zz, xz) by the spin increment w.
inline void rotate(double& sxx, double& szz, double& sxz, double w) {
    const double xx = sxx;
    const double zz = szz;
    const double xz = sxz;
    sxx = xx + 2.0 * xz * w;
    szz = zz - 2.0 * xz * w;
    sxz = xz + (zz - xx) * w;
}

// Keeps every tracked basement point at least on the moved and reshaped topography.
void reset_basement() {
    auto& cord = geom_arrays.cord;
    auto& surf_x = surface_tracer.surf_x;
    auto& surf_z = surface_tracer.surf_z;
    const int nx = mesh.nx;
    int s = 1;
    for (int k = 1; k <= tracers.nsurf; ++k) {
        while (s < nx - 1 && surf_x(k) > cord(1, s + 1, 1)) ++s;
        const float h =
            static_cast<float>(cord(1, s, 2) + (cord(1, s + 1, 2) - cord(1, s, 2)) /
                                                   (cord(1, s + 1, 1) - cord(1, s, 1)) * (surf_x(k) - cord(1, s, 1)));
        if (surf_z(k) > static_cast<double>(h)) {
            surf_z(k) = static_cast<double>(h - basement_gap);
            std::printf("Resetting the basement 10 meters under the old topography !!!!!!!!!!!!!!!!!!\n");
        }
    }
}

}  // namespace

void ko_move() {
    if (kolm_ctrl.move_grid_on == 0) return;

    auto& cord = geom_arrays.cord;
    auto& area = geom_arrays.area;
    auto& dvol = geom_arrays.dvol;
    auto& topo0 = geom_arrays.topo0;
    auto& tri_stress = all_arrays.tri_stress;
    auto& strain = all_arrays.strain;
    const auto& vel = all_arrays.vel;
    const double dt = process.dt;
    const bool mixed = kolm_ctrl.mix_srate == 1;
    const int nx = mesh.nx;
    const int nz = mesh.nz;

    // explicit node update with this step's velocities
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= nx; ++i) {
        for (int j = 1; j <= nz; ++j) {
            cord(j, i, 1) += vel(j, i, 1) * dt;
            cord(j, i, 2) += vel(j, i, 2) * dt;
        }
    }

    if (tracers.surf_on > 0) {
        surf_move();
        interp_surf();
        remesh_surf();
        std::printf("surface is moved and remeshed now !!!!!!!!!!!!!!!!!!!!!!\n");
    }

    // the top row as it stands before sedimentation and diffusion
    for (int i = 1; i <= mnx1; ++i) {
        topo0(i, 1) = cord(1, i, 1);
        topo0(i, 2) = cord(1, i, 2);
    }
    if (mesh.sed_switch == 1.0) sed_topo();
    if (mesh.diff_top > 0.0 || mesh.diff_bot > 0.0) diff_topo();

    if (tracers.surf_on > 0) {
        if (tracers.nsurf > 0) reset_basement();
        remesh_surf();
    }

    if (nx <= 1 || nz <= 1) return;

        // new triangle geometry, area change and co-rotation of stress and strain
#pragma omp parallel for schedule(static)
    for (int i = 1; i <= nx - 1; ++i) {
        for (int j = 1; j <= nz - 1; ++j) {
            const double x1 = cord(j, i, 1), z1 = cord(j, i, 2);
            const double x2 = cord(j + 1, i, 1), z2 = cord(j + 1, i, 2);
            const double x3 = cord(j, i + 1, 1), z3 = cord(j, i + 1, 2);
            const double x4 = cord(j + 1, i + 1, 1), z4 = cord(j + 1, i + 1, 2);
            const double vx1 = vel(j, i, 1), vz1 = vel(j, i, 2);
            const double vx2 = vel(j + 1, i, 1), vz2 = vel(j + 1, i, 2);
            const double vx3 = vel(j, i + 1, 1), vz3 = vel(j, i + 1, 2);
            const double vx4 = vel(j + 1, i + 1, 1), vz4 = vel(j + 1, i + 1, 2);

            // corners of triangles 1 (1,2,3), 2 (2,4,3), 3 (1,2,4), 4 (1,4,3)
            const double d[4] = {twice_area(x1, z1, x2, z2, x3, z3), twice_area(x2, z2, x4, z4, x3, z3),
                                 twice_area(x1, z1, x2, z2, x4, z4), twice_area(x1, z1, x4, z4, x3, z3)};
            const double w[4] = {spin(x1, z1, x2, z2, x3, z3, vx1, vz1, vx2, vz2, vx3, vz3, d[0], dt),
                                 spin(x2, z2, x4, z4, x3, z3, vx2, vz2, vx4, vz4, vx3, vz3, d[1], dt),
                                 spin(x1, z1, x2, z2, x4, z4, vx1, vz1, vx2, vz2, vx4, vz4, d[2], dt),
                                 spin(x1, z1, x4, z4, x3, z3, vx1, vz1, vx4, vz4, vx3, vz3, d[3], dt)};

            double A[4];
            for (int k = 1; k <= 4; ++k) {
                dvol(k, j, i) = d[k - 1] * area(k, j, i) - 1.0;
                A[k - 1] = 1.0 / d[k - 1];
                area(k, j, i) = A[k - 1];
                // sxx, szz, sxz of triangle k
                rotate(tri_stress(1, k, j, i), tri_stress(2, k, j, i), tri_stress(3, k, j, i), w[k - 1]);
            }
            rotate(strain(1, j, i), strain(2, j, i), strain(3, j, i), w[0]);

            // the next step's strain rates, from the moved element and its stresses
            const ElemCorners c{x1, z1, x2, z2, x3, z3, x4, z4, vx1, vz1, vx2, vz2, vx3, vz3, vx4, vz4};
            ElemRates r;
            elem_rates(c, A, mixed, r);
            store_rates_ahead(j, i, r, &tri_stress(1, 1, j, i));
        }
    }
    rates_ahead.step = process.nloop + 1;
}

}  // namespace tolvena
