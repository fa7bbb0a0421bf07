"""The Python module tolvena_model against the program: a small rift run by the program and
stepped from Python in uneven pieces writes the same records bit for bit, the module's views of
the state are the program's saved fields, setting the heights the surface already has changes
no bit, and new heights are taken up by the grid and refused where they would invert an element;
and the coupled landscape example runs a short rift and refuses its users' mistakes.

Each model runs in a Python process of its own (the model state is process-wide). Needs the
built programs and module (TOLVENA_BIN_DIR, default build/).
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BIN = os.environ.get("TOLVENA_BIN_DIR", os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tools", "python"))

# The rift example shortened to 0.3 Myr (about 3800 steps), a snapshot every 50 kyr and a save
# every 100 kyr, with a remeshing near 0.17 Myr (angle_rem raised from 10 to 28 degrees).
SMALL_RIFT = ["time_max=300", "dt_out=50", "dt_save=100", "dt_print=50", "angle_rem=28"]
# Files that differ between two runs of the same model: the log names the start time and the
# lock the process.
NOT_COMPARED = {"sys.msg", "tolvena.lock", "stdout.txt"}


def have_module():
    return any(f.startswith("tolvena_model.") and f.endswith(".so") for f in os.listdir(BIN))


def make_run(d, extra=()):
    os.makedirs(d)
    shutil.copy(os.path.join(ROOT, "examples", "rift", "tolvena.inp"), d)
    subprocess.run([os.path.join(BIN, "tolvena-params"), "set", os.path.join(d, "tolvena.inp")] + SMALL_RIFT +
                   list(extra), check=True, capture_output=True)
    return d


def run_program(d):
    with open(os.path.join(d, "stdout.txt"), "w") as out:
        p = subprocess.run([os.path.join(BIN, "tolvena")], cwd=d, stdout=out, stderr=subprocess.PIPE, text=True,
                           timeout=300)
    if p.returncode != 999 % 256:
        raise AssertionError(f"tolvena in {d}: status {p.returncode}\n{p.stderr}")


def in_python(d, code):
    """Runs code (with numpy as np and tolvena_model's Model imported) in a new Python process
    whose standard output goes to d/stdout.txt; the code finds d in `run_dir` and writes its
    answers as JSON into the file `result_file`, which this returns read."""
    result = os.path.join(os.path.dirname(d), os.path.basename(d) + ".json")
    script = "import json\nimport numpy as np\nfrom tolvena_model import Model\n"
    script += f"result_file = {result!r}\nrun_dir = {d!r}\n" + textwrap.dedent(code)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([BIN, os.path.join(ROOT, "tools", "python")]))
    with open(os.path.join(d, "stdout.txt"), "w") as out:
        p = subprocess.run([sys.executable, "-c", script], stdout=out, stderr=subprocess.PIPE, text=True, env=env,
                           timeout=300)
    if p.returncode != 0:
        raise AssertionError(f"Python in {d}: status {p.returncode}\n{p.stderr}")
    with open(result) as f:
        return json.load(f)


def differing_files(a, b):
    names_a = sorted(set(os.listdir(a)) - NOT_COMPARED)
    names_b = sorted(set(os.listdir(b)) - NOT_COMPARED)
    if names_a != names_b:
        return [f"file lists differ: {names_a} / {names_b}"]
    out = []
    for n in names_a:
        with open(os.path.join(a, n), "rb") as fa, open(os.path.join(b, n), "rb") as fb:
            if fa.read() != fb.read():
                out.append(n)
    return out


@unittest.skipUnless(os.path.isdir(BIN) and have_module(), "the module tolvena_model is not built (python3-pybind11)")
class SteppedLikeTheProgram(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tolvena-model-")
        cls.program = make_run(os.path.join(cls.tmp, "program"))
        run_program(cls.program)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_the_same_steps_write_the_same_records(self):
        # Uneven pieces: one step, a few hundred, to a model time, then to the end.
        d = make_run(os.path.join(self.tmp, "stepped"))
        r = in_python(d, """
            m = Model(run_dir)
            steps = [m.step(1), m.step(250), m.advance_to(0.1234), m.step(10**9)]
            end = (m.nloop, m.time_myr, m.time_max_myr)
            after = m.step(5)  # none past time_max
            m.close()
            try:
                m.step(1)
                closed = "stepped"
            except RuntimeError as e:
                closed = str(e)
            json.dump(dict(steps=steps, end=end, after=after, closed=closed), open(result_file, "w"))
            """)
        with open(os.path.join(self.program, "stdout.txt")) as f:
            out = f.read()
        self.assertRegex(out, r"\n +(\d+)'s step\. +(?!\1's)\d+'s mstep", "the run should remesh")
        self.assertEqual(differing_files(self.program, d), [])
        nloop, t, tmax = r["end"]
        self.assertEqual(sum(r["steps"]), nloop)
        self.assertGreaterEqual(t, tmax)
        self.assertEqual(r["after"], 0)
        self.assertIn("closed", r["closed"])
        with open(os.path.join(self.program, "stdout.txt")) as a, open(os.path.join(d, "stdout.txt")) as b:
            self.assertEqual(a.read(), b.read())

    def test_the_views_are_the_saved_state(self):
        # Stepped to the program's last save, the views hold the saved fields (saves are
        # single precision).
        from tolvena import Run
        prog = Run(self.program)
        last = prog.saves[-1]
        d = make_run(os.path.join(self.tmp, "views"))
        r = in_python(d, f"""
            m = Model(run_dir)
            m.step({last.nloop})
            from tolvena import Run
            prog = Run({self.program!r})
            same = {{}}
            for name, v in [("cord", m.cord.transpose(2, 0, 1)), ("vel", m.vel.transpose(2, 0, 1)),
                            ("temp", m.temp), ("aps", m.aps), ("phasez", m.phase)]:
                s = np.asarray(prog.save_field(name))
                same[name] = [list(v.shape) == list(s.shape), bool(np.array_equal(v.astype(np.float32), s))]
            shapes = [list(m.cord.shape), list(m.temp.shape), list(m.aps.shape), [m.nz, m.nx]]
            try:
                m.cord[0, 0, 0] = 1.0
                writable = True
            except ValueError:
                writable = False
            try:
                Model(".")
                second = "started"
            except RuntimeError as e:
                second = str(e)
            json.dump(dict(same=same, shapes=shapes, writable=writable, second=second), open(result_file, "w"))
            """)
        for name, (shape_ok, equal) in r["same"].items():
            with self.subTest(field=name):
                self.assertTrue(shape_ok)
                self.assertTrue(equal)
        nz, nx = r["shapes"][3]
        self.assertEqual(r["shapes"][:3], [[nz, nx, 2], [nz, nx], [nz - 1, nx - 1]])
        self.assertFalse(r["writable"])
        self.assertIn("process-wide", r["second"])

    def test_the_heights_it_has_change_nothing(self):
        # Setting the surface to its own heights at every step refreshes the top triangles and
        # the next step's rates: the records stay the program's, bit for bit.
        d = make_run(os.path.join(self.tmp, "same-surface"))
        in_python(d, """
            m = Model(run_dir)
            while m.step(1):
                m.set_surface(m.surface.copy())
            m.close()
            json.dump({}, open(result_file, "w"))
            """)
        self.assertEqual(differing_files(self.program, d), [])


@unittest.skipUnless(os.path.isdir(BIN) and have_module(), "the module tolvena_model is not built (python3-pybind11)")
class NewSurfaceHeights(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolvena-model-")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def test_heights_are_taken_up_and_bad_ones_refused(self):
        # Without surface diffusion the top nodes move only with their velocities, so after a
        # step each is its set height plus vel dt exactly.
        d = make_run(os.path.join(self.tmp, "valley"), ["diff_top=0"])
        r = in_python(d, """
            m = Model(run_dir)
            m.step(20)
            z = m.surface.copy()
            z[10:20] -= 150.0  # a valley 150 m deep
            m.set_surface(z)
            held = bool(np.array_equal(m.surface, z))
            dt = m.dt
            m.step(1)
            moved = bool(np.array_equal(m.surface, z + m.vel[:, :, 1][0] * dt))
            refused = {}
            before = m.surface.copy()
            below = m.surface.copy()
            below[5] = m.cord[1, 5, 1] - 10.0  # under the node beneath it
            nan = m.surface.copy()
            nan[3] = float("nan")
            for name, bad in [("inverted", below), ("not finite", nan), ("too short", before[:-1])]:
                try:
                    m.set_surface(bad)
                    refused[name] = "taken"
                except ValueError as e:
                    refused[name] = str(e)
            unchanged = bool(np.array_equal(m.surface, before))
            n = m.advance_to(m.time_myr + 0.06)  # the next snapshot shows the valley
            json.dump(dict(held=held, moved=moved, refused=refused, unchanged=unchanged, n=n,
                           surface=m.surface.tolist()), open(result_file, "w"))
            """)
        self.assertTrue(r["held"])
        self.assertTrue(r["moved"])
        self.assertIn("would invert element (1, 5)", r["refused"]["inverted"])
        self.assertIn("top node 4 is not a finite number", r["refused"]["not finite"])
        self.assertIn("one value for each of the", r["refused"]["too short"])
        self.assertTrue(r["unchanged"])
        # The snapshot written after the change shows the valley against the same model left
        # alone: 120 to 145 m deep some 50 kyr later, the rest of the surface within 30 m (the
        # model answers the unloading).
        flat = make_run(os.path.join(self.tmp, "flat"), ["diff_top=0"])
        run_program(flat)
        from tolvena import Run
        valley, alone = Run(d), Run(flat)
        rec = valley.nsnap
        self.assertGreater(valley.time_myr(rec), valley.time_myr(1))
        dz = (valley.node_coords(rec)[1][0] - alone.node_coords(rec)[1][0]) * 1000.0
        self.assertLess(dz[10:20].max(), -100.0)
        self.assertLess(max(abs(v) for v in list(dz[:10]) + list(dz[20:])), 50.0)


@unittest.skipUnless(os.path.isdir(BIN) and have_module(), "the module tolvena_model is not built (python3-pybind11)")
class CoupledExample(unittest.TestCase):
    SCRIPT = os.path.join(ROOT, "examples", "coupled-landscape", "couple")

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="tolvena-model-")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def couple(self, *args):
        return subprocess.run([sys.executable, self.SCRIPT, "--bin-dir", BIN] + list(args), capture_output=True,
                              text=True, timeout=300)

    def test_a_short_coupled_run_keeps_its_rock_and_draws(self):
        fig = os.path.join(self.tmp, "c.png")
        p = self.couple("--work", os.path.join(self.tmp, "w"), "--figure", fig, "--time-myr", "0.06", "--every", "5")
        self.assertEqual(p.returncode, 0, p.stderr)
        balance = float(p.stdout.split("rock balance ")[1].split()[0])
        self.assertLess(abs(balance), 1e-6)
        with open(fig, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_mistakes_are_one_line(self):
        os.makedirs(os.path.join(self.tmp, "full", "x"))
        for args, said in [(["--every", "0"], "--every must be a positive"),
                           (["--work", os.path.join(self.tmp, "full")], "is not an empty directory"),
                           (["--bin-dir", self.tmp], "is not there: build first")]:
            with self.subTest(args=args):
                p = self.couple(*args)
                self.assertEqual(p.returncode, 1)
                self.assertIn(said, p.stderr)
                self.assertEqual(len(p.stderr.strip().splitlines()), 1)


if __name__ == "__main__":
    unittest.main()
