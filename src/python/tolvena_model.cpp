// The Python module tolvena_model: a model started from a run directory exactly as the program
// starts it, stepped by the program's own loop body, its fields seen as numpy arrays over the
// state arrays (no copy), and the heights of its top surface set between steps, so that a
// landscape model written in Python can erode and deposit on the surface.
// The state is process-wide: one model per process. A stop of the program (a refused start, a
// diverged step, a failed write) ends the Python process with the program's message and status.
// reads: process (time, time_max, nloop, dt, sec_year), cord, vel, temp, aps, phasez
// writes: cord (z of the top row, through set_top_heights)
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/cli.hpp"
#include "driver/run.hpp"
#include "driver/state.hpp"

namespace py = pybind11;
using namespace tolvena;

namespace {

bool model_started = false;

constexpr py::ssize_t real_size = sizeof(double);

// A read-only numpy view of data with the given shape and byte strides, which keeps owner
// alive while the view lives.
py::array view(const double* data, std::vector<py::ssize_t> shape, std::vector<py::ssize_t> strides, py::handle owner) {
    py::array a(py::dtype::of<double>(), std::move(shape), std::move(strides), data, owner);
    a.attr("flags").attr("writeable") = false;
    return a;
}

// The node arrays (row j, column i, component) as [j-1, i-1, k-1]: the rows vary fastest, as
// in the state arrays.
py::array node_view2(const NodeArr2<double>& a, py::handle owner) {
    return view(a.ptr(), {mesh.nz, mesh.nx, 2}, {real_size, real_size * mnz1, real_size * mnz1 * mnx1}, owner);
}
py::array node_view(const NodeArr<double>& a, py::handle owner) {
    return view(a.ptr(), {mesh.nz, mesh.nx}, {real_size, real_size * mnz1}, owner);
}
py::array elem_view(const ElemArr<double>& a, py::handle owner) {
    return view(a.ptr(), {mesh.nz - 1, mesh.nx - 1}, {real_size, real_size * mnz}, owner);
}

double myr(double seconds) {
    return seconds / process.sec_year / 1.0e6;
}

// What Python has buffered for standard output goes out before the program writes: a stop of
// the program ends the process without Python's own flush.
void flush_python() {
    py::module_::import("sys").attr("stdout").attr("flush")();
}

// One pass of the program's loop; a Ctrl-C in Python is taken between two steps.
bool one_step() {
    if (!(process.time < process.time_max)) return false;
    run_step();
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    return true;
}

struct Model {
    explicit Model(const std::string& run_dir) {
        if (model_started)
            throw std::runtime_error(
                "a model is running in this process already: the model state is "
                "process-wide, start the next one in a new process");
        model_started = true;
        Options opt;
        opt.run_dir = run_dir;
        flush_python();
        // signals stay with Python
        start_run(opt, false);
        std::fflush(stdout);
    }

    int step(int n) {
        if (n < 0) throw py::value_error("the number of steps must not be negative, not " + std::to_string(n));
        before_steps();
        int done = 0;
        while (done < n && one_step()) ++done;
        std::fflush(stdout);
        return done;
    }

    int advance_to(double time_myr) {
        before_steps();
        int done = 0;
        while (myr(process.time) < time_myr && one_step()) ++done;
        std::fflush(stdout);
        return done;
    }

    void set_surface(const py::array_t<double, py::array::c_style | py::array::forcecast>& z) {
        if (z.ndim() != 1 || z.shape(0) != mesh.nx)
            throw py::value_error("the surface heights must be one value for each of the " + std::to_string(mesh.nx) +
                                  " top nodes");
        const std::string why = set_top_heights(z.data());
        if (!why.empty()) throw py::value_error(why + "; the surface is left as it was");
    }

    // A closed run writes no more: its "area.dat" is closed.
    void before_steps() const {
        if (closed) throw std::runtime_error("the model is closed: it makes no more steps");
        flush_python();
    }

    void close() {
        if (closed) return;
        close_run();
        closed = true;
    }

    bool closed = false;
};

}  // namespace

PYBIND11_MODULE(tolvena_model, m) {
    m.doc() = "A tolvena model stepped from Python (one model per process)";
    py::class_<Model>(m, "Model")
        .def(py::init<const std::string&>(), py::arg("run_dir"),
             "Starts the model in run_dir (which becomes the working directory) as the program does")
        .def("step", &Model::step, py::arg("n") = 1,
             "Advances by n steps, or fewer at time_max; returns the steps made")
        .def("advance_to", &Model::advance_to, py::arg("time_myr"),
             "Advances until the model time reaches time_myr (Myr) or time_max; returns the steps made")
        .def("set_surface", &Model::set_surface, py::arg("z"),
             "Sets the heights (m) of the top row of nodes, one for each column")
        .def("close", &Model::close, "Closes the run's files, as the end of the program does")
        .def_property_readonly("time_myr", [](const Model&) { return myr(process.time); })
        .def_property_readonly("time_max_myr", [](const Model&) { return myr(process.time_max); })
        .def_property_readonly("dt", [](const Model&) { return process.dt; })
        .def_property_readonly("nloop", [](const Model&) { return process.nloop; })
        .def_property_readonly("nx", [](const Model&) { return mesh.nx; })
        .def_property_readonly("nz", [](const Model&) { return mesh.nz; })
        .def_property_readonly("cord", [](py::object self) { return node_view2(geom_arrays.cord, self); })
        .def_property_readonly("vel", [](py::object self) { return node_view2(all_arrays.vel, self); })
        .def_property_readonly("temp", [](py::object self) { return node_view(temp_arrays.temp, self); })
        .def_property_readonly("aps", [](py::object self) { return elem_view(rheol_arrays.aps, self); })
        .def_property_readonly("phase", [](py::object self) { return elem_view(geom_arrays.phasez, self); })
        .def_property_readonly("surface", [](py::object self) {
            const auto& cord = geom_arrays.cord;
            return view(&cord(1, 1, 2), {mesh.nx}, {real_size * mnz1}, self);
        });
}
