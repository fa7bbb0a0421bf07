"""tolvena-status on a hand-written run with known file times, with a program named tolvena
working in it (a copy of sleep), then without it: progress, speed, wall time to the end and
whether the program runs."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic  # noqa: E402


BIN = os.environ.get("TOLVENA_BIN_DIR", os.path.join(ROOT, "build"))


def tool(*args, env=None):
    return subprocess.run(["/usr/bin/python3", os.path.join(ROOT, "tools", "tolvena-status"), *args],
                          capture_output=True, text=True, timeout=60, env=env)


class StatusTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="tolvena-status-")
        self.run = os.path.join(self.dir, "run")
        synthetic.write_run(self.run)
        # the save at 1.0 Myr written an hour before the snapshot at 1.5 Myr, written now
        with open(os.path.join(self.run, "time.rs"), "wb") as f:
            f.write(np.array([1.0 * synthetic.SEC_MYR, 3.0e10], dtype="<f8").tobytes())
        now = time.time()
        os.utime(os.path.join(self.run, "nxnz.0"), (now - 7200, now - 7200))
        os.utime(os.path.join(self.run, "time.rs"), (now - 3600, now - 3600))
        os.utime(os.path.join(self.run, "time.0"), (now, now))

    def tearDown(self):
        shutil.rmtree(self.dir)

    def test_a_run_in_progress_and_stopped(self):
        fake = os.path.join(self.dir, "tolvena")
        shutil.copy(shutil.which("sleep"), fake)
        proc = subprocess.Popen([fake, "60"], cwd=self.run)
        try:
            p = tool(self.run, "--time-max", "3.5")
        finally:
            proc.kill()
            proc.wait()
        self.assertEqual(p.returncode, 0, p.stderr)
        out = p.stdout
        self.assertIn("last snapshot:    2 at 1.500 Myr", out)
        self.assertIn("last save:        1 at 1.000 Myr, step 200", out)
        self.assertIn("last diagnostics: step 2000", out)
        self.assertIn(" 42.9 %  1.500 of 3.500 Myr", out)
        self.assertIn("[" + "#" * 17 + "-" * 23 + "]", out)
        self.assertIn("speed:            0.5 Myr of model time per wall-clock hour (between save 1 and snapshot 2)", out)
        self.assertRegex(out, r"to the end:       about (3:59:5[0-9]|4:00:00) of wall time")
        self.assertIn(f"process:          running (pid {proc.pid})", out)

        p = tool(self.run, "--time-max", "3.5")
        self.assertIn("process:          not running here", p.stdout)
        self.assertNotIn("to the end", p.stdout)
        with open(os.path.join(self.run, "sys.msg"), "w") as f:
            f.write("Loops: 300 Time[Ma]: 3.5000001\nCongratulations !\n")
        p = tool(self.run, "--time-max", "3.5")
        self.assertIn("100.0 %  3.500 of 3.500 Myr", p.stdout)
        self.assertIn("(finished)", p.stdout)

    def test_time_max_comes_from_the_parameter_file(self):
        # found through the checkout's build folder, as a user running tools/ from a checkout has it
        shutil.copy(os.path.join(ROOT, "examples", "rift-small", "tolvena.inp"), self.run)
        env = {k: v for k, v in os.environ.items() if k != "TOLVENA_BIN_DIR"}
        env["BUILD_DIR"] = os.path.relpath(BIN, ROOT)
        env["PATH"] = "/usr/bin:/bin"
        p = tool(self.run, env=env)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(" 75.0 %  1.500 of 2.000 Myr", p.stdout)

    def write_log(self, *records):
        with open(os.path.join(self.run, "sys.msg"), "w") as f:
            for t, text in records:
                f.write(f"Loops: 0 Time[Ma]: {t!r}\n{text}\n")

    def started(self, seconds_ago):
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(time.time() - seconds_ago))
        return (0.0, f"tolvena 0.1.0, commit 4a426c8 started {stamp} UTC in {self.run}")

    def test_the_log_gives_time_max_the_speed_over_the_run_and_how_it_ended(self):
        # time_max 2 Myr in the parameter file, edited after the start: the run's own is 3 Myr
        shutil.copy(os.path.join(ROOT, "examples", "rift-small", "tolvena.inp"), self.run)
        cont = (1.0, "run: continuation to time_max 3 Myr, 4 threads, vector instructions sse2")
        stop = (1.5, "stopped by signal 15 at time 1.5000001 Myr (step 300); a save and a snapshot of that step "
                     "were written: start the run again to continue")
        end = (1.5, "end: exit status 75 after 1:00:00 of wall time (3600 s); 100 steps and 0.5 Myr in this run: "
                    "100 steps and 0.5 Myr of model time per wall-clock hour")
        self.write_log(self.started(4000), cont, stop, end)
        p = tool(self.run)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn(" 50.0 %  1.500 of 3.000 Myr", p.stdout)
        self.assertIn("speed:            0.5 Myr of model time per wall-clock hour "
                      "(mean of the run from 1.000 Myr, 1:00:00 of wall time)", p.stdout)
        self.assertIn("process:          not running; stopped by signal 15 at 1.500 Myr after a save", p.stdout)

        failed = (1.5, "write error on temp.0 (no space left on device); the run stops")
        self.write_log(self.started(4000), cont, failed, (1.5, end[1].replace("status 75", "status 1")))
        p = tool(self.run)
        self.assertIn("process:          not running; the latest start ended with exit status 1: write error on temp.0 "
                      "(no space left on device); the run stops", p.stdout)

        # Still running (no end yet): from its start, three hours ago at 0 Myr, to the snapshot
        # at 1.5 Myr written now; not from the two latest records, an hour apart.
        self.write_log(self.started(3 * 3600), (0.0, cont[1].replace("continuation", "new start")))
        p = tool(self.run)
        self.assertIn("speed:            0.5 Myr of model time per wall-clock hour (from the start at 0.000 Myr", p.stdout)

        # Finished by its own normal end; a start refused after it (no "run: " record) is told
        # as it ended, and the files still hold the finished run.
        finished = (self.started(4000), cont, (3.0, end[1].replace("75", "999")), (3.0, "Congratulations !"))
        self.write_log(*finished)
        p = tool(self.run)
        self.assertIn("(finished)", p.stdout)
        refused = (0.0, "_contents.0: missing; the run's index is needed to continue it")
        self.write_log(*finished, self.started(10), refused,
                       (0.0, "end: exit status 1 after 0:00:00 of wall time (0 s)"))
        p = tool(self.run)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn("(finished)", p.stdout)
        self.assertIn("process:          not running; the latest start ended with exit status 1: "
                      f"{refused[1]}; the run's files hold a run finished at 3.000 Myr", p.stdout)
        # A start that began its run and then failed leaves no finished run behind.
        self.write_log(*finished, self.started(10), cont, failed,
                       (1.5, end[1].replace("status 75", "status 1")))
        p = tool(self.run)
        self.assertIn("the latest start ended with exit status 1: write error on temp.0", p.stdout)
        self.assertNotIn("finished", p.stdout)

        # A damaged log is read as far as it goes, without a traceback.
        self.write_log((0.0, "tolvena 0.1.0, commit x started 2026-13-45 99:00:00 UTC in /x"),
                       (0.0, "run: new start to time_max abc Myr"), (0.0, "end: exit status 1 after 0:00:00 of wall time (x s)"))
        p = tool(self.run)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("of 2.000 Myr", p.stdout)  # the parameter file's time_max
        self.assertIn("ended with exit status 1", p.stdout)

    def test_a_start_that_failed_before_its_first_snapshot_and_not_a_run(self):
        for name in os.listdir(self.run):
            os.remove(os.path.join(self.run, name))
        wrong = "tolvena.inp line 63: expected a real for `rho0(1)` (statement 30), found '28O0.'"
        self.write_log(self.started(10), (0.0, wrong), (0.0, "end: exit status 1 after 0:00:00 of wall time (0 s)"))
        p = tool(self.run)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertIn("(no grid nxnz.0 written yet)", p.stdout)
        self.assertIn("last snapshot:    none yet", p.stdout)
        self.assertIn(f"process:          not running; the latest start ended with exit status 1: {wrong}\n", p.stdout)

        # (case, the log's text or None for no log, the directory asked about, the message)
        cases = [("neither a grid nor a log", None, "run", "run: not a run directory"),
                 ("a log without a start record", "Loops: 0 Time[Ma]: 0.0\nsomething\n", "run",
                  "run: not a run directory"),
                 ("no directory", None, "nothing", "nothing: not a directory")]
        log = os.path.join(self.run, "sys.msg")
        for what, text, name, said in cases:
            with self.subTest(what):
                if os.path.exists(log):
                    os.remove(log)
                if text is not None:
                    with open(log, "w") as f:
                        f.write(text)
                p = tool(os.path.join(self.dir, name))
                self.assertEqual(p.returncode, 1)
                self.assertEqual(p.stdout, "")
                self.assertEqual(len(p.stderr.splitlines()), 1, p.stderr)
                self.assertIn(said, p.stderr)

if __name__ == "__main__":
    unittest.main()
