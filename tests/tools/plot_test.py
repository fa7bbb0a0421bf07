"""tolvena-plot on a hand-written run of known values: the picture has the asked size, and the
cells of known value sit at the pixels of their element centres in the colour of their value
(so the grid is upright, the columns in order and the colour scale right)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic  # noqa: E402
import tolvena  # noqa: E402
from tolvena import plot  # noqa: E402

import matplotlib  # noqa: E402
matplotlib.use("Agg")
import matplotlib.image  # noqa: E402


def tool(*args, cwd=None):
    return subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "tolvena-plot"), *args],
                          capture_output=True, text=True, cwd=cwd, timeout=120)


class PlotTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvena-plot-")
        self.runpath = os.path.join(self.dir, "run")
        synthetic.write_run(self.runpath)

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_known_cells_at_known_pixels(self):
        run = tolvena.Run(self.runpath)
        for name, rec in (("temp", 1), ("temp", 2), ("visc", 2)):
            with self.subTest(name=name, rec=rec):
                fig, ax, m = plot.field_figure(run, name, rec)
                fig.canvas.draw()
                w, h = fig.canvas.get_width_height()
                trans = ax.transData
                png = os.path.join(self.dir, f"{name}{rec}.png")
                plot.save(fig, png)
                img = matplotlib.image.imread(png)
                self.assertEqual(img.shape[:2], (h, w))
                f = run.field(name, rec)
                self.assertEqual((m.norm.vmin, m.norm.vmax), (f.min(), f.max()))  # the scale spans the data
                for j, i in ((0, 0), (2, 0), (0, 3), (1, 2), (2, 3)):
                    px, py = trans.transform((f.x[j, i], f.z[j, i]))
                    got = img[int(round(h - py)), int(round(px)), :3]
                    want = np.array(m.cmap(m.norm(f[j, i]))[:3])
                    np.testing.assert_allclose(got, want, atol=0.02, err_msg=f"cell ({j}, {i}) = {f[j, i]}")

    def test_phase_scale_has_one_band_per_phase_present(self):
        # phases carried through a remeshing lie a rounding away from their numbers
        for values in ([1.0, 2.0, 3.0], [0.9999999, 2.0, 3.0000002]):
            with self.subTest(values=values):
                norm = plot.norm_for("phas", np.ma.masked_invalid(np.array(values)))
                self.assertEqual((norm.vmin, norm.vmax), (0.5, 3.5))

    def test_commands_write_the_pictures(self):
        out = os.path.join(self.dir, "t.png")
        p = tool(self.runpath, "-f", "temp", "-r", "1", "--mesh", "--arrows", "--particles", "-o", out, "--dpi", "50")
        self.assertEqual(p.returncode, 0, p.stderr)
        img = matplotlib.image.imread(out)
        self.assertEqual(img.shape[1], 500)  # 10 in at 50 dpi
        p = tool(self.runpath, "--overview", "-o", os.path.join(self.dir, "o.pdf"))
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(self.dir, "o.pdf"), "rb") as f:
            self.assertEqual(f.read(4), b"%PDF")
        p = tool(self.runpath, "-f", "aps", "--movie", "-o", os.path.join(self.dir, "frames"))
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "frames"))), ["frame-0001.png", "frame-0002.png"])
        self.assertEqual([f for f in os.listdir(self.runpath) if f.endswith((".png", ".tmp"))], [])

    def test_movie_of_the_latest_series_with_notes(self):
        # a new start beside an earlier run's snapshots, then a snapshot cut short in temp.0
        shutil.rmtree(self.runpath)
        synthetic.write_run(self.runpath, times=[0.0, 1.5, 0.0, 0.5])
        synthetic.cut_snapshot(self.runpath, "temp", 4)
        frames = os.path.join(self.dir, "frames")
        p = tool(self.runpath, "-f", "temp", "--movie", "-o", frames)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(sorted(os.listdir(frames)), ["frame-0003.png", "frame-0004.png"])
        self.assertIn("the model time goes back at snapshot 3 (1.5 to 0 Myr)", p.stderr)
        self.assertIn("temp.0: 4 bytes of a torn record after record 4", p.stderr)
        p = tool(self.runpath, "-f", "elevation", "-r", "1", "-o", os.path.join(self.dir, "e.png"))
        self.assertEqual(p.returncode, 0, p.stderr)

    def test_validation_curves_become_pictures(self):
        # the layout the physics cases write: title, x label, y label, series labels, then rows
        from tolvena import curves
        src, dst = os.path.join(self.dir, "curves"), os.path.join(self.dir, "pictures")
        os.makedirs(src)
        with open(os.path.join(src, "profile.csv"), "w") as f:
            f.write("# A profile\n# depth (km)\n# T (degC)\n# measured|exact|\n0,0,0\n1,10.5,10\n2,nan,20\n")
        with open(os.path.join(src, "series.csv"), "w") as f:
            f.write("# A series\n# time (kyr)\n# tau (MPa)\n# mean|build-up|\n0,1,1\n1,2,2.1\n")
        self.assertEqual(curves.main([src, dst]), 0)
        for name, size in (("profile", (450, 810)), ("series", (540, 720))):
            self.assertEqual(matplotlib.image.imread(os.path.join(dst, name + ".png")).shape[:2], size)

    def test_mistakes_get_one_line_and_status_1(self):
        for args, words in ((["-f", "nosuch"], "nosuch.0"), (["-r", "7"], "snapshot 7"),
                            (["-o", "x.0"], ".png, .pdf or .svg")):
            with self.subTest(args=args):
                p = tool(self.runpath, *args, cwd=self.dir)
                self.assertEqual(p.returncode, 1)
                self.assertIn(words, p.stderr)
                self.assertEqual(len(p.stderr.strip().splitlines()), 1, p.stderr)


if __name__ == "__main__":
    unittest.main()
