"""A converted run opened as a user opens it in ParaView's Python: pvpython's PVDReader on
vtk/run.pvd must see both snapshots at their model times, the grid's node and cell counts,
the deformed mesh and the element values of each snapshot. pvpython is the one PVPYTHON
names, else the one on PATH; the test is skipped, saying so, where there is none. Without a
display it runs under xvfb-run, as the README tells a user to."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("TOLVENA_BIN_DIR", os.path.join(ROOT, "build"))
PVPYTHON = os.environ.get("PVPYTHON") or shutil.which("pvpython")

# Run by pvpython: what the reader sees at each time, as one JSON line.
SCRIPT = """
import json, sys
from paraview.simple import PVDReader, UpdatePipeline
from paraview import servermanager
r = PVDReader(FileName=sys.argv[1])
out = {"times": list(r.TimestepValues), "cell_arrays": list(r.CellData.keys()), "steps": []}
for t in out["times"]:
    UpdatePipeline(time=t, proxy=r)
    d = servermanager.Fetch(r)
    out["steps"].append({"points": d.GetNumberOfPoints(), "cells": d.GetNumberOfCells(),
                         "bounds": list(d.GetBounds()),
                         "temp": list(d.GetCellData().GetArray("temp [degC]").GetRange())})
print("RESULT " + json.dumps(out))
"""


def pvpython_command():
    cmd = [PVPYTHON, "--force-offscreen-rendering"]
    if not os.environ.get("DISPLAY") and shutil.which("xvfb-run"):
        cmd = ["xvfb-run", "--auto-servernum"] + cmd
    return cmd


SKIP = "pvpython is not installed (Debian's python3-paraview brings it): the converted run is not opened in ParaView"
SKIPPED = 77  # ctest reports the test as skipped


@unittest.skipIf(PVPYTHON is None, SKIP)
class PvpythonTest(unittest.TestCase):
    def test_pvd_reader_sees_the_snapshots(self):
        with tempfile.TemporaryDirectory(prefix="tolvena-pvpython-") as tmp:
            run = os.path.join(tmp, "run")
            synthetic.write_run(run)
            conv = subprocess.run([os.path.join(BIN, "tolvena-vtk"), run], capture_output=True, text=True, timeout=120)
            self.assertEqual(conv.returncode, 0, conv.stderr)
            script = os.path.join(tmp, "read.py")
            with open(script, "w") as f:
                f.write(SCRIPT)
            p = subprocess.run(pvpython_command() + [script, os.path.join(run, "vtk", "run.pvd")],
                               capture_output=True, text=True, timeout=300, stdin=subprocess.DEVNULL)
            lines = [ln for ln in p.stdout.splitlines() if ln.startswith("RESULT ")]
            self.assertEqual(p.returncode, 0, p.stdout[-2000:] + p.stderr[-2000:])
            self.assertEqual(len(lines), 1, p.stdout[-2000:] + p.stderr[-2000:])
            got = json.loads(lines[0][len("RESULT "):])

        self.assertEqual(len(got["times"]), 2)
        for t, want in zip(got["times"], synthetic.TIMES_MYR):
            self.assertAlmostEqual(t, want, places=5)
        self.assertIn("temp [degC]", got["cell_arrays"])
        nelem = (synthetic.NX - 1) * (synthetic.NZ - 1)
        for rec, step in enumerate(got["steps"], start=1):
            with self.subTest(snapshot=rec):
                self.assertEqual(step["points"], synthetic.NX * synthetic.NZ)
                self.assertEqual(step["cells"], nelem)
                x, z = synthetic.node_xz(rec)
                xmin, xmax, ymin, ymax = step["bounds"][:4]
                self.assertAlmostEqual(xmin, x.min(), places=5)
                self.assertAlmostEqual(xmax, x.max(), places=5)
                self.assertAlmostEqual(ymin, z.min(), places=5)
                self.assertAlmostEqual(ymax, z.max(), places=5)
                v = synthetic.element_values(rec)
                self.assertAlmostEqual(step["temp"][0], v.min(), places=3)
                self.assertAlmostEqual(step["temp"][1], v.max(), places=3)


if __name__ == "__main__":
    if PVPYTHON is None:
        print(f"skipped: {SKIP}", file=sys.stderr)
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
