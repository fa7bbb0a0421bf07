"""The measures of tools/make-gallery on profiles and phase grids of known answer: the width of
the deforming zone from the surface velocity, the Moho from the phases, the extension from the
side velocities, and the one-line refusal of runs that cannot be measured."""
import importlib.machinery
import importlib.util
import math
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "make-gallery")
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic  # noqa: E402

loader = importlib.machinery.SourceFileLoader("make_gallery", TOOL)
module_def = importlib.util.spec_from_loader("make_gallery", loader)
gallery = importlib.util.module_from_spec(module_def)
loader.exec_module(gallery)


class DeformingZone(unittest.TestCase):
    def test_width_of_known_profiles(self):
        x = np.linspace(0.0, 400.0, 401)
        w = 10.0

        class Case:
            def __init__(self, name, vx, left, right):
                self.name, self.vx, self.left, self.right = name, vx, left, right

        cases = [
            # a smooth step of half-width w at 200 km: 10 % and 90 % at 200 -+ w atanh(0.8)
            Case("tanh step", np.tanh((x - 200.0) / w), 200.0 - w * math.atanh(0.8), 200.0 + w * math.atanh(0.8)),
            # uniform stretching of the whole section: the middle 80 % of the width
            Case("uniform", -1.0 + 2.0 * x / 400.0, 40.0, 360.0),
            # two separate faults, at 100 and 300 km, each taking half: the zone spans both
            Case("two faults", 0.5 * (np.tanh((x - 100.0) / 2.0) + np.tanh((x - 300.0) / 2.0)),
                 100.0 - 2.0 * math.atanh(0.6), 300.0 + 2.0 * math.atanh(0.6)),
            # a fault taking 95 % at 100 km, a slow shortening back to 85 % and a second fault at
            # 300 km: the zone ends at the last point below 90 %, not at the first above it
            Case("second fault", 2.0 * np.interp(x, [0, 95, 105, 250, 295, 305, 400],
                                                 [0, 0, 0.95, 0.85, 0.85, 1, 1]) - 1.0,
                 95.0 + 10.0 * 0.1 / 0.95, 295.0 + 10.0 / 3.0),
        ]
        for c in cases:
            with self.subTest(c.name):
                left, right = gallery.deforming_zone(x, c.vx)
                self.assertAlmostEqual(left, c.left, delta=0.3)
                self.assertAlmostEqual(right, c.right, delta=0.3)

    def test_a_surface_that_does_not_extend_is_refused(self):
        x = np.linspace(0.0, 10.0, 11)
        for vx in (np.ones(11), -np.linspace(-1.0, 1.0, 11)):
            with self.assertRaisesRegex(gallery.GalleryError, "does not extend"):
                gallery.deforming_zone(x, vx)

    def test_mean_profile_and_side_share(self):
        x = np.linspace(0.0, 400.0, 401)
        # one snapshot with all the extension at a fault at 200 km, one on a shifted grid with
        # all of it at the left side: the mean takes half at each, on the first grid's x
        fault = (x, np.where(x < 200.0, -1.0, 1.0))
        side = (x - 1.0, np.where(x - 1.0 < 20.0, -1.0 + 2.0 * (x - 1.0) / 20.0, 1.0))
        v = gallery.mean_profile(x, [fault, side])
        self.assertAlmostEqual(v[0], -1.0)
        self.assertAlmostEqual(v[300], 1.0)
        self.assertAlmostEqual(gallery.side_share(x, v, 40.0), 0.5)

        class Case:
            def __init__(self, name, vx, share):
                self.name, self.vx, self.share = name, vx, share

        cases = [
            Case("uniform stretching", -1.0 + 2.0 * x / 400.0, 80.0 / 400.0),
            Case("one central fault", np.tanh((x - 200.0) / 5.0), 0.0),
            Case("a fault at each side", np.where(x < 10.0, -1.0, np.where(x > 390.0, 1.0, 0.0)), 1.0),
        ]
        for c in cases:
            with self.subTest(c.name):
                self.assertAlmostEqual(gallery.side_share(x, c.vx, 40.0), c.share, places=3)

    def test_extension_from_the_side_velocities(self):
        # sides at -1 and +1 cm/yr for 2.5 Myr: 2 cm/yr x 2.5e6 yr = 50 km
        self.assertAlmostEqual(gallery.extension_km(np.array([-1.0, 0.3, 1.0]), 2.5), 50.0)


class Moho(unittest.TestCase):
    def grid(self):
        # 4 element columns of 10 km, 5 rows of 10 km; node z = 0, -10, ..., -50 km, with the
        # second column's nodes lifted by 5 km to check that the deformed grid is used
        x = np.tile(np.arange(0.0, 50.0, 10.0), (6, 1))
        z = np.tile(-10.0 * np.arange(6.0)[:, None], (1, 5))
        z[:, 1] += 5.0
        ph = np.ones((5, 4))
        ph[3:, 0] = 3  # mantle from row 4: top edge between nodes at -30 and -25 km
        ph[2:, 1] = 3  # from row 3: between -15 and -20 km
        ph[4:, 2] = 3.2  # a value interpolated by the remeshing, nearest the mantle's
        ph[1, 3] = 2.6  # one element nearest the mantle's phase above crust: the first counts
        return x, z, ph

    def test_boundary_depth_per_column(self):
        x, z, ph = self.grid()
        xc, zm = gallery.moho(ph, x, z, 3)
        np.testing.assert_allclose(xc, [5.0, 15.0, 25.0, 35.0])
        np.testing.assert_allclose(zm, [-27.5, -17.5, -40.0, -10.0])

    def test_column_without_mantle_is_left_out(self):
        x, z, ph = self.grid()
        ph[:, 3] = 1
        _, zm = gallery.moho(ph, x, z, 3)
        self.assertTrue(np.isnan(zm[3]))
        m = gallery.moho_measures(ph, x, z, 3, margin=0.0)
        # columns 1 to 3: depths 27.5, 17.5, 40 below surfaces at 2.5, 2.5, 0
        self.assertAlmostEqual(m["moho_relief"], 22.5)
        self.assertAlmostEqual(m["moho_min"], 17.5)
        self.assertAlmostEqual(m["crust_min"], 20.0)

    def test_margins_are_left_out(self):
        x, z, ph = self.grid()
        self.assertAlmostEqual(gallery.moho_measures(ph, x, z, 3, margin=0.0)["moho_relief"], 40.0 - 10.0)
        m = gallery.moho_measures(ph, x, z, 3, margin=10.0)  # keeps the centres at 15 and 25 km
        self.assertAlmostEqual(m["moho_relief"], 40.0 - 17.5)
        with self.assertRaisesRegex(gallery.GalleryError, "no column with mantle"):
            gallery.moho_measures(ph, x, z, 5, margin=0.0)


class Command(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvena-gallery-")

    def tearDown(self):
        shutil.rmtree(self.dir)

    def tool(self, *args):
        return subprocess.run(["/usr/bin/python3", TOOL, *args], capture_output=True, text=True, timeout=120)

    def test_refusals_are_one_line(self):
        run = os.path.join(self.dir, "run")
        synthetic.write_run(run)  # the sides do not move: no extension
        nonv = os.path.join(self.dir, "nonv")
        synthetic.write_run(nonv)
        os.remove(os.path.join(nonv, "Nv.0"))
        cases = [
            ("no extension", [run, run, run], "0.0 km of extension, 50 km asked"),
            ("no velocities", [nonv, run, run], "Nv.0: missing"),
            ("no directory", [os.path.join(self.dir, "none"), run, run], "not a directory"),
        ]
        for name, runs, text in cases:
            with self.subTest(name):
                r = self.tool("--runs", *runs, "--no-docs")
                self.assertEqual(r.returncode, 1)
                self.assertIn(text, r.stderr)
                self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
                self.assertNotIn("Traceback", r.stderr)


if __name__ == "__main__":
    unittest.main()
