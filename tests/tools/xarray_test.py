"""Run.to_xarray and tolvena-netcdf: on a real short run (particles, tracer, surface points, heat
flow, topography, force records and a diagnostics line switched on) every variable of the
Dataset and of the netCDF file, reopened with netCDF4 and with xarray, equals the records as
the reader decodes them and as the files hold them; on a hand-written run the element and node
dimensions keep their orientation, a new start's series goes to a file of its own, a torn
record is noted; input that does not fit and a failed write end with one line and status 1,
leaving no file behind."""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("TOLVENA_BIN_DIR", os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tools", "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic  # noqa: E402
import tolvena  # noqa: E402

try:
    import netCDF4
    import xarray
except ImportError:  # tools/setup installs python3-xarray and python3-netcdf4
    xarray = None

# The small rift example (examples/rift-small where the tree has it, else examples/rift), with,
# by statement number, these data lines
EXAMPLE = "rift-small" if os.path.isdir(os.path.join(ROOT, "examples", "rift-small")) else "rift"
OVERRIDES = {
    8: "1",                    # particles, one per element width
    9: "1. 61.e3 -5.e3",       # the tracer
    10: "1. 30",               # surface tracking with 30 points
    21: "1.e-9 10.",           # radiogenic heat, which diss.0 divides the shear heating by
    62: "150.",                # 150 kyr: more than 1000 steps, one area.dat line
    63: "25.",                 # progress lines, each with a force record
    64: "50.",                 # a snapshot every 50 kyr
    65: "1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 0 1 1 1 1 1",  # every output
    67: "75.",
}


def tool(*args, **kw):
    return subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "tolvena-netcdf"), *args],
                          capture_output=True, text=True, timeout=300, **kw)


def expected(run, rec):
    """Every variable of a snapshot as the reader gives it: name -> values."""
    out = {}
    for name in run.fields:
        if name in tolvena.ELEMENT or name in tolvena.SURFACE:
            out[name] = run.field(name, rec)
        elif name in ("Nv", "Nf"):
            v = run.field(name, rec)
            out[name + "_x"], out[name + "_z"] = v[0], v[1]
    for name in run.derived_fields:
        out[name] = run.field(name, rec)
    for name, prefix in (("particles", "particle"), ("tracer", "tracer"), ("surf", "surf")):
        x, z = run.points(name, rec)
        out[prefix + "_x"], out[prefix + "_z"] = (x[0], z[0]) if name == "tracer" else (x, z)
    x, z = run.node_coords(rec)
    out.update(xn=x, zn=z, xc=tolvena.centres(x), zc=tolvena.centres(z), x_top=x[0])
    return out


@unittest.skipIf(xarray is None, "xarray or netCDF4 (python3-xarray, python3-netcdf4) is not installed")
class RealRunTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tolvena-xarray-")
        cls.rundir = os.path.join(cls.tmp, "run")
        os.makedirs(cls.rundir)
        with open(os.path.join(cls.rundir, "tolvena.inp"), "w") as f:
            f.write(synthetic.example_parameters(EXAMPLE, OVERRIDES))
        p = subprocess.run([os.path.join(BIN, "tolvena")], cwd=cls.rundir, capture_output=True, text=True, timeout=600)
        if p.returncode != 999 % 256:
            raise AssertionError(f"the run ended with {p.returncode}: {p.stdout[-500:]} {p.stderr[-500:]}")
        cls.tv = tolvena.Run(cls.rundir)
        cls.ds = cls.tv.to_xarray()

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def check_values(self, ds, where):
        run = self.tv
        self.assertEqual(list(ds["record"].values), [s.rec for s in run.snapshots])
        np.testing.assert_array_equal(ds["time"].values, [s.time_myr for s in run.snapshots])
        names = set()
        for k, s in enumerate(run.snapshots):
            for name, want in expected(run, s.rec).items():
                with self.subTest(where=where, name=name, rec=s.rec):
                    got = ds[name].isel(time=k).values
                    self.assertEqual(got.shape, np.shape(want))
                    np.testing.assert_array_equal(got, want)
                names.add(name)
        a, f = run.area(), run.forces()
        np.testing.assert_array_equal(ds["step"].values, a["nloop"])
        for c in ("area_change", "max_de_trace", "max_dvol"):
            np.testing.assert_array_equal(ds[c].values, a[c])
        np.testing.assert_array_equal(ds["force_time"].values, f["time_myr"])
        np.testing.assert_array_equal(ds["force_left"].values, f["left"])
        np.testing.assert_array_equal(ds["force_right"].values, f["right"])
        # nothing the run wrote is left out, and nothing is there that the test did not compare
        diagnostics = {"area_change", "max_de_trace", "max_dvol", "force_left", "force_right"}
        self.assertEqual(set(ds.data_vars) - diagnostics, names - {"xn", "zn", "xc", "zc", "x_top"})

    def test_dataset_holds_the_records(self):
        ds, run = self.ds, self.tv
        self.assertEqual(len(run.snapshots), 3)  # at 0, 50 and 100 kyr
        self.assertGreaterEqual(len(run.area()), 1)
        self.assertGreaterEqual(len(run.forces()), 5)
        self.assertEqual(dict(ds["temp"].sizes), {"time": 3, "z": run.nz - 1, "x": run.nx - 1})
        self.assertEqual(dict(ds["Nv_x"].sizes), {"time": 3, "z_node": run.nz, "x_node": run.nx})
        self.assertEqual(dict(ds["hfl"].sizes), {"time": 3, "x_node": run.nx})
        self.check_values(ds, "dataset")
        # one position per row and column: that of the first snapshot, the grid as first built
        x, z = run.node_coords(1)
        for dim, want in (("x", tolvena.centres(x).mean(axis=0)), ("z", tolvena.centres(z).mean(axis=1)),
                          ("x_node", x.mean(axis=0)), ("z_node", z.mean(axis=1))):
            np.testing.assert_array_equal(ds[dim].values, want, err_msg=dim)
            self.assertTrue((np.diff(want) > 0).all() if dim[0] == "x" else (np.diff(want) < 0).all(), dim)
        # the records as the files hold them: temp.0 record 3, column-major 4-byte reals
        ne = (run.nx - 1) * (run.nz - 1)
        raw = np.fromfile(run.file("temp.0"), dtype="<f4", count=ne, offset=2 * 4 * ne)
        np.testing.assert_array_equal(ds["temp"].isel(time=2).values, raw.reshape(run.nx - 1, run.nz - 1).T)
        self.assertEqual(ds["temp"].dtype, np.float32)

    def test_every_variable_has_cf_units_and_a_long_name(self):
        ds = self.ds
        self.assertEqual(ds.attrs["Conventions"], "CF-1.8")
        for name in list(ds.data_vars) + [c for c in ds.coords if c != "record"]:
            with self.subTest(name):
                self.assertTrue(ds[name].attrs.get("long_name"))
                self.assertIn("units", ds[name].attrs)
                self.assertNotIn("log10", ds[name].attrs["units"])
        cases = [("temp", "degC"), ("visc", "1"), ("srII", "1"), ("aps", "1"), ("sII", "kbar"), ("Nv_x", "cm/yr"),
                 ("hfl", "mW/m2"), ("pressure", "MPa"), ("elevation", "km"), ("time", "Myr"), ("zc", "km")]
        for name, unit in cases:
            self.assertEqual(ds[name].attrs["units"], unit, name)
        self.assertEqual(ds["visc"].attrs["long_name"], "viscosity, log10 of Pa s")
        self.assertEqual(ds["zn"].attrs["positive"], "up")

    def test_netcdf_file_reopens_with_the_same_values(self):
        out = os.path.join(self.tmp, "rift.nc")
        p = tool(self.rundir, "-o", out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("rift.nc: 3 snapshots from 0.000 to 0.100 Myr", p.stdout)
        with xarray.open_dataset(out) as ds:
            self.check_values(ds, "xarray")
            self.assertEqual(ds.attrs["Conventions"], "CF-1.8")
            self.assertEqual(ds["temp"].attrs["units"], "degC")
        with netCDF4.Dataset(out) as nc:
            self.assertEqual(nc.data_model, "NETCDF4")
            self.assertEqual(nc.Conventions, "CF-1.8")
            t = nc["temp"]
            self.assertEqual((t.dimensions, t.dtype, t.units), (("time", "z", "x"), np.float32, "degC"))
            self.assertEqual(set(t.coordinates.split()), {"xc", "zc", "record"})
            self.assertEqual(set(nc["Nv_z"].coordinates.split()), {"xn", "zn", "record"})
            self.assertEqual(nc["time"].units, "Myr")
            self.assertNotIn("_FillValue", nc["xc"].ncattrs())
            # a viewer draws the section upright by the rows' first positions, z positive up
            self.assertEqual((nc["z"].axis, nc["z"].positive, nc["z"].units), ("Z", "up", "km"))
            self.assertGreater(nc["z"][0], nc["z"][-1])
            for k, s in enumerate(self.tv.snapshots):
                np.testing.assert_array_equal(nc["temp"][k], self.tv.field("temp", s.rec))
                np.testing.assert_array_equal(nc["zn"][k], self.tv.node_coords(s.rec)[1])
        # the default place, beside the run's files but not among them
        p = tool(self.rundir)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertTrue(os.path.isfile(os.path.join(self.rundir, "netcdf", "run.nc")))


@unittest.skipIf(xarray is None, "xarray or netCDF4 (python3-xarray, python3-netcdf4) is not installed")
class HandWrittenRunTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvena-xarray-")
        self.runpath = os.path.join(self.dir, "run")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_orientation_of_element_and_node_dimensions(self):
        synthetic.write_run(self.runpath)
        ds = tolvena.Run(self.runpath).to_xarray()
        # element (row j, column i), 1-based, holds 100 j + i (+ 1000 in snapshot 2)
        self.assertEqual(float(ds["temp"].isel(time=1, z=1, x=2)), 1203.0)
        self.assertEqual(float(ds["xc"].isel(time=1, z=1, x=2)), 5.0)
        self.assertEqual(float(ds["zc"].isel(time=1, z=1, x=2)), -2.0)  # moved down by 0.5 km
        self.assertEqual(float(ds["zn"].isel(time=0, z_node=3, x_node=0)), -3.0)
        self.assertEqual(float(ds["temp"].sel(time=1.4, method="nearest").isel(z=0, x=0)), 1101.0)
        # rows and columns by their first positions: row 2 started at z = -1.5 km, column 3 at x = 5 km
        self.assertEqual(float(ds["temp"].isel(time=1).sel(z=-1.5, x=5.0)), 1203.0)
        np.testing.assert_array_equal(ds["elevation"].isel(time=1), -0.5)
        self.assertEqual((ds.sizes["z"], ds.sizes["x"], ds.sizes["z_node"], ds.sizes["x_node"]), (3, 4, 4, 5))

    def test_each_series_goes_to_a_file_of_its_own(self):
        # a new start beside an earlier run's two snapshots continues their numbering from 0
        synthetic.write_run(self.runpath, times=[0.0, 1.5, 0.0, 0.5, 1.0])
        run = tolvena.Run(self.runpath)
        self.assertEqual(list(run.to_xarray()["record"].values), [3, 4, 5])
        self.assertEqual(list(run.to_xarray(series=0)["record"].values), [1, 2])
        self.assertEqual(list(run.to_xarray(records=[2, 4])["record"].values), [2, 4])
        self.assertIn("2 of 2", run.to_xarray().attrs["series"])
        p = tool(self.runpath)
        self.assertEqual(p.returncode, 0, p.stderr)
        out = os.path.join(self.runpath, "netcdf")
        self.assertEqual(sorted(os.listdir(out)), ["run-1.nc", "run.nc"])
        with xarray.open_dataset(os.path.join(out, "run.nc")) as ds:
            np.testing.assert_allclose(ds["time"].values, [0.0, 0.5, 1.0], atol=1e-6)
        with xarray.open_dataset(os.path.join(out, "run-1.nc")) as ds:
            self.assertEqual(list(ds["record"].values), [1, 2])
            np.testing.assert_array_equal(ds["temp"].isel(time=1), synthetic.element_values(2))
        with self.assertRaises(tolvena.FormatError) as e:
            run.to_xarray(series=2)
        self.assertIn("series 2 asked, the run has 2", str(e.exception))

    def test_torn_record_is_noted(self):
        synthetic.write_run(self.runpath)
        synthetic.cut_snapshot(self.runpath, "temp", 4)
        p = tool(self.runpath)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("note: ", p.stderr)
        self.assertIn("temp.0: 4 bytes of a torn record after record 2", p.stderr)
        with xarray.open_dataset(os.path.join(self.runpath, "netcdf", "run.nc")) as ds:
            self.assertEqual(ds.sizes["time"], 2)
            self.assertIn("torn record", ds.attrs["notes"])

    def test_mistakes_and_failed_writes_end_with_one_line(self):
        def file_size_limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (4096, 4096))

        synthetic.write_run(self.runpath)
        empty = os.path.join(self.dir, "empty")
        synthetic.write_run(empty)
        os.remove(os.path.join(empty, "_contents.0"))
        cases = [
            # (what, arguments, extra, words the message must hold)
            ("no run there", [os.path.join(self.dir, "none")], {}, ["none: not a directory"]),
            ("no snapshot yet", [empty], {}, ["_contents.0: no snapshot in this run"]),
            ("no such output folder", [self.runpath, "-o", os.path.join(self.dir, "no", "r.nc")], {},
             ["no: no such folder for the output"]),
            ("file-size limit", [self.runpath, "-o", os.path.join(self.dir, "big.nc")],
             {"preexec_fn": file_size_limit}, ["big.nc: File too large"]),
            ("a file short of the records the index lists", [self.runpath, "-o", os.path.join(self.dir, "x.nc")],
             {"spoil": "aps.0"}, ["aps.0", "bytes is not a whole number of records"]),
        ]
        for what, args, extra, words in cases:
            with self.subTest(what):
                if "spoil" in extra:
                    path = os.path.join(self.runpath, extra.pop("spoil"))
                    os.truncate(path, os.path.getsize(path) - 4)
                p = tool(*args, **extra)
                self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
                self.assertEqual(len(p.stderr.strip().splitlines()), 1, p.stderr)
                for w in words:
                    self.assertIn(w, p.stderr)
                self.assertEqual([f for f in os.listdir(self.dir) if f.endswith(".nc")], [])


if __name__ == "__main__":
    unittest.main()
