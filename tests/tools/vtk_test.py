"""tolvena-vtk on a real short run (particles, tracer, surface points and heat flow switched
on): VTK's own XML readers must find the grid size, the model times and every cell and point
value equal to the records as the Python reader decodes them; a second call rewrites nothing;
run files that do not fit end with a message naming the file and status 1."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("TOLVENA_BIN_DIR", os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tools", "python"))
import tolvena  # noqa: E402

try:
    import vtk
    from vtk.util.numpy_support import vtk_to_numpy
except ImportError:  # tools/setup installs python3-vtk9 unless python3-paraview is there
    vtk = None

# statement number -> data line, over the rift-small example
OVERRIDES = {
    8: "1",                    # particles, one per element width
    9: "1. 61.e3 -5.e3",       # the tracer
    10: "1. 30",               # surface tracking with 30 points
    62: "60.",                 # 60 kyr
    63: "0.",                  # quiet
    64: "20.",                 # a snapshot every 20 kyr
    65: "1 1 1 1 1 1 1 1 1 1 0 1 1 0 0 0 0 0 1 1 1",  # with heat flow, topography and tracer
    67: "30.",
}


def converter(*args):
    return subprocess.run([os.path.join(BIN, "tolvena-vtk"), *args], capture_output=True, text=True, timeout=120)


def read(path):
    r = vtk.vtkXMLStructuredGridReader() if path.endswith(".vts") else vtk.vtkXMLPolyDataReader()
    r.SetFileName(path)
    r.Update()
    return r.GetOutput()


@unittest.skipIf(vtk is None, "VTK's Python module (python3-vtk9 or python3-paraview) is not installed")
class VtkTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tolvena-vtk-")
        cls.rundir = os.path.join(cls.tmp, "run")
        os.makedirs(cls.rundir)
        with open(os.path.join(cls.rundir, "tolvena.inp"), "w") as f:
            f.write(synthetic.example_parameters("rift-small", OVERRIDES))
        p = subprocess.run([os.path.join(BIN, "tolvena")], cwd=cls.rundir, capture_output=True, text=True, timeout=600)
        if p.returncode != 999 % 256:
            raise AssertionError(f"the run ended with {p.returncode}: {p.stdout[-500:]} {p.stderr[-500:]}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_converted_series_equals_the_records(self):
        before = sorted(os.listdir(self.rundir))
        p = converter(self.rundir)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(sorted(os.listdir(self.rundir)), sorted(before + ["vtk"]))  # nothing else written there
        out = os.path.join(self.rundir, "vtk")
        run = tolvena.Run(self.rundir)
        snaps = run.snapshots
        self.assertGreaterEqual(len(snaps), 3)  # 0, 20, 40 (and 60) kyr
        entries = ET.parse(os.path.join(out, "run.pvd")).getroot().findall("./Collection/DataSet")
        self.assertEqual(len(entries), len(snaps))
        names = [f for f in run.fields if f in tolvena.ELEMENT]
        self.assertIn("temp", names)
        for s, e in zip(snaps, entries):
            self.assertAlmostEqual(float(e.get("timestep")), s.time_myr, places=12)
            g = read(os.path.join(out, e.get("file")))
            self.assertEqual(g.GetDimensions(), (run.nx, run.nz, 1))
            self.assertAlmostEqual(vtk_to_numpy(g.GetFieldData().GetArray("TimeValue"))[0], s.time_myr, places=12)
            x, z = run.node_coords(s.rec)
            pts = vtk_to_numpy(g.GetPoints().GetData())
            np.testing.assert_array_equal(pts[:, 0], x.ravel())  # column index fastest, row 1 first
            np.testing.assert_array_equal(pts[:, 1], z.ravel())
            cd = g.GetCellData()
            for name in names:
                unit = tolvena.ELEMENT[name]
                a = cd.GetArray(f"{name} [{unit}]" if unit else name)
                self.assertIsNotNone(a, name)
                np.testing.assert_array_equal(vtk_to_numpy(a), run.field(name, s.rec).ravel(), err_msg=name)
            v = vtk_to_numpy(g.GetPointData().GetVectors())
            self.assertEqual(g.GetPointData().GetVectors().GetName(), "Nv [cm/yr]")
            nv = run.field("Nv", s.rec)
            np.testing.assert_array_equal(v[:, :2], np.stack([nv[0].ravel(), nv[1].ravel()], axis=1))
            for series in ("particles", "tracer", "surf"):
                pd = read(os.path.join(out, f"{series}_{s.rec:04d}.vtp"))
                xp, zp = run.points(series, s.rec)
                self.assertGreater(len(xp), 0, series)
                if series != "tracer" and s.rec == 1:
                    # written before the markers are seeded: zeros, converted to no points
                    self.assertTrue((xp == 0).all() and (zp == 0).all())
                    self.assertEqual(pd.GetNumberOfPoints(), 0, series)
                    continue
                self.assertEqual(pd.GetNumberOfVerts(), len(xp))
                q = vtk_to_numpy(pd.GetPoints().GetData())
                np.testing.assert_allclose(q[:, 0], xp, rtol=1e-6, err_msg=series)
                np.testing.assert_allclose(q[:, 1], zp, rtol=1e-6, err_msg=series)
            top = read(os.path.join(out, f"topography_{s.rec:04d}.vtp"))
            self.assertEqual((top.GetNumberOfPoints(), top.GetNumberOfLines()), (run.nx, 1))
            np.testing.assert_array_equal(vtk_to_numpy(top.GetPointData().GetArray("topo [km]")), run.field("topo", s.rec))
            np.testing.assert_array_equal(vtk_to_numpy(top.GetPointData().GetArray("hfl [mW/m2]")), run.field("hfl", s.rec))
        for series in ("particles", "tracer", "surf", "topography"):
            self.assertTrue(os.path.exists(os.path.join(out, series + ".pvd")), series)

        # a second call rewrites nothing, drops records the run no longer has, keeps foreign files
        for extra in ("run_0099.vts", "particles_0099.vtp", "notes.txt"):
            open(os.path.join(out, extra), "w").close()
        stamps = {f: os.stat(os.path.join(out, f)).st_mtime_ns for f in os.listdir(out)}
        del stamps["run_0099.vts"], stamps["particles_0099.vtp"]
        p = converter(self.rundir, "-o", out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("0 files written", p.stdout)
        self.assertEqual({f: os.stat(os.path.join(out, f)).st_mtime_ns for f in os.listdir(out)}, stamps)

    def test_files_that_do_not_fit_end_with_a_message(self):
        def cut(name, nbytes):
            def f(d):
                p = os.path.join(d, name)
                with open(p, "r+b") as fh:
                    fh.truncate(os.path.getsize(p) - nbytes)
            return f

        def text(name, s):
            def f(d):
                with open(os.path.join(d, name), "w") as fh:
                    fh.write(s)
            return f

        n = tolvena.Run(self.rundir).nsnap
        cases = [
            ("record length", cut("temp.0", 4), "temp.0: "),
            ("other grid", text("nxnz.0", "40 15\n"), "mesh.0: "),
            ("byte order", text("platform.s", "ieee-be\n"), "platform.s: byte order 'ieee-be'"),
            ("index beyond the files", text("_contents.0", f"{n + 1:4d}     1000   0.08\n"),
             f"time.0: {n + 1} records need {4 * (n + 1)} bytes, found {4 * n}"),
            ("missing mesh", lambda d: os.remove(os.path.join(d, "mesh.0")), "mesh.0: missing"),
            ("no index", lambda d: os.remove(os.path.join(d, "_contents.0")), "_contents.0: missing"),
            ("short particle file", cut("particles.0", 8), "particles.0: "),
        ]
        for what, spoil, words in cases:
            with self.subTest(what):
                d = os.path.join(self.tmp, "bad")
                shutil.rmtree(d, ignore_errors=True)
                shutil.copytree(self.rundir, d, ignore=shutil.ignore_patterns("vtk"))
                spoil(d)
                p = converter(d)
                self.assertEqual(p.returncode, 1, what)
                self.assertIn(words, p.stderr)
                self.assertEqual(len(p.stderr.strip().splitlines()), 1, p.stderr)


@unittest.skipIf(vtk is None, "VTK's Python module (python3-vtk9 or python3-paraview) is not installed")
class VtkOfSyntheticRuns(unittest.TestCase):
    """The hand-written run of tests/tools/synthetic.py, changed as a real directory can be."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolvena-vtk-synthetic-")
        self.rundir = os.path.join(self.tmp, "run")
        self.out = os.path.join(self.tmp, "vtk")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def entries(self, pvd):
        root = ET.parse(os.path.join(self.out, pvd)).getroot()
        return [(float(e.get("timestep")), e.get("file")) for e in root.findall("./Collection/DataSet")]

    def test_series_whose_time_goes_back_is_split(self):
        # a new start beside an earlier run's two snapshots continues their numbering from 0
        synthetic.write_run(self.rundir, times=[0.0, 1.5, 0.0, 0.5])
        p = converter(self.rundir, "-o", self.out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("run.pvd: 2 snapshots, 0 to 0.5 Myr", p.stdout)
        self.assertIn("the model time goes back at snapshot 3 (1.5 to 0 Myr): run-1.pvd holds snapshots 1 to 2",
                      p.stderr)
        for series, ext in (("run", "vts"), ("particles", "vtp"), ("topography", "vtp")):
            latest, earlier = self.entries(series + ".pvd"), self.entries(series + "-1.pvd")
            self.assertEqual([f for _, f in latest], [f"{series}_0003.{ext}", f"{series}_0004.{ext}"])
            self.assertEqual([f for _, f in earlier], [f"{series}_0001.{ext}", f"{series}_0002.{ext}"])
            for part in (latest, earlier):
                times = [t for t, _ in part]
                self.assertEqual(times, sorted(set(times)), series)  # increasing, no duplicate
        # the directory cleared and run anew: one series again, the earlier run's collections go
        shutil.rmtree(self.rundir)
        synthetic.write_run(self.rundir)
        p = converter(self.rundir, "-o", self.out)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stderr, "")
        self.assertEqual([f for f in os.listdir(self.out) if f.endswith("-1.pvd")], [])

    def test_snapshot_cut_short_past_the_index_is_converted_around(self):
        for torn, nbytes in (("temp", 4), ("particles", 12), ("time", 2)):
            with self.subTest(torn=torn):
                shutil.rmtree(self.tmp)
                synthetic.write_run(self.rundir)
                synthetic.cut_snapshot(self.rundir, torn, nbytes)
                p = converter(self.rundir, "-o", self.out)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn("run.pvd: 2 snapshots", p.stdout)
                self.assertIn(f"{torn}.0: {nbytes} bytes of a torn record after record 2, past the 2 the index lists",
                              p.stderr)
                self.assertEqual(len(self.entries("run.pvd")), 2)
                g = read(os.path.join(self.out, "run_0002.vts"))
                np.testing.assert_array_equal(vtk_to_numpy(g.GetCellData().GetArray("temp [degC]")),
                                              synthetic.element_values(2).ravel())
                pts = vtk_to_numpy(read(os.path.join(self.out, "particles_0002.vtp")).GetPoints().GetData())
                np.testing.assert_allclose(pts[:, 0], [1, 3, 5])
        def other_grid(d):
            with open(os.path.join(d, "nxnz.0"), "w") as f:
                f.write("3 3\n")

        # cut just before particles.0: 48 bytes are two records of three points or three of
        # two; and torn records in several files: not a cut snapshot but a grid other than
        # the files'
        for what, spoil, words in (
                ("particles not begun", lambda d: synthetic.cut_snapshot(d, "particles", 0),
                 "particles.0: 48 bytes do not tell the number of x, z pairs"),
                ("another grid", other_grid, "were not written for the grid of nxnz.0 (3 x 3 elements)")):
            with self.subTest(what):
                shutil.rmtree(self.tmp)
                synthetic.write_run(self.rundir)
                spoil(self.rundir)
                p = converter(self.rundir, "-o", self.out)
                self.assertEqual(p.returncode, 1)
                self.assertIn(words, p.stderr)

    def test_elevation_and_pressure_beside_depth_and_mean_stress(self):
        synthetic.write_run(self.rundir, elem_fields=("temp", "pres"))
        p = converter(self.rundir, "-o", self.out)
        self.assertEqual(p.returncode, 0, p.stderr)
        run = tolvena.Run(self.rundir)
        for rec in (1, 2):
            cd = read(os.path.join(self.out, f"run_{rec:04d}.vts")).GetCellData()
            pres = vtk_to_numpy(cd.GetArray("pres [kbar]"))
            np.testing.assert_array_equal(vtk_to_numpy(cd.GetArray("pressure [MPa]")), -100.0 * pres)
            np.testing.assert_array_equal(vtk_to_numpy(cd.GetArray("pressure [MPa]")),
                                          run.field("pressure", rec).astype(np.float32).ravel())
            top = read(os.path.join(self.out, f"topography_{rec:04d}.vtp"))
            elevation = vtk_to_numpy(top.GetPointData().GetArray("elevation [km]"))
            np.testing.assert_array_equal(elevation, synthetic.node_xz(rec)[1][0])  # z of the top nodes
            np.testing.assert_array_equal(elevation, vtk_to_numpy(top.GetPoints().GetData())[:, 1])


if __name__ == "__main__":
    unittest.main()
