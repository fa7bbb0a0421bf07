"""tolvena-sweep against real runs: a 2 x 2 sweep of a small rift made, run through GNU parallel,
one run killed after its first save and the sweep run again; status and summary checked against
the runs' own files; the Slurm script run as one array task; and the refusals of make.

Needs the built programs (TOLVENA_BIN_DIR, default build/) and GNU parallel.
"""
import csv
import fcntl
import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TOOL = os.path.join(ROOT, "tools", "tolvena-sweep")
BIN = os.environ.get("TOLVENA_BIN_DIR", os.path.join(ROOT, "build"))
sys.path.insert(0, os.path.join(ROOT, "tools", "python"))

# The rift-small example shortened to 0.4 Myr (about 5000 steps, 1 s), with a snapshot and a save
# every 100 kyr, without remeshing (which would make a continued run remesh at other steps).
SMALL_RIFT = ["time_max=400", "dt_out=100", "dt_save=100", "dt_print=100", "remesh_on=0"]
GRID = ["sf_coh(1)=2e7,4e7", "bc_coef1(2)=3.168e-10,1.584e-10"]


def sweep(*args, env=None, check=None):
    p = subprocess.run([sys.executable, TOOL] + [str(a) for a in args], capture_output=True, text=True,
                       env=dict(os.environ, TOLVENA_BIN_DIR=BIN, **(env or {})), timeout=300)
    if check is not None and p.returncode != check:
        raise AssertionError(f"tolvena-sweep {' '.join(map(str, args))}: status {p.returncode}\n{p.stdout}\n{p.stderr}")
    return p


def have_reader():
    try:
        from tolvena import Run  # noqa: F401
    except ImportError:
        return False
    return True


def have_params():
    return os.access(os.path.join(BIN, "tolvena-params"), os.X_OK)


def make_base(d):
    os.makedirs(d)
    shutil.copy(os.path.join(ROOT, "examples", "rift-small", "tolvena.inp"), d)
    subprocess.run([os.path.join(BIN, "tolvena-params"), "set", os.path.join(d, "tolvena.inp")] + SMALL_RIFT,
                   check=True, capture_output=True)
    return d


def table(d, name, rows):
    path = os.path.join(d, name)
    with open(path, "w", newline="") as f:
        csv.writer(f).writerows(rows)
    return path


def manifest(out):
    with open(os.path.join(out, "manifest.csv"), newline="") as f:
        return list(csv.reader(f))


def state(out, run):
    with open(os.path.join(out, ".sweep", "runs", run, "state.json")) as f:
        return json.load(f)


def sysmsg_time(run_dir):
    """Model time (Myr) of the last "Loops: ... Time[Ma]: T" header of a run's log."""
    with open(os.path.join(run_dir, "sys.msg")) as f:
        lines = [line for line in f if line.startswith("Loops:")]
    return float(lines[-1].split("Time[Ma]:")[1])


def status_rows(out):
    text = sweep("status", out, check=0).stdout
    rows = {}
    for line in text.splitlines()[1:-1]:
        cells = line.split()
        rows[cells[0]] = line
    return rows


@unittest.skipUnless(shutil.which("parallel"), "GNU parallel is not installed (tools/setup)")
@unittest.skipUnless(have_params(), "tolvena-params is not built")
class SweepOfSmallRifts(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="sweep-test-")
        cls.base = make_base(os.path.join(cls.tmp, "base"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_made_run_killed_continued_and_summed_up(self):
        out = os.path.join(self.tmp, "sweep")
        p = sweep("make", self.base, out, "--grid", *GRID, check=0)
        rows = manifest(out)
        self.assertEqual(rows[0], ["run", "directory", "sf_coh(1)", "bc_coef1(2)"])
        self.assertEqual([r[2:] for r in rows[1:]], [["2e7", "3.168e-10"], ["2e7", "1.584e-10"],
                                                     ["4e7", "3.168e-10"], ["4e7", "1.584e-10"]])
        for r in rows[1:]:  # each run's parameter file holds its row's values
            got = subprocess.run([os.path.join(BIN, "tolvena-params"), "get", os.path.join(out, r[1], "tolvena.inp"),
                                  "sf_coh(1)", "bc_coef1(2)", "time_max"], capture_output=True, text=True).stdout.split()
            self.assertEqual([float(v) for v in got], [float(r[2]), float(r[3]), 400.0], r[0])
        # Making the same grid again adds nothing and leaves the manifest as it was.
        before = manifest(out)
        p = sweep("make", self.base, out, "--grid", *GRID, check=0)
        self.assertIn("nothing to add", p.stdout)
        self.assertEqual(manifest(out), before)

        # The uninterrupted reference of run-002, run by hand in a copy made before the sweep runs.
        ref = os.path.join(self.tmp, "reference")
        shutil.copytree(os.path.join(out, "run-002"), ref)
        reference = subprocess.Popen([os.path.join(BIN, "tolvena")], cwd=ref, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

        # First pass: run-002 is killed (SIGKILL, no chance to save) once it has saved once.
        first = subprocess.Popen([sys.executable, TOOL, "run", out, "-j", "2", "--threads", "1"], stdout=subprocess.PIPE,
                                 stderr=subprocess.STDOUT, text=True, env=dict(os.environ, TOLVENA_BIN_DIR=BIN))
        index = os.path.join(out, "run-002", "_contents.rs")
        deadline = time.time() + 60
        while time.time() < deadline and not (os.path.exists(index) and os.path.getsize(index) > 0):
            time.sleep(0.02)
        pid = state(out, "run-002")["program_pid"]
        os.kill(pid, signal.SIGKILL)
        text, _ = first.communicate(timeout=120)
        self.assertEqual(first.returncode, 1, text)
        self.assertIn("not finished: run-002", text)
        st = status_rows(out)
        self.assertIn("stopped", st["run-002"])
        self.assertIn("killed by signal 9", st["run-002"])
        for run in ("run-001", "run-003", "run-004"):
            self.assertIn("finished", st[run])

        # Second pass: only run-002 runs, continuing from its save; a Ctrl-C (SIGINT to the
        # command's process group) once it has saved again stops it.
        with open(index) as f:
            saves = len(f.readlines())
        second = subprocess.Popen([sys.executable, TOOL, "run", out, "-j", "2", "--threads", "1"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                  env=dict(os.environ, TOLVENA_BIN_DIR=BIN), start_new_session=True)
        deadline = time.time() + 60
        while time.time() < deadline and second.poll() is None:
            with open(index) as f:
                if len(f.readlines()) > saves:
                    break
            time.sleep(0.01)
        os.killpg(second.pid, signal.SIGINT)
        text, _ = second.communicate(timeout=120)
        self.assertEqual(second.returncode, 130, text)
        self.assertIn("running 1 of 4 runs", text)
        self.assertIn("stopped by signal", status_rows(out)["run-002"])

        # Third pass: run-002 continues again and ends normally.
        p = sweep("run", out, "-j", "2", "--threads", "1", check=0)
        self.assertIn("running 1 of 4 runs", p.stdout)
        with open(os.path.join(out, ".sweep", "runs", "run-002", "output.log")) as f:
            log = f.read()
        for attempt in (2, 3):
            self.assertRegex(log, rf"attempt {attempt} of run-002 .*continuing from save \d")
        self.assertEqual(log.count("you CONTINUE from"), 2)
        for run in ("run-001", "run-003"):
            with open(os.path.join(out, ".sweep", "runs", run, "output.log")) as f:
                self.assertNotIn("attempt 2", f.read(), "a finished run is not run again")
        with open(os.path.join(out, ".sweep", "joblog")) as f:
            jobs = [line.split("\t") for line in f if " task " in line]
        # Four jobs of the first pass and the last one (parallel may or may not log the job it
        # stopped on Ctrl-C); the last ended with 0.
        self.assertIn(len(jobs), (5, 6))
        self.assertTrue(jobs[-1][-1].strip().endswith("run-002"))
        self.assertEqual(jobs[-1][6], "0")
        self.assertIn("nothing to run", sweep("run", out, check=0).stdout)

        # status: every run finished at the model time its own log gives, of time_max = 0.4 Myr.
        st = status_rows(out)
        for r in rows[1:]:
            self.assertIn("finished", st[r[0]])
            self.assertEqual(state(out, r[0])["status"], 999 % 256)
            self.assertIn(f"{sysmsg_time(os.path.join(out, r[0])):.3f}", st[r[0]])

        self.assertEqual(reference.wait(timeout=120), 999 % 256)
        if have_reader():
            self.check_continued_run(os.path.join(out, "run-002"), ref)
            self.check_summary(out, rows)

    def check_continued_run(self, run_dir, ref):
        # The saved records are single precision, so the continued run follows the uninterrupted
        # one closely but not to the last bit. Measured at the last snapshot (0.3 Myr) after a
        # kill at 0.1 Myr, largest difference over the largest value: temperature 8e-5, plastic
        # strain 4e-4, node coordinates 3e-5; the bounds below leave a margin of ten or more.
        # (Later, once the shear band localises, the runs part further: 2e-2 in plastic strain
        # at 0.4 Myr, as after any small change, since strain softening amplifies it.)
        from tolvena import Run

        a, b = Run(run_dir), Run(ref)
        self.assertAlmostEqual(sysmsg_time(run_dir), sysmsg_time(ref), delta=1e-3)
        # The Ctrl-C stop wrote a save and a snapshot of its own step, a few steps after the
        # save it waited for, and the next continuation's snapshots come one interval after
        # that: the continued run holds one snapshot more, and its later ones lag by those few
        # steps (3 kyr measured). The two runs are compared at the latest snapshot time they share.
        self.assertEqual(len(a.snapshots), len(b.snapshots) + 1)
        shared = [(sa, sb) for sa in a.snapshots for sb in b.snapshots if abs(sa.time_myr - sb.time_myr) < 1e-3]
        self.assertTrue(shared)
        sa, sb = shared[-1]
        self.assertGreaterEqual(sb.time_myr, 0.2 - 1e-3)  # past the continuation from the kill
        for name, tol in (("temp", 1e-3), ("aps", 1e-2), ("mesh", 1e-3)):
            fa, fb = a.field(name, sa.rec), b.field(name, sb.rec)
            d = float(abs(fa - fb).max()) / float(abs(fb).max())
            self.assertLess(d, tol, name)

    def check_summary(self, out, rows):
        from tolvena import Run

        png = os.path.join(self.tmp, "summary.png")
        p = sweep("summary", out, "--plot", png, check=0)
        got = list(csv.DictReader(io.StringIO(p.stdout)))
        self.assertEqual([g["run"] for g in got], [r[0] for r in rows[1:]])
        for g, r in zip(got, rows[1:]):
            rd = os.path.join(out, r[0])
            run = Run(rd)
            last = run.snapshots[-1]
            self.assertEqual([g["sf_coh(1)"], g["bc_coef1(2)"]], r[2:])
            self.assertEqual((g["state"], g["exit_status"]), ("finished", str(999 % 256)))
            self.assertAlmostEqual(float(g["time_myr"]), sysmsg_time(rd), places=5)
            self.assertAlmostEqual(float(g["time_max_myr"]), 0.4)
            with open(os.path.join(rd, "area.dat")) as f:
                self.assertAlmostEqual(float(g["area_change"]), float(f.read().split("\n")[-2].split()[1]), places=12)
            self.assertAlmostEqual(float(g["snapshot_myr"]), last.time_myr, places=5)
            self.assertAlmostEqual(float(g["peak_aps"]), float(run.field("aps", last.rec).max()), places=5)
            self.assertAlmostEqual(float(g["max_temp_c"]), float(run.field("temp", last.rec).max()), places=3)
            top = run.node_coords(last.rec)[1][0]
            self.assertAlmostEqual(float(g["topo_range_km"]), float(top.max() - top.min()), places=5)
        with open(png, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")

    def test_failed_run_is_shown_with_its_status_and_message(self):
        out = os.path.join(self.tmp, "failing")
        sweep("make", self.base, table(self.tmp, "failing.csv", [["name", "time_max"], ["broken", "100"]]), out, check=0)
        with open(os.path.join(out, "broken", "tolvena.inp"), "w") as f:  # mangled by hand after make
            f.write("40 16\nbad\n")
        p = sweep("run", out, "-j", "1")
        self.assertEqual(p.returncode, 1)
        self.assertIn("not finished: broken", p.stdout)
        self.assertEqual(state(out, "broken")["status"], 1)
        row = status_rows(out)["broken"]
        self.assertIn("failed", row)
        self.assertIn("status 1, tolvena.inp line 2: expected a real for `x0` (statement 2), found 'bad'", row)

    def test_run_locked_by_a_program_is_left_alone(self):
        out = os.path.join(self.tmp, "locked")
        sweep("make", self.base, table(self.tmp, "locked.csv", [["name", "time_max"], ["held", "100"]]), out, check=0)
        # A program started by hand in the run directory holds its lock file.
        with open(os.path.join(out, "held", "tolvena.lock"), "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self.assertIn("running", status_rows(out)["held"])
            p = sweep("run", out, check=0)
            self.assertIn("left alone, running already: held", p.stdout)
            self.assertIn("running already", sweep("task", out, "held").stderr)
            self.assertFalse(os.path.exists(os.path.join(out, "held", "sys.msg")))
        self.assertIn("not started", status_rows(out)["held"])

    def test_account_of_runs_another_process_runs(self):
        out = os.path.join(self.tmp, "shared")
        rows = [["name", "time_max"], ["long", "400"], ["short", "100"]]
        sweep("make", self.base, table(self.tmp, "shared.csv", rows), out, check=0)
        env = dict(os.environ, TOLVENA_BIN_DIR=BIN)

        def wait_for_program(run):
            deadline = time.time() + 60
            while time.time() < deadline:
                try:
                    if "program_pid" in state(out, run):
                        return
                except (OSError, ValueError):
                    pass
                time.sleep(0.005)
            self.fail(f"{run} did not start")

        # A second `run` of the sweep takes "short" while the first runs "long": the first's
        # task for it finds the task lock held and leaves it; its account says it runs.
        first = subprocess.Popen([sys.executable, TOOL, "run", out, "-j", "1", "--threads", "1"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        wait_for_program("long")
        book = os.path.join(out, ".sweep", "runs", "short")
        os.makedirs(book, exist_ok=True)
        with open(os.path.join(book, "task.lock"), "a") as lock:  # what the other run's task holds
            fcntl.flock(lock, fcntl.LOCK_EX)
            text, _ = first.communicate(timeout=120)
        self.assertEqual(first.returncode, 0, text)
        self.assertIn("1 of 2 runs finished; still running: short\n", text)
        self.assertNotIn("not finished", text)
        self.assertFalse(os.path.exists(os.path.join(out, "short", "sys.msg")), "run once, by the other")

        # A run finished outside the sweep after a failed attempt: its own log has the last word.
        with open(os.path.join(book, "state.json"), "w") as f:
            json.dump({"state": "ended", "status": 1, "started": time.time() - 10}, f)
        p = subprocess.run([os.path.join(BIN, "tolvena")], cwd=os.path.join(out, "short"), capture_output=True)
        self.assertEqual(p.returncode, 999 % 256)
        self.assertIn("finished", status_rows(out)["short"])
        self.assertIn("nothing to run (2 of 2 finished)", sweep("run", out, check=0).stdout)

        # GNU parallel killed: the tasks go on, and the account calls their runs running.
        for r in ("long", "short"):
            shutil.rmtree(os.path.join(out, ".sweep", "runs", r))
            for f in os.listdir(os.path.join(out, r)):
                if f != "tolvena.inp":
                    os.remove(os.path.join(out, r, f))
        again = subprocess.Popen([sys.executable, TOOL, "run", out, "-j", "1", "--threads", "1"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, env=env)
        wait_for_program("long")
        with open(f"/proc/{again.pid}/task/{again.pid}/children") as f:
            (parallel,) = [int(c) for c in f.read().split()]
        os.kill(parallel, signal.SIGKILL)
        text, _ = again.communicate(timeout=120)
        self.assertEqual(again.returncode, 1, text)
        self.assertIn("0 of 2 runs finished; still running: long; not finished: short\n", text)
        self.assertIn("GNU parallel was ended by signal 9", text)
        deadline = time.time() + 60
        while time.time() < deadline and "finished" not in status_rows(out)["long"]:
            time.sleep(0.05)
        self.assertIn("finished", status_rows(out)["long"])

    def test_slurm_script_runs_as_one_array_task(self):
        out = os.path.join(self.tmp, "slurm")
        t = table(self.tmp, "slurm.csv", [["name", "time_max"], ["short", "100"], ["long", "200"]])
        sweep("make", self.base, t, out, check=0)
        script = os.path.join(self.tmp, "sweep.sbatch")
        p = sweep("slurm", out, "--time", "01:00:00", "--mem", "1G", "--cpus-per-task", "2", "--max-running", "1",
                  "-o", script, check=0)
        with open(script) as f:
            text = f.read()
        for line in ("#SBATCH --array=1-2%1", "#SBATCH --cpus-per-task=2", "#SBATCH --time=01:00:00",
                     "#SBATCH --mem=1G", "#SBATCH --requeue"):
            self.assertIn(line + "\n", text)
        env = dict(os.environ, SLURM_ARRAY_TASK_ID="2", SLURM_CPUS_PER_TASK="2", SLURM_JOB_ID="7")
        env.pop("TOLVENA_BIN_DIR", None)
        p = subprocess.run(["bash", script], env=env, capture_output=True, text=True, timeout=120)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(state(out, "long")["status"], 999 % 256)
        self.assertEqual(state(out, "long")["threads"], "2")
        self.assertEqual(state(out, "long")["slurm_array_task_id"], "2")
        self.assertFalse(os.path.exists(os.path.join(out, "short", "sys.msg")), "task 2 runs the second row only")
        st = status_rows(out)
        self.assertIn("not started", st["short"])
        self.assertIn("finished", st["long"])
        self.assertAlmostEqual(sysmsg_time(os.path.join(out, "long")), 0.2, delta=1e-3)
        # Written again, the script holds only the run that is not finished.
        sweep("slurm", out, "-o", script, check=0)
        with open(script) as f:
            self.assertIn("#SBATCH --array=1\n", f.read())


@unittest.skipIf(os.path.relpath(BIN, ROOT).startswith(".."), "the programs are not built in the checkout")
class ProgramsOfTheCheckout(unittest.TestCase):
    def test_found_in_the_build_folder_without_any_setting(self):
        # What a user gets who only ran tools/build: no TOLVENA_BIN_DIR, nothing on PATH.
        env = {k: v for k, v in os.environ.items() if k != "TOLVENA_BIN_DIR"}
        env.update(PATH="/usr/bin:/bin", BUILD_DIR=os.path.relpath(BIN, ROOT))
        with tempfile.TemporaryDirectory() as tmp:
            shutil.copy(os.path.join(ROOT, "examples", "rift-small", "tolvena.inp"), tmp)
            p = subprocess.run([sys.executable, TOOL, "make", tmp, os.path.join(tmp, "out"), "--grid", "time_max=100"],
                               capture_output=True, text=True, env=env, cwd=tmp)
            self.assertEqual(p.returncode, 0, p.stderr)
            p = subprocess.run([sys.executable, TOOL, "status", os.path.join(tmp, "out")],
                               capture_output=True, text=True, env=env, cwd=tmp)
            self.assertIn("not started", p.stdout)


@unittest.skipUnless(have_params(), "tolvena-params is not built")
class MakeRefusals(unittest.TestCase):
    """Each bad request is refused with one line naming what is wrong, and writes nothing."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="sweep-make-")
        self.base = os.path.join(self.tmp, "base")
        os.makedirs(self.base)
        shutil.copy(os.path.join(ROOT, "examples", "rift-small", "tolvena.inp"), self.base)

    def tearDown(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def test_bad_tables_and_grids_write_nothing(self):
        t = lambda name, rows: table(self.tmp, name, rows)  # noqa: E731
        # (what, TABLE or None, arguments after OUT_DIR, message)
        cases = [
            ("unknown member", None, ["--grid", "no_such_member=1,2"], "row run-001"),
            ("bad value", None, ["--grid", "time_max=1000,soon"], "row run-002"),
            ("index outside the table", None, ["--grid", "visc_ref(99)=1e21"], "row run-001"),
            ("table and grid", t("a.csv", [["time_max"], ["10"]]), ["--grid", "time_max=1"], "not both"),
            ("neither", None, [], "either a TABLE"),
            ("name twice", t("b.csv", [["name", "time_max"], ["a", "1"], ["a", "2"]]), [], "given twice"),
            ("name outside OUT_DIR", t("c.csv", [["name", "time_max"], ["../x", "1"]]), [], "run name '../x'"),
            ("short row", t("d.csv", [["name", "time_max"], ["a"]]), [], "1 values for 2 columns"),
            ("member spelt wrong", None, ["--grid", "time max=1"], "not a member name"),
            ("grid without values", None, ["--grid", "time_max="], "expected NAME=V1,V2"),
        ]
        for what, tab, rest, message in cases:
            with self.subTest(what):
                out = os.path.join(self.tmp, "out-" + what.replace(" ", "-"))
                p = sweep("make", self.base, *([tab] if tab else []), out, *rest)
                self.assertEqual(p.returncode, 1, p.stdout + p.stderr)
                self.assertIn(message, p.stderr)
                self.assertNotIn("Traceback", p.stderr)
                self.assertFalse(os.path.exists(out), "nothing written")

    def test_existing_sweep_gains_new_rows_and_refuses_changed_ones(self):
        out = os.path.join(self.tmp, "out")
        t1 = table(self.tmp, "t1.csv", [["name", "time_max"], ["a", "100"], ["b", "200"]])
        sweep("make", self.base, t1, out, check=0)
        before = manifest(out)
        changed = table(self.tmp, "t2.csv", [["name", "time_max"], ["a", "100"], ["b", "300"], ["c", "400"]])
        p = sweep("make", self.base, changed, out)
        self.assertEqual(p.returncode, 1)
        self.assertIn("row b differs from the manifest's: time_max is 200 there and 300 here", p.stderr)
        self.assertEqual(manifest(out), before)
        self.assertFalse(os.path.exists(os.path.join(out, "c")))
        grown = table(self.tmp, "t3.csv", [["name", "time_max"], ["a", "1e2"], ["c", "400"]])
        sweep("make", self.base, grown, out, check=0)
        self.assertEqual(manifest(out)[1:], before[1:] + [["c", "c", "400"]])
        other = table(self.tmp, "t4.csv", [["name", "dt_out"], ["d", "10"]])
        p = sweep("make", self.base, other, out)
        self.assertIn("the sweep varies time_max, the new rows vary dt_out", p.stderr)
        os.mkdir(os.path.join(out, "e"))
        p = sweep("make", self.base, table(self.tmp, "t5.csv", [["name", "time_max"], ["e", "5"]]), out)
        self.assertIn("exists but is not a run of the manifest", p.stderr)

    def test_outputs_of_a_run_in_the_base_are_not_copied(self):
        for f, text in (("_contents.rs", "   1     100   0.10\n"), ("sys.msg", "x\n"), ("temp.0", ""), ("phasedat.inp", "1\n")):
            with open(os.path.join(self.base, f), "w") as fh:
                fh.write(text)
        out = os.path.join(self.tmp, "out")
        p = sweep("make", self.base, out, "--grid", "time_max=100", check=0)
        self.assertEqual(sorted(os.listdir(os.path.join(out, "run-001"))), ["phasedat.inp", "tolvena.inp"])
        self.assertIn("left out 3 output files", p.stdout)


if __name__ == "__main__":
    unittest.main()
