"""The Python reader of run files (tools/python/tolvena) on a hand-written run of known values:
orientation and shapes of every kind of field, times, saves, text diagnostics, and the errors
for files that do not fit the grid."""
import os
import shutil
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic  # noqa: E402
import tolvena  # noqa: E402


class ReaderTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvena-reader-")
        synthetic.write_run(self.dir)
        self.run = tolvena.Run(self.dir)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_a_lost_index_is_noted_beside_the_snapshot_times(self):
        os.remove(os.path.join(self.dir, "_contents.0"))
        run = tolvena.Run(self.dir)
        self.assertEqual(run.snapshots, [])
        self.assertEqual(len(run.notes), 1, run.notes)
        self.assertIn("_contents.0 is missing, but time.0 holds 2 snapshot times", run.notes[0])

    def test_snapshots_and_fields_in_z_x_order(self):
        run = self.run
        self.assertEqual((run.nx, run.nz), (5, 4))
        self.assertEqual([s.rec for s in run.snapshots], [1, 2])
        self.assertAlmostEqual(run.snapshots[1].time_myr, 1.5, places=5)
        self.assertIn("temp", run.fields)
        self.assertNotIn("nxnz", run.fields)
        for rec, add, dz in ((1, 0.0, 0.0), (2, 1000.0, -0.5), (None, 1000.0, -0.5)):
            t = run.field("temp", rec)
            self.assertEqual(t.shape, (3, 4))
            self.assertEqual(t[1, 2], 100 * 2 + 3 + add)  # row 2, column 3 (1-based)
            self.assertEqual((t.x[1, 2], t.z[1, 2]), (5.0, -1.5 + dz))  # element centre, km
            self.assertEqual(t.unit, "degC")
        self.assertEqual(float(run.field("temp", 1).max()), 304.0)
        x, z = run.node_coords(2)
        self.assertEqual((x.shape, x[0, 4], z[3, 0]), ((4, 5), 8.0, -3.5))
        v = run.field("Nv", 1)
        self.assertEqual(v.shape, (2, 4, 5))
        self.assertTrue((v[0] == 1).all() and (v[1] == 0).all())
        topo = run.field("topo", 2)
        self.assertEqual(topo.shape, (5,))
        np.testing.assert_array_equal(topo, 0.5)
        np.testing.assert_array_equal(topo.x, [0, 2, 4, 6, 8])
        xp, zp = run.points("particles", 2)
        np.testing.assert_allclose(xp, [1, 3, 5])
        np.testing.assert_allclose(zp, [-0.1, -0.2, -0.3], rtol=1e-6)

    def test_saves_and_restart_fields(self):
        run = self.run
        (s,) = run.saves
        self.assertEqual((s.rec, s.nloop, s.dt_s), (1, 200, 3.0e10))
        self.assertAlmostEqual(s.time_myr, 1.5, places=12)  # from time.rs, not the rounded index
        for t in (run.save_field("temp"), run.field("temp.rs"), run.save_field("temp", 1)):
            self.assertEqual(t.shape, (4, 5))
            self.assertEqual(t[2, 3], 10 * 3 + 4)
            self.assertEqual((t.x[2, 3], t.z[2, 3]), (6.0, -2.5))  # km, from cord.rs in m
        st = run.save_field("stress")
        self.assertEqual(st.shape, (4, 4, 3, 4))
        # triangle 2, component 3 (sxz), element row 1, column 4
        self.assertEqual(st[1, 2, 0, 3], np.float32(1e6 * (2000 + 300 + 10 + 4)))

    def test_text_diagnostics(self):
        a = self.run.area()
        self.assertEqual(list(a["nloop"]), [1000, 2000])
        self.assertEqual(a["area_change"][-1], -0.24)
        self.assertEqual(a[-1][1], -0.24)
        self.assertTrue(np.isnan(a["max_dvol"][1]))  # a field too wide for its columns
        f = self.run.forces()
        np.testing.assert_array_equal(f["time_myr"], [0.1, 0.2])
        np.testing.assert_array_equal(f["left"], [0.12e13, -0.56e12])
        np.testing.assert_array_equal(f["right"], [0.34e13, 0.78e12])

    def test_snapshot_cut_short_past_the_index_is_read_around_and_noted(self):
        # (file the cut snapshot 3 ended in, bytes of its record written there)
        cases = [("mesh", 40), ("temp", 4), ("topo", 19), ("particles", 12), ("particles", 0), ("time", 2)]
        for torn, nbytes in cases:
            with self.subTest(torn=torn, nbytes=nbytes):
                shutil.rmtree(self.dir)
                synthetic.write_run(self.dir)
                synthetic.cut_snapshot(self.dir, torn, nbytes)
                run = tolvena.Run(self.dir)
                self.assertEqual([s.rec for s in run.snapshots], [1, 2])
                np.testing.assert_array_equal(run.field("temp", 2), synthetic.element_values(2))
                np.testing.assert_array_equal(run.node_coords(2)[1], synthetic.node_xz(2)[1])
                np.testing.assert_array_equal(run.field("topo", 2), 0.5)
                if (torn, nbytes) == ("particles", 0):
                    # 48 bytes are two records of three points or three of two: said, not guessed
                    with self.assertRaises(tolvena.FormatError) as e:
                        run.points("particles", 2)
                    self.assertIn("particles.0: 48 bytes do not tell the number of x, z pairs", str(e.exception))
                else:
                    np.testing.assert_allclose(run.points("particles", 2)[0], [1, 3, 5])
                torn_notes = [n for n in run.notes if "torn record" in n]
                if nbytes:
                    self.assertEqual(len(torn_notes), 1, run.notes)
                    self.assertIn(f"{torn}.0: {nbytes} bytes of a torn record after record 2", torn_notes[0])
                else:
                    self.assertEqual(torn_notes, [])

    def test_point_count_from_the_file_size(self):
        cases = [
            # (what, size, n, reached, passed, count)
            ("the listed records", 48, 2, False, False, 3),
            ("an empty file", 0, 2, True, False, 0),
            ("not whole", 50, 2, False, False, None),
            ("one whole record more", 72, 2, True, True, 3),
            ("torn in this file", 60, 2, True, False, 3),
            ("not begun or whole: both fit", 48, 2, True, False, None),
            ("not begun, one count fits", 80, 2, True, False, 5),
            ("torn, many counts fit", 8 * 2 * 61 + 300, 2, True, False, None),
        ]
        for what, size, n, reached, passed, count in cases:
            with self.subTest(what):
                self.assertEqual(tolvena.reader.point_count(size, n, reached, passed), count)

    def test_series_split_where_the_time_goes_back(self):
        # a new start beside an earlier run's two snapshots continues their numbering from 0
        synthetic.write_run(self.dir, times=[0.0, 1.5, 0.0, 0.5, 0.5])
        run = tolvena.Run(self.dir)
        self.assertEqual([[s.rec for s in part] for part in run.series()], [[1, 2], [3, 4], [5]])
        self.assertEqual(len(run.snapshots), 5)

    def test_elevation_and_pressure_beside_depth_and_mean_stress(self):
        synthetic.write_run(self.dir, elem_fields=("temp", "pres"))
        run = tolvena.Run(self.dir)
        self.assertEqual(run.derived_fields, ["elevation", "pressure"])
        self.assertNotIn("pressure", run.fields)  # no such file is written
        e = run.field("elevation", 2)
        np.testing.assert_array_equal(e, run.node_coords(2)[1][0])  # z of the top nodes, km
        np.testing.assert_array_equal(e, -0.5)  # the grid moved down by 0.5 km
        self.assertEqual((e.unit, e.kind, e.rec), ("km", "surface", 2))
        p = run.field("pressure", 1)
        # pres.0 holds the mean stress in kbar, tension positive: 1 kbar of mean stress is
        # -100 MPa of pressure
        np.testing.assert_allclose(p, -100.0 * synthetic.element_values(1).astype(np.float32))
        self.assertEqual((p.unit, p.kind, p.name), ("MPa", "element", "pressure"))
        np.testing.assert_array_equal(p.x, run.field("pres", 1).x)
        os.remove(os.path.join(self.dir, "topo.0"))
        self.assertEqual(tolvena.Run(self.dir).derived_fields, ["pressure"])

    def test_files_that_do_not_fit_raise_an_error_naming_them(self):
        def damage(name, data=None, cut=None):
            p = os.path.join(self.dir, name)
            if data is not None:
                with open(p, "w") as f:
                    f.write(data)
            elif cut is None:
                os.remove(p)
            else:
                with open(p, "r+b") as f:
                    f.truncate(os.path.getsize(p) - cut)

        cases = [
            # (what, damage, reading, words the message must hold)
            ("record length", lambda: damage("temp.0", cut=4), lambda r: r.field("temp", 1),
             ["temp.0", "92 bytes", "48 bytes"]),
            ("short file", lambda: damage("aps.0", cut=48), lambda r: r.field("aps", 2),
             ["aps.0", "record 2 needs 96 bytes", "found 48"]),
            ("missing file", lambda: damage("visc.0"), lambda r: r.field("visc"), ["visc.0", "missing"]),
            ("index beyond time.0", lambda: damage("time.0", cut=4), lambda r: r.snapshots,
             ["time.0", "record 2 needs 8 bytes", "found 4"]),
            ("record beyond the index", lambda: None, lambda r: r.field("temp", 3), ["_contents.0", "1 to 2"]),
            ("grid of another run", lambda: damage("nxnz.0", "5 3\n"), lambda r: r.field("temp"),
             ["mesh.0", "192 bytes", "5 x 3"]),
            ("grid of another run, records to spare", lambda: damage("nxnz.0", "3 3\n"), lambda r: r.field("temp", 1),
             ["bytes is not a whole number of records", "were not written for the grid of nxnz.0 (3 x 3 elements)"]),
            ("byte order", lambda: damage("platform.s", "ieee-be\n"), lambda r: None, ["platform.s", "ieee-be"]),
            ("grid size", lambda: damage("nxnz.0", "x\n"), lambda r: None, ["nxnz.0", "two element counts"]),
            ("save index", lambda: damage("_contents.rs", "   1 abc\n"), lambda r: r.saves,
             ["_contents.rs line 1"]),
        ]
        for what, spoil, read, words in cases:
            with self.subTest(what):
                shutil.rmtree(self.dir)
                synthetic.write_run(self.dir)
                spoil()
                with self.assertRaises(tolvena.FormatError) as e:
                    read(tolvena.Run(self.dir))
                for w in words:
                    self.assertIn(w, str(e.exception))


if __name__ == "__main__":
    unittest.main()
