"""Every example judged as a geoscientist judges a run: it ends normally (status 999), keeps its
area (area.dat), leaves the surface far from the active zone where it was, and puts its largest
plastic strain where the model's seed or axis is, not at the pulled sides.

EXAMPLES below is the one table: a row per example with its criteria. Each row runs the example
as shipped, in a scratch copy, on one thread; a row whose full run is too long for the suite gives
a shorter time_max, which must still reach past the first remeshing. CTest runs each row as its own
test (examples.credibility.NAME, label examples): CMake finds the rows by the line that opens each,
`    Example("NAME"`, so keep that form. `credibility_test.py Credibility.test_NAME` runs one row by
hand (a dash in NAME becomes an underscore). Each test prints what it measured.

Positions are fractions of the initial box width, from its left edge: (0, 0.25) is the left
quarter. Needs the built program and tolvena-params (TOLVENA_BIN_DIR, default build/).
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
from dataclasses import dataclass

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("TOLVENA_BIN_DIR", os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tools", "python"))
import numpy as np  # noqa: E402
import tolvena  # noqa: E402

OUTER_QUARTERS = ((0.0, 0.25), (0.75, 1.0))


@dataclass
class Example:
    name: str
    time_max: str = ""  # kyr; empty: the full run as shipped
    area: float = 0.02  # largest |relative area change| over the run (every area.dat line)
    far_km: float = 1.5  # largest |surface height change| in `far`, km, at every snapshot
    far: tuple = OUTER_QUARTERS  # where the surface must stay put
    peak: tuple = ()  # (lo, hi): where the largest plastic strain lies at the last snapshot
    quiet_aps: float = -1.0  # largest plastic strain allowed in `far` at every snapshot (< 0: none)
    remeshings: int = 0  # at least this many remeshings during the run


EXAMPLES = [
    # heat only: the grid does not move
    Example("heat", area=1e-6, far_km=1e-6),
    # a half ridge: the right side moves away, so the box widens by up to 6 % between the
    # remeshings that bring it back to 80 km; the axis is the left edge, the far plate the right half
    Example("ridge", area=0.07, far_km=1.0, far=((0.5, 1.0),), peak=(0.0, 0.3), quiet_aps=0.1, remeshings=1),
    # the tiny test model: its base is held and nothing flows in, so it loses a quarter of its area
    # and its whole surface sinks; the bounds only keep it from getting worse
    Example("rift-small", area=0.3, far_km=9.0, peak=(0.35, 0.65), remeshings=1),
    Example("rift", area=0.02, far_km=1.5, peak=(0.4, 0.6), quiet_aps=0.15, remeshings=3),
    # 4 Myr take minutes; 0.6 Myr reach its first remeshing, at about 0.5 Myr
    Example("rift-wide", time_max="600.", area=0.02, far_km=1.5, peak=(0.4, 0.6), quiet_aps=0.15, remeshings=1),
    # the gallery of extension (docs/gallery.md), 400 km wide: 0.6 Myr reach the first remeshing (0.42
    # to 0.50 Myr); the far field leaves out 50 km at each pulled side. The core complex's partly
    # molten lower crust starts buoyant, so its surface rises by up to 1.75 km by then
    Example("gallery-narrow", time_max="600.", area=0.005, far_km=0.5, far=((0.125, 0.375), (0.625, 0.875)),
            peak=(0.46, 0.54), remeshings=1),
    Example("gallery-wide", time_max="600.", area=0.005, far_km=0.5, far=((0.125, 0.375), (0.625, 0.875)),
            peak=(0.46, 0.54), remeshings=1),
    Example("gallery-core-complex", time_max="600.", area=0.02, far_km=2.0, far=((0.125, 0.375), (0.625, 0.875)),
            peak=(0.46, 0.54), remeshings=1),
]


def in_zones(xf, zones):
    return np.logical_or.reduce([(xf >= lo) & (xf <= hi) for lo, hi in zones])


def run_example(ex, where):
    """Runs the example in a scratch copy; returns (status, stdout, run directory)."""
    d = os.path.join(where, ex.name)
    shutil.copytree(os.path.join(ROOT, "examples", ex.name), d)
    if ex.time_max:
        subprocess.run([os.path.join(BIN, "tolvena-params"), "set", "tolvena.inp", "time_max=" + ex.time_max],
                       cwd=d, check=True, capture_output=True)
    p = subprocess.run([os.path.join(BIN, "tolvena")], cwd=d, capture_output=True, text=True,
                       env=dict(os.environ, OMP_NUM_THREADS="1"))
    return p.returncode, p.stdout, d


def measure(run, ex, stdout, sysmsg):
    """The measured values of a finished run, in the units of the criteria."""
    m = {}
    area = run.area()
    m["area"] = float(np.abs(area["area_change"]).max()) if len(area) else 0.0
    m["remeshings"] = len(re.findall(r"Remeshing due", stdout + sysmsg))
    x0, z0 = run.node_coords(1)
    left, width = x0[0, 0], x0[0, -1] - x0[0, 0]
    far, quiet = 0.0, 0.0
    for s in run.snapshots[1:]:
        x, z = run.node_coords(s.rec)
        top = in_zones((x[0] - left) / width, ex.far)
        far = max(far, float(np.abs(z[0] - np.interp(x[0], x0[0], z0[0]))[top].max()))
        if "aps" in run.fields:
            aps = run.field("aps", s.rec)
            quiet = max(quiet, float(aps[in_zones((aps.x - left) / width, ex.far)].max()))
    m["far_km"], m["quiet_aps"] = far, quiet
    if "aps" in run.fields:
        aps = run.field("aps")
        k = np.unravel_index(np.argmax(aps), aps.shape)
        m["peak"], m["peak_value"] = float((aps.x[k] - left) / width), float(aps[k])
    return m


class Credibility(unittest.TestCase):
    def check(self, ex):
        with tempfile.TemporaryDirectory(prefix="tolvena-credibility-") as where:
            status, stdout, d = run_example(ex, where)
            with open(os.path.join(d, "sys.msg"), errors="replace") as f:
                sysmsg = f.read()
            self.assertEqual(status, 999 % 256, "%s ended with status %d:\n%s" % (ex.name, status, sysmsg[-2000:]))
            run = tolvena.Run(d)
            m = measure(run, ex, stdout, sysmsg)
            t = run.snapshots[-1].time_myr
        strain = (", plastic strain there up to %.2f, largest %.2f at %.2f of the width"
                  % (m["quiet_aps"], m["peak_value"], m["peak"]) if "peak" in m else "")
        print("%s to %.3f Myr: area change up to %.4f, far surface moved up to %.2f km%s, %d remeshings"
              % (ex.name, t, m["area"], m["far_km"], strain, m["remeshings"]))
        self.assertLessEqual(m["area"], ex.area, "relative area change")
        self.assertLessEqual(m["far_km"], ex.far_km, "surface height change far from the active zone, km")
        if ex.quiet_aps >= 0:
            self.assertLessEqual(m["quiet_aps"], ex.quiet_aps, "plastic strain far from the active zone")
        if ex.peak:
            self.assertIn("peak", m, "the run wrote no plastic strain (aps.0)")
            self.assertTrue(ex.peak[0] <= m["peak"] <= ex.peak[1],
                            "largest plastic strain at %.2f of the width, outside %s" % (m["peak"], ex.peak))
        self.assertGreaterEqual(m["remeshings"], ex.remeshings, "remeshings")


for _ex in EXAMPLES:
    setattr(Credibility, "test_" + _ex.name.replace("-", "_"), lambda self, ex=_ex: self.check(ex))


if __name__ == "__main__":
    unittest.main()
