"""Parameter sweeps: many runs of one model that differ in a few parameter values.

A sweep is a folder OUT_DIR holding one run directory per row of a table, each a copy of a base
model directory with its values set by `tolvena-params set`, and a manifest (OUT_DIR/manifest.csv:
run, directory, one column per varied member). The runs themselves are plain tolvena runs: the
program is started in the run directory and continues from its last save when started again.
Everything the sweep keeps for itself lives under OUT_DIR/.sweep/ and never inside a run
directory: per run, the program's standard output and error of every attempt (output.log) and
the state of the latest attempt (state.json: host, process ids, exit status), plus the GNU
parallel job log and the Slurm scripts.
"""
import argparse
import csv
import fcntl
import itertools
import json
import math
import os
import re
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import textwrap
import time

from .reader import FormatError, Run, find_program, missing_program, params_value, tool_path
from .status import log_end, processes_in, read_log

MANIFEST = "manifest.csv"
BOOK = ".sweep"
NORMAL_END = 999 % 256  # the program ends a normal run with 999; the shell sees its low byte
STOPPED_AFTER_SAVE = 75  # the program's status after SIGTERM or SIGINT: saved, to be continued
# Signals that stop a run from outside (a user, a scheduler, the kernel): the run is continued
# from its last save. Any other signal (a crash) makes the run failed.
STOP_SIGNALS = {signal.SIGKILL, signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGXCPU, signal.SIGUSR1}
RUN_NAME = re.compile(r"^[A-Za-z0-9][A-Za-z0-9._+-]*$")
MEMBER = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*(\([0-9]+\))?$")
# Files a run writes into its directory: never copied from a base directory into a new run.
OUTPUT_NAMES = {"sys.msg", "area.dat", "temp0.dat", "vbc.s", "platform.s", "restart.rec", "restart.rec.used"}
OUTPUT_SUFFIXES = (".0", ".rs", ".lock")


class SweepError(Exception):
    """A user's mistake or a refused request: one line on standard error, status 1."""


# ---------------------------------------------------------------------------------------------
# Programs


def program(name):
    """Absolute path of a program of tolvena (see reader.program_dir)."""
    p = find_program(name)
    if not p:
        raise SweepError(missing_program(name))
    return os.path.abspath(p)


def this_tool():
    return tool_path("tolvena-sweep") or "tolvena-sweep"


# ---------------------------------------------------------------------------------------------
# Small file helpers


def file_mode():
    """The mode a new file gets from the user's umask (a temporary file is made 0600)."""
    mask = os.umask(0)
    os.umask(mask)
    return 0o666 & ~mask


def write_atomic(path, text):
    """Writes text to a temporary name beside path and renames it into place."""
    d = os.path.dirname(path) or "."
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", suffix=".tmp", dir=d)
    try:
        os.fchmod(fd, file_mode())
        with os.fdopen(fd, "w", newline="") as f:
            f.write(text)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise


def last_lines(path, n=200, limit=1 << 16):
    """The last n lines of a text file (reading at most its last limit bytes); [] if missing."""
    try:
        with open(path, "rb") as f:
            f.seek(0, os.SEEK_END)
            size = f.tell()
            f.seek(max(0, size - limit))
            data = f.read()
    except OSError:
        return []
    return data.decode("utf-8", "replace").splitlines()[-n:]


def plural(n, word):
    return f"{n} {word}" + ("" if n == 1 else "s")


def same_value(a, b):
    """Two values of a member as written: equal as numbers when both are numbers."""
    try:
        return float(a) == float(b)
    except ValueError:
        return a.strip() == b.strip()


# ---------------------------------------------------------------------------------------------
# Manifest


class Sweep:
    """The manifest of OUT_DIR: run names in order, the varied members, their values per run."""

    def __init__(self, out_dir, members=None, runs=None):
        self.out = os.path.abspath(out_dir)
        self.members = members or []
        self.runs = runs or []  # [(name, directory, {member: value})]

    @property
    def manifest(self):
        return os.path.join(self.out, MANIFEST)

    @classmethod
    def load(cls, out_dir, must_exist=True):
        s = cls(out_dir)
        if not os.path.exists(s.manifest):
            if must_exist:
                raise SweepError(f"{s.manifest}: no such file (make the sweep first: tolvena-sweep make)")
            return s
        try:
            with open(s.manifest, newline="") as f:
                rows = list(csv.reader(f))
        except (OSError, UnicodeDecodeError, csv.Error) as e:
            raise SweepError(f"{s.manifest}: cannot read it ({e})")
        if not rows or rows[0][:2] != ["run", "directory"]:
            raise SweepError(f"{s.manifest}: not a sweep manifest (its header must start with run,directory)")
        s.members = rows[0][2:]
        for k, r in enumerate(rows[1:], start=2):
            if not r:
                continue
            if len(r) != len(rows[0]) or not RUN_NAME.match(r[0]) or r[1] != r[0]:
                raise SweepError(f"{s.manifest} line {k}: not a run of this sweep ({','.join(r)})")
            s.runs.append((r[0], r[1], dict(zip(s.members, r[2:]))))
        return s

    def text(self):
        lines = []

        class W:
            def write(self, t):
                lines.append(t)

        w = csv.writer(W(), lineterminator="\n")
        w.writerow(["run", "directory"] + self.members)
        for name, d, vals in self.runs:
            w.writerow([name, d] + [vals[m] for m in self.members])
        return "".join(lines)

    def names(self):
        return [r[0] for r in self.runs]

    def run_dir(self, name):
        return os.path.join(self.out, name)

    def book_dir(self, name):
        return os.path.join(self.out, BOOK, "runs", name)

    def find(self, name):
        for r in self.runs:
            if r[0] == name:
                return r
        raise SweepError(f"{self.manifest}: no run named {name}")


# ---------------------------------------------------------------------------------------------
# make


def read_table(path):
    """Rows of a CSV table: (name or None, {member: value}) and the member columns in order."""
    try:
        with open(path, newline="", encoding="utf-8-sig") as f:  # a spreadsheet may write a BOM
            rows = [r for r in csv.reader(f) if any(c.strip() for c in r)]
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise SweepError(f"{path}: cannot read it ({e})")
    if not rows:
        raise SweepError(f"{path}: the table is empty (a header of member names and one row per run)")
    header = [c.strip() for c in rows[0]]
    named = "name" in header
    members = [c for c in header if c != "name"]
    check_members(members, path)
    if len(set(header)) != len(header):
        raise SweepError(f"{path}: a column is named twice in the header ({','.join(header)})")
    out = []
    for k, r in enumerate(rows[1:], start=2):
        cells = [c.strip() for c in r]
        if len(cells) != len(header):
            raise SweepError(f"{path} line {k}: {len(cells)} values for {len(header)} columns")
        row = dict(zip(header, cells))
        for m in members:
            check_value(row[m], f"{path} line {k}, column {m}")
        out.append((row["name"] if named else None, {m: row[m] for m in members}))
    if not out:
        raise SweepError(f"{path}: the table has a header but no row")
    return members, out


def read_grid(items):
    members, axes = [], []
    for item in items:
        name, eq, values = item.partition("=")
        vals = [v.strip() for v in values.split(",")]
        if not eq or not name.strip() or not all(vals):
            raise SweepError(f"--grid {item}: expected NAME=V1,V2,... (e.g. visc_ref(2)=1e21,1e22)")
        for v in vals:
            check_value(v, f"--grid {item}")
        members.append(name.strip())
        axes.append(vals)
    check_members(members, "--grid")
    return members, [(None, dict(zip(members, combo))) for combo in itertools.product(*axes)]


def check_members(members, where):
    if not members:
        raise SweepError(f"{where}: no member to vary")
    for m in members:
        if not MEMBER.match(m):
            raise SweepError(f"{where}: '{m}' is not a member name (e.g. time_max, visc_ref(2))")
    if len(set(members)) != len(members):
        raise SweepError(f"{where}: a member is varied twice ({','.join(members)})")


def check_value(v, where):
    if not v or any(c.isspace() for c in v) or "," in v:
        raise SweepError(f"{where}: '{v}' is not one value")


def input_files(base):
    """The files of a base directory that a new run takes over: every regular file except what
    a run writes (snapshots, saves, logs), so a base that was itself run starts its copies anew."""
    keep, skipped = [], []
    for f in sorted(os.listdir(base)):
        p = os.path.join(base, f)
        if not os.path.isfile(p):
            continue
        if f in OUTPUT_NAMES or f.endswith(OUTPUT_SUFFIXES):
            skipped.append(f)
        else:
            keep.append(f)
    return keep, skipped


def cmd_make(a):
    base = os.path.abspath(a.base_dir)
    if not os.path.isfile(os.path.join(base, "tolvena.inp")):
        raise SweepError(f"{base}: no tolvena.inp in the base directory")
    if (a.table is None) == (not a.grid):
        raise SweepError("give either a TABLE or --grid NAME=V1,V2,... (not both)")
    members, rows = read_table(a.table) if a.table else read_grid(a.grid)

    out = os.path.abspath(a.out_dir)
    if os.path.exists(out) and not os.path.isdir(out):
        raise SweepError(f"{out}: exists and is not a directory")
    sweep = Sweep.load(out, must_exist=False)
    existing = {r[0]: r for r in sweep.runs}
    if sweep.runs and set(sweep.members) != set(members):
        raise SweepError(
            f"{sweep.manifest}: the sweep varies {','.join(sweep.members)}, the new rows vary "
            f"{','.join(members)}: make them into another OUT_DIR")
    if not sweep.runs:
        sweep.members = members

    # Which rows are new, which are already there, which conflict.
    new, seen = [], set()
    numbers = [int(m.group(1)) for n in existing for m in [re.match(r"^run-(\d+)$", n)] if m]
    next_number = max(numbers, default=0) + 1
    width = max(3, len(str(len(rows) + next_number)))
    for name, vals in rows:
        if name is None:
            same = [r for r in sweep.runs + new if all(same_value(r[2][m], vals[m]) for m in members)]
            if same:
                continue
            while True:
                name = f"run-{next_number:0{width}d}"
                next_number += 1
                if name not in existing and name not in seen:
                    break
        else:
            if not RUN_NAME.match(name):
                raise SweepError(f"{a.table}: run name '{name}' must be letters, digits, '.', '_', '+' or '-', not starting with a dot or a dash")
            if name in seen:
                raise SweepError(f"{a.table}: run name {name} is given twice")
            if name in existing:
                old = existing[name][2]
                diff = [m for m in members if not same_value(old[m], vals[m])]
                if diff:
                    m = diff[0]
                    raise SweepError(
                        f"{a.table}: row {name} differs from the manifest's: {m} is {old[m]} there and {vals[m]} here")
                seen.add(name)
                continue
        if os.path.lexists(os.path.join(out, name)):
            raise SweepError(f"{os.path.join(out, name)}: exists but is not a run of the manifest; remove it or name the row otherwise")
        seen.add(name)
        new.append((name, name, vals))

    if not new:
        print(f"{out}: nothing to add, all {len(rows)} rows are there already")
        return 0

    # Every new row is set on a scratch copy first: a bad name or value stops everything here.
    params = program("tolvena-params")
    files, skipped = input_files(base)
    texts = {}
    with tempfile.TemporaryDirectory(prefix="tolvena-sweep-") as scratch:
        for f in files:
            shutil.copy2(os.path.join(base, f), os.path.join(scratch, f))
        inp = os.path.join(scratch, "tolvena.inp")
        with open(os.path.join(base, "tolvena.inp"), "rb") as f:
            original = f.read()
        failures = []
        for name, _, vals in new:
            with open(inp, "wb") as f:
                f.write(original)
            settings = [f"{m}={vals[m]}" for m in members]
            p = subprocess.run([params, "set", "tolvena.inp"] + settings, cwd=scratch, capture_output=True, text=True)
            if p.returncode != 0:
                why = (p.stderr.strip() or p.stdout.strip() or f"status {p.returncode}").splitlines()[-1]
                # The refusal names the scratch copy; only the reason is the user's.
                why = re.sub(r"^tolvena-params: (set refused: )?", "", why)
                why = re.sub(r";? *tolvena\.inp is unchanged\.?$", "", why)
                failures.append(f"row {name} ({' '.join(settings)}): {why}")
                continue
            with open(inp, "rb") as f:
                texts[name] = f.read()
    if failures:
        for line in failures:
            print(f"tolvena-sweep make: {line}", file=sys.stderr)
        raise SweepError(f"{len(failures)} of {len(new)} rows refused; nothing written into {out}")

    # Build each run in a staging folder of the sweep, then move it into place and list it.
    os.makedirs(os.path.join(out, BOOK), exist_ok=True)
    staging = tempfile.mkdtemp(prefix="make-", dir=os.path.join(out, BOOK))
    try:
        for name, _, _ in new:
            d = os.path.join(staging, name)
            os.mkdir(d)
            for f in files:
                if f != "tolvena.inp":
                    shutil.copy2(os.path.join(base, f), os.path.join(d, f))
            with open(os.path.join(d, "tolvena.inp"), "wb") as f:
                f.write(texts[name])
        for name, _, _ in new:
            os.rename(os.path.join(staging, name), os.path.join(out, name))
        sweep.runs += new
        write_atomic(sweep.manifest, sweep.text())
    finally:
        shutil.rmtree(staging, ignore_errors=True)
    note = f" (left out {len(skipped)} output files of an earlier run in the base: {' '.join(skipped[:5])}{' ...' if len(skipped) > 5 else ''})" if skipped else ""
    print(f"{out}: made {plural(len(new), 'run')}, {len(sweep.runs)} in the manifest{note}")
    return 0


# ---------------------------------------------------------------------------------------------
# The state of a run


def read_state(sweep, name):
    try:
        with open(os.path.join(sweep.book_dir(name), "state.json")) as f:
            return json.load(f)
    except (OSError, ValueError):
        return None


def pid_alive(pid):
    """Whether a process of this machine with this id runs a tolvena program (a zombie that
    waits to be reaped does not)."""
    if not isinstance(pid, int) or pid <= 0:
        return False
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    try:
        with open(f"/proc/{pid}/stat") as f:
            if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                return False
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            return b"tolvena" in f.read()  # not a process that got the number since
    except (OSError, IndexError):
        return True


def lock_held(d):
    """Whether a process holds a lock on a "*.lock" file of directory d, from the kernel's table
    of locks (the program locks one in its run directory while it runs, a sweep task one in its
    bookkeeping folder). Reads only: taking the lock to test it could refuse a run starting at
    that moment."""
    files = set()
    try:
        for f in os.listdir(d):
            if f.endswith(".lock"):
                st = os.stat(os.path.join(d, f))
                files.add((os.major(st.st_dev), os.minor(st.st_dev), st.st_ino))
    except OSError:
        return False
    if not files:
        return False
    try:
        with open("/proc/locks") as f:
            for line in f:
                for x in line.split():
                    parts = x.split(":")
                    if len(parts) == 3:
                        try:
                            key = (int(parts[0], 16), int(parts[1], 16), int(parts[2]))
                        except ValueError:
                            continue
                        if key in files:
                            return True
    except OSError:
        return False
    return False


def has_outputs(run_dir):
    return any(os.path.exists(os.path.join(run_dir, f)) for f in ("sys.msg", "_contents.0", "_contents.rs", "area.dat"))


def ended_normally(run_dir, since=None):
    """Whether the run's own log "sys.msg" ends with the normal end of the program's latest
    start (nxnz.0 is rewritten at every start), written after `since` (seconds since the epoch)
    when given."""
    try:
        run = Run(run_dir)
    except (FormatError, OSError):
        return False
    if log_end(read_log(run.file("sys.msg"))) is None:
        return False
    try:
        written = os.path.getmtime(run.file("sys.msg"))
        return written >= os.path.getmtime(run.file("nxnz.0")) and (since is None or written >= since - 1)
    except OSError:
        return False


def run_state(sweep, name, own_task=False):
    """(state, detail): state is one of not started, running, finished, stopped, failed, read
    from the run's own files first (the program's lock and process, the end of its log), then
    from the sweep's record of its latest attempt. own_task: asked by the task that holds the
    run's task lock."""
    rd = sweep.run_dir(name)
    st = read_state(sweep, name)
    if st and st.get("state") == "running":
        if st.get("host") != socket.gethostname():
            return "running", f"on {st.get('host')}"
        if pid_alive(st.get("pid", -1)) or pid_alive(st.get("program_pid", -1)):
            return "running", ""
    if lock_held(rd) or not own_task and lock_held(sweep.book_dir(name)):
        return "running", ""
    # The program holds its lock file while it runs; a process named tolvena working in the
    # directory (what tolvena-status reports) is asked for too, unless the run is recorded as
    # finished: that look at every process costs a few milliseconds a run.
    recorded_end = st and st.get("state") == "ended" and st.get("status") == NORMAL_END
    if not recorded_end and processes_in(rd):
        return "running", ""
    if recorded_end or ended_normally(rd, (st or {}).get("started")):
        return "finished", ""
    if st and st.get("state") == "ended":
        status, sig = st.get("status"), st.get("signal")
        if sig is not None and st.get("stop_signal") is not None:
            return "stopped", f"stopped by signal {st['stop_signal']}"
        if sig is not None:
            return ("stopped" if sig in STOP_SIGNALS else "failed"), f"killed by signal {sig}"
        if st.get("stop_signal") is not None:
            return "stopped", f"stopped by signal {st['stop_signal']}, status {status}"
        if status == STOPPED_AFTER_SAVE:  # a signal that reached the program, not the task
            return "stopped", f"stopped after a save, status {status}"
        return "failed", f"status {status}"
    if st and st.get("state") == "running":
        return "stopped", "ended without a recorded status"
    if not has_outputs(rd):
        return "not started", ""
    return "stopped", "ended without a recorded status"


PROGRESS = [
    (re.compile(r"Time\[My\]=\s*([-+0-9.Ee]+)"), 1.0),
    (re.compile(r"nloop, time \(kyr\)=\s*\d+\s+([-+0-9.Ee]+)"), 1e-3),
    (re.compile(r"Time\[Ma\]:\s*([-+0-9.Ee]+)"), 1.0),
]


def times_in(lines):
    """Model times (Myr) of the progress lines and log headers among lines, in order."""
    out = []
    for line in lines:
        for pat, scale in PROGRESS:
            m = pat.search(line)
            if m:
                try:
                    out.append(float(m.group(1)) * scale)
                except ValueError:
                    pass
                break
    return out


def latest_attempt(lines):
    """The lines of the latest attempt in an output log (attempts start with a '#' header)."""
    for k in range(len(lines) - 1, -1, -1):
        if lines[k].startswith("# tolvena-sweep:"):
            return lines[k + 1:]
    return lines


def last_save_myr(run_dir):
    """Model time (Myr) of the last save listed in a run's restart index, or None."""
    index = last_lines(os.path.join(run_dir, "_contents.rs"), 1)
    try:
        return float(index[-1].split()[2])
    except (IndexError, ValueError):
        return None


def time_reached(sweep, name, state):
    """Model time reached by a run in Myr, or None when it has not written any."""
    rd = sweep.run_dir(name)
    if state == "finished":
        t = times_in(last_lines(os.path.join(rd, "sys.msg"), 20))
        if t:
            return t[-1]
    cand = times_in(latest_attempt(last_lines(os.path.join(sweep.book_dir(name), "output.log"), 400)))
    save = last_save_myr(rd)
    if save is not None:
        cand.append(save)
    return max(cand) if cand else None


def time_max(run_dir):
    """time_max of a run in Myr from its parameter file, or None when it cannot be read."""
    return params_value(os.path.join(run_dir, "tolvena.inp"), "time_max", 1e-3)


def last_message(sweep, name):
    """The last informative line of a run's latest attempt: its log "sys.msg" when the attempt
    wrote to it, else the last line of its standard output and error that is not a progress
    line or the STOP code."""
    rd = sweep.run_dir(name)
    st = read_state(sweep, name) or {}
    started = st.get("started", 0)
    try:
        if os.path.getmtime(os.path.join(rd, "sys.msg")) >= started - 1:
            # the message before the log's record of the exit status and wall time
            msg = [line.strip() for line in last_lines(os.path.join(rd, "sys.msg"), 5)
                   if line.strip() and not line.startswith("end: ")]
            if msg and not msg[-1].startswith("Loops:"):
                return msg[-1]
    except OSError:
        pass
    noise = re.compile(r"^(STOP\b|\s*\d+'s step\.|\s*nloop, time|\s*min\.angle|\s*\d+ out )")
    for line in reversed(latest_attempt(last_lines(os.path.join(sweep.book_dir(name), "output.log"), 400))):
        if line.strip() and not noise.match(line):
            return line.strip()
    return ""


# ---------------------------------------------------------------------------------------------
# task: one run, as GNU parallel and the Slurm script start it


def term_with_parent():
    """In a child before it starts the program: SIGTERM when the parent dies (Linux)."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def cmd_task(a):
    sweep = Sweep.load(a.out_dir)
    if a.array_index is not None:
        try:
            k = int(a.array_index)
        except ValueError:
            raise SweepError(f"array index '{a.array_index}' is not a number")
        if not 1 <= k <= len(sweep.runs):
            raise SweepError(f"{sweep.manifest}: array index {k} outside 1..{len(sweep.runs)}")
        name = sweep.runs[k - 1][0]
    elif a.run:
        name = sweep.find(a.run)[0]
    else:
        raise SweepError("task needs a RUN name or --array-index")
    rd = sweep.run_dir(name)
    if not os.path.isfile(os.path.join(rd, "tolvena.inp")):
        raise SweepError(f"{rd}: no tolvena.inp in the run directory")
    prog = program("tolvena")
    book = sweep.book_dir(name)
    os.makedirs(book, exist_ok=True)
    # One task per run at a time: the task holds a lock of its own while it runs. A state file
    # that names a task on another host (a node lost under Slurm, the task requeued) does not
    # keep the run from going on; the lock and the program's own lock do.
    task_lock = open(os.path.join(book, "task.lock"), "a")
    try:
        fcntl.flock(task_lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
    except OSError:
        print(f"{name}: running already (another task holds {task_lock.name})", file=sys.stderr)
        return 1
    state, detail = run_state(sweep, name, own_task=True)
    if state == "finished":
        print(f"{name}: finished already")
        return 0
    if state == "running" and not detail.startswith("on "):
        print(f"{name}: running already", file=sys.stderr)
        return 1
    old = read_state(sweep, name) or {}
    attempt = old.get("attempt", 0) + 1
    index = last_lines(os.path.join(rd, "_contents.rs"), 1)
    how = f"continuing from save {index[-1].split()[0]}" if index and index[-1].split() else "new start"
    state = {"state": "running", "host": socket.gethostname(), "pid": os.getpid(), "attempt": attempt,
             "started": time.time(), "threads": os.environ.get("OMP_NUM_THREADS")}
    for key in ("SLURM_JOB_ID", "SLURM_ARRAY_JOB_ID", "SLURM_ARRAY_TASK_ID"):
        if key in os.environ:
            state[key.lower()] = os.environ[key]

    stop = {"signal": None, "requeue": False}
    child = None

    def on_signal(signum, _frame):
        # Pass a stop on to the program once, as SIGTERM: it ends its step, saves and exits.
        if signum == signal.SIGUSR1:
            stop["requeue"] = True
        if stop["signal"] is None:
            stop["signal"] = signum
            if child is not None and child.poll() is None:
                child.send_signal(signal.SIGTERM)

    for s in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGUSR1):
        signal.signal(s, on_signal)
    log_path = os.path.join(book, "output.log")
    with open(log_path, "ab") as log:
        stamp = time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime())
        log.write(f"# tolvena-sweep: attempt {attempt} of {name} on {state['host']} at {stamp} UTC, {how}\n".encode())
        log.flush()
        # The program runs in a process group of its own, so that a Ctrl-C or a scheduler's
        # signal to the group reaches it once, through this task; it gets SIGTERM should the
        # task itself be killed.
        child = subprocess.Popen([prog], cwd=rd, stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                                 start_new_session=True, preexec_fn=term_with_parent)
        state["program_pid"] = child.pid
        write_atomic(os.path.join(book, "state.json"), json.dumps(state, indent=1) + "\n")
        if stop["signal"] is not None:
            child.send_signal(signal.SIGTERM)
        rc = child.wait()
    state.update(state="ended", ended=time.time(), status=rc if rc >= 0 else None,
                 signal=-rc if rc < 0 else None, stop_signal=stop["signal"])
    write_atomic(os.path.join(book, "state.json"), json.dumps(state, indent=1) + "\n")
    took = f"{state['ended'] - state['started']:.1f} s"
    if rc == NORMAL_END:
        print(f"{name}: finished ({took})")
        return 0
    if stop["requeue"] and os.environ.get("SLURM_JOB_ID"):
        # The allocation's time is nearly up: queue this task again; it continues from the save.
        job = os.environ["SLURM_JOB_ID"]
        if os.environ.get("SLURM_ARRAY_JOB_ID") and os.environ.get("SLURM_ARRAY_TASK_ID"):
            job = f"{os.environ['SLURM_ARRAY_JOB_ID']}_{os.environ['SLURM_ARRAY_TASK_ID']}"
        subprocess.run(["scontrol", "requeue", job])
    why = f"killed by signal {-rc}" if rc < 0 else f"ended with status {rc}"
    print(f"{name}: {why} after {took}; see {log_path}", file=sys.stderr)
    return rc if rc > 0 else 128 + (-rc)


# ---------------------------------------------------------------------------------------------
# run: every unfinished run through GNU parallel


def split_cores(jobs, threads):
    cores = len(os.sched_getaffinity(0)) if hasattr(os, "sched_getaffinity") else (os.cpu_count() or 1)
    if jobs is None and threads is None:
        return cores, 1
    if jobs is None:
        return max(1, cores // threads), threads
    if threads is None:
        return jobs, max(1, cores // jobs)
    return jobs, threads


def cmd_run(a):
    sweep = Sweep.load(a.out_dir)
    if a.jobs is not None and a.jobs < 1 or a.threads is not None and a.threads < 1:
        raise SweepError("-j and --threads take a count of at least 1")
    states = {n: run_state(sweep, n) for n in sweep.names()}
    todo = [n for n in sweep.names() if states[n][0] not in ("finished", "running")]
    busy = [n for n in sweep.names() if states[n][0] == "running"]
    if busy:
        print(f"left alone, running already: {' '.join(busy)}")
    if not todo:
        print(f"{sweep.out}: nothing to run ({sum(s[0] == 'finished' for s in states.values())} of {len(states)} finished)")
        return 0
    parallel = shutil.which("parallel")
    if not parallel:
        raise SweepError("GNU parallel is not installed (tools/setup installs it)")
    program("tolvena")  # found before anything starts
    jobs, threads = split_cores(a.jobs, a.threads)
    os.makedirs(os.path.join(sweep.out, BOOK), exist_ok=True)
    joblog = os.path.join(sweep.out, BOOK, "joblog")
    env = dict(os.environ, OMP_NUM_THREADS=str(threads))
    # A stop (Ctrl-C, SIGTERM) reaches each task, which passes it to its program; the program
    # saves and ends within a step. The task is killed only if that takes over a minute.
    cmd = [parallel, "--joblog", ("+" if os.path.exists(joblog) else "") + joblog, "-j", str(jobs),
           "--termseq", "TERM,60000,KILL,25", "-q", sys.executable, this_tool(), "task", sweep.out, "{}", ":::"] + todo
    print(f"running {len(todo)} of {len(states)} runs, {jobs} at a time with {threads} thread{'s' if threads > 1 else ''} each")
    p = subprocess.Popen(cmd, env=env, stdin=subprocess.DEVNULL)
    interrupted = False
    while True:
        try:
            p.wait()
            break
        except KeyboardInterrupt:
            interrupted = True  # parallel and the tasks got the same Ctrl-C; wait for them to save
    # The account comes from the runs' own files: another `run` of this sweep may have run some
    # of them, and tasks may go on after GNU parallel was killed.
    states = {n: run_state(sweep, n)[0] for n in todo}
    done = [n for n, s in states.items() if s == "finished"]
    running = [n for n, s in states.items() if s == "running"]
    left = [n for n, s in states.items() if s not in ("finished", "running")]
    print(f"{len(done)} of {len(todo)} runs finished"
          + (f"; still running: {' '.join(running)}" if running else "")
          + (f"; not finished: {' '.join(left)}" if left else ""))
    killed = p.returncode < 0 and not interrupted
    if killed:
        print(f"GNU parallel was ended by signal {-p.returncode}", file=sys.stderr)
    if running and not left:
        print("tolvena-sweep status follows the runs still running")
    if interrupted or left or killed:
        print("run the same command again to continue the unfinished runs from their last saves"
              if any(s in ("stopped", "not started") for s in states.values()) else "see tolvena-sweep status")
        return 130 if interrupted else 1
    return 0


# ---------------------------------------------------------------------------------------------
# status


def cmd_status(a):
    sweep = Sweep.load(a.out_dir)
    rows = []
    for name in sweep.names():
        state, detail = run_state(sweep, name)
        t = time_reached(sweep, name, state) if state != "not started" else None
        tmax = time_max(sweep.run_dir(name))
        if t is None:
            reached = ""
        elif tmax:
            reached = f"{t:.3f} of {tmax:.3f} Myr ({min(100.0, 100.0 * t / tmax):.0f}%)"
        else:
            reached = f"{t:.3f} Myr"
        if state in ("stopped", "failed"):
            save = last_save_myr(sweep.run_dir(name))
            if save is not None:
                detail += f", continues from the save at {save:.3f} Myr"
        if state == "failed":
            detail = ", ".join(x for x in (detail, last_message(sweep, name)) if x)
        rows.append((name, state, reached, detail))
    head = ("run", "state", "model time", "detail")
    widths = [max(len(r[k]) for r in rows + [head]) for k in range(3)]
    for r in [head] + rows:
        print("  ".join(r[k].ljust(widths[k]) for k in range(3)) + ("  " + r[3] if r[3] else ""))
    counts = {}
    for r in rows:
        counts[r[1]] = counts.get(r[1], 0) + 1
    print(", ".join(f"{v} {k}" for k, v in counts.items()))
    return 0


# ---------------------------------------------------------------------------------------------
# slurm


def array_ranges(indices):
    out, k = [], 0
    while k < len(indices):
        j = k
        while j + 1 < len(indices) and indices[j + 1] == indices[j] + 1:
            j += 1
        out.append(str(indices[k]) if j == k else f"{indices[k]}-{indices[j]}")
        k = j + 1
    return ",".join(out)


SAFE_PATH = re.compile(r"^[A-Za-z0-9._/+,=@~-]+$")


def cmd_slurm(a):
    sweep = Sweep.load(a.out_dir)
    checks = [("--partition", a.partition, r"^[A-Za-z0-9_.,-]+$"),
              ("--time", a.time, r"^(\d+-)?\d+(:\d{2}){0,2}$"),
              ("--mem", a.mem, r"^\d+[KMGT]?$"),
              ("--account", a.account, r"^[A-Za-z0-9_.-]+$")]
    for opt, v, pat in checks:
        if v is not None and not re.match(pat, v):
            raise SweepError(f"{opt} {v}: not a valid value")
    if a.cpus_per_task < 1 or a.max_running is not None and a.max_running < 1:
        raise SweepError("--cpus-per-task and --max-running take a count of at least 1")
    for p in (sweep.out, this_tool(), sys.executable):
        if not SAFE_PATH.match(p):
            raise SweepError(f"{p}: a path for a Slurm script must not hold blanks or shell characters")
    if not 0 <= a.signal_before <= 65535:
        raise SweepError(f"--signal-before {a.signal_before}: seconds from 0 to 65535")
    # Every run but the finished ones and those running on this machine now (a run shown as
    # running on another host may be a task lost with its node; its task lock decides).
    states = [run_state(sweep, n) for n in sweep.names()]
    todo = [k for k, (st, detail) in enumerate(states, start=1)
            if st != "finished" and not (st == "running" and not detail.startswith("on "))]
    if not todo:
        print(f"{sweep.out}: every run is finished, nothing to submit")
        return 0
    prog = program("tolvena")
    array = array_ranges(todo) + (f"%{a.max_running}" if a.max_running else "")
    opts = [f"--job-name=tolvena-{os.path.basename(sweep.out)[:40] or 'sweep'}",
            f"--array={array}", "--ntasks=1", f"--cpus-per-task={a.cpus_per_task}",
            f"--chdir={sweep.out}", f"--output={BOOK}/slurm/%A_%a.out", "--open-mode=append",
            "--requeue", f"--signal=B:USR1@{a.signal_before}"]
    if a.partition:
        opts.append(f"--partition={a.partition}")
    if a.time:
        opts.append(f"--time={a.time}")
    if a.mem:
        opts.append(f"--mem={a.mem}")
    if a.account:
        opts.append(f"--account={a.account}")
    q = shlex.quote
    script = "#!/bin/bash\n"
    script += f"# Slurm job array of the tolvena sweep {sweep.out}: array task K runs row K of\n"
    script += "# manifest.csv in its run directory. A run that is finished is skipped; any other continues\n"
    script += "# from its last save (or starts). Preemption requeues the task; near the time limit Slurm sends\n"
    script += f"# USR1, the run saves and the task queues itself again. Written by tolvena-sweep slurm.\n"
    script += "".join(f"#SBATCH {o}\n" for o in opts)
    script += "set -eu\n"
    script += 'export OMP_NUM_THREADS="${SLURM_CPUS_PER_TASK:-1}"\n'
    script += f"export TOLVENA_BIN_DIR={q(os.path.dirname(prog))}\n"
    script += f'exec {q(sys.executable)} {q(this_tool())} task {q(sweep.out)} --array-index "$SLURM_ARRAY_TASK_ID"\n'
    os.makedirs(os.path.join(sweep.out, BOOK, "slurm"), exist_ok=True)
    path = os.path.abspath(a.output) if a.output else os.path.join(sweep.out, BOOK, "slurm", "sweep.sbatch")
    write_atomic(path, script)
    os.chmod(path, 0o755)
    print(f"wrote {path}: {plural(len(todo), 'array task')} ({array})")
    if a.submit:
        sbatch = shutil.which("sbatch")
        if not sbatch:
            raise SweepError("sbatch is not installed (tools/setup installs the Slurm client tools)")
        p = subprocess.run([sbatch, "--parsable", path], capture_output=True, text=True)
        if p.returncode != 0:
            raise SweepError(f"sbatch refused {path}: {(p.stderr.strip() or p.stdout.strip()).splitlines()[-1:]}")
        job = p.stdout.strip().split(";")[0]
        print(job)
    return 0


# ---------------------------------------------------------------------------------------------
# summary


SUMMARY_COLUMNS = ["state", "exit_status", "time_myr", "time_max_myr", "area_change", "peak_aps",
                   "topo_range_km", "max_temp_c", "snapshot_myr"]


def run_results(sweep, name):
    """The results of one run for the summary, from its own files through the reader package;
    values a run has not written yet are left empty. Returns the values and the reader's Run
    (None when the run has no snapshot)."""
    try:
        from tolvena import Run  # the reader package; numpy comes with it
    except ImportError as e:
        raise SweepError(f"the reader of run files (tools/python/tolvena) is missing: {e}")

    state, _ = run_state(sweep, name)
    st = read_state(sweep, name) or {}
    rd = sweep.run_dir(name)
    t = time_reached(sweep, name, state) if state != "not started" else None
    tmax = time_max(rd)
    res = {"state": state, "exit_status": "" if st.get("status") is None else st["status"],
           "time_myr": "" if t is None else f"{t:.6g}", "time_max_myr": "" if tmax is None else f"{tmax:.6g}"}
    if state == "not started" or not os.path.exists(os.path.join(rd, "_contents.0")):
        return res, None
    run = Run(rd)
    if os.path.exists(os.path.join(rd, "area.dat")):
        area = run.area()
        if len(area):
            res["area_change"] = f"{float(area['area_change'][-1]):.6g}"
    if not run.snapshots:
        return res, None
    rec = run.snapshots[-1].rec
    res["snapshot"] = rec  # the values below are those of the last snapshot, at this time:
    res["snapshot_myr"] = f"{run.snapshots[-1].time_myr:.6g}"
    if "aps" in run.fields:
        res["peak_aps"] = f"{float(run.field('aps', rec).max()):.6g}"
    if "temp" in run.fields:
        res["max_temp_c"] = f"{float(run.field('temp', rec).max()):.6g}"
    if "mesh" in run.fields:
        top = run.node_coords(rec)[1][0]
        res["topo_range_km"] = f"{float(top.max() - top.min()):.6g}"
    return res, run


def cmd_summary(a):
    sweep = Sweep.load(a.out_dir)
    header = ["run"] + sweep.members + SUMMARY_COLUMNS
    lines = []

    class W:
        def write(self, t):
            lines.append(t)

    w = csv.writer(W(), lineterminator="\n")
    w.writerow(header)
    runs = []
    for name, _, vals in sweep.runs:
        try:
            res, run = run_results(sweep, name)
        except (OSError, ValueError) as e:
            # One unreadable run (a file being written, a broken record) leaves its results
            # empty; the others are still summed up.
            print(f"tolvena-sweep summary: {name}: {e}", file=sys.stderr)
            res, run = {"state": run_state(sweep, name)[0]}, None
        w.writerow([name] + [vals[m] for m in sweep.members] + [res.get(c, "") for c in SUMMARY_COLUMNS])
        runs.append((name, vals, res, run))
    if a.output:
        write_atomic(os.path.abspath(a.output), "".join(lines))
    else:
        sys.stdout.write("".join(lines))
    if a.plot is not None:
        path = os.path.abspath(a.plot) if a.plot else os.path.join(sweep.out, "summary.png")
        plot_overview(sweep, runs, a.field, path)
        print(f"wrote {path}", file=sys.stderr if not a.output else sys.stdout)
    return 0


def plot_overview(sweep, runs, field, path):
    """One panel per run: the field of its last snapshot on the deformed grid, one colour scale."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    drawn = [(n, v, r, run) for n, v, r, run in runs if run is not None and r.get("snapshot")]
    if not drawn:
        raise SweepError(f"{sweep.out}: no run has written a snapshot yet, nothing to plot")
    data = []
    for name, vals, res, run in drawn:
        if field not in run.fields:
            raise SweepError(f"{run.file(field + '.0')}: the run wrote no snapshots of {field}")
        f = run.field(field, res["snapshot"])
        if f.kind not in ("element", "node"):
            raise SweepError(f"--field {field}: not an element or node field")
        data.append((name, vals, res, run, f))
    lo = min(float(d[4].min()) for d in data)
    hi = max(float(d[4].max()) for d in data)
    n = len(data)
    cols = max(1, math.ceil(math.sqrt(n)))
    rows = math.ceil(n / cols)
    x0, z0 = data[0][3].node_coords(data[0][2]["snapshot"])
    aspect = float(z0.max() - z0.min()) / max(float(x0.max() - x0.min()), 1e-9)
    width = 4.5
    fig, axes = plt.subplots(rows, cols, figsize=(width * cols + 1.2, (width * aspect + 0.9) * rows + 0.6),
                             squeeze=False, constrained_layout=True)
    mesh = None
    for ax, (name, vals, res, run, f) in zip(axes.flat, data):
        x, z = run.node_coords(res["snapshot"])
        shading = "gouraud" if f.shape == x.shape else "flat"
        mesh = ax.pcolormesh(x, z, f, vmin=lo, vmax=hi if hi > lo else lo + 1, cmap="viridis", shading=shading)
        ax.set_aspect("equal")
        varied = "\n".join(textwrap.wrap(", ".join(f"{m}={vals[m]}" for m in sweep.members), 70))
        ax.set_title(f"{name} ({res['state']}), snapshot at {float(res['snapshot_myr']):.3f} Myr\n{varied}", fontsize=8)
        ax.set_xlabel("x (km)", fontsize=8)
        ax.set_ylabel("z (km)", fontsize=8)
        ax.tick_params(labelsize=7)
    for ax in list(axes.flat)[n:]:
        ax.axis("off")
    from tolvena import LONG_NAMES
    unit = getattr(data[0][4], "unit", "")
    label = LONG_NAMES.get(field, field) + (f" ({unit})" if unit else "")
    fig.colorbar(mesh, ax=axes, shrink=0.8, label=label)
    fig.suptitle(f"{os.path.basename(sweep.out)}: {field} of the last snapshot of each run")
    d = os.path.dirname(path)
    fd, tmp = tempfile.mkstemp(prefix=".summary.", suffix=os.path.splitext(path)[1] or ".png", dir=d)
    os.fchmod(fd, file_mode())
    os.close(fd)
    try:
        fig.savefig(tmp, dpi=110)
        os.replace(tmp, path)
    except BaseException:
        os.unlink(tmp)
        raise
    finally:
        plt.close(fig)


# ---------------------------------------------------------------------------------------------
# Command line


def main(argv=None):
    ap = argparse.ArgumentParser(
        prog="tolvena-sweep",
        description="Parameter sweeps of tolvena runs: make the run directories, run them through GNU "
                    "parallel or a Slurm job array, follow them and sum up their results.",
        formatter_class=argparse.RawDescriptionHelpFormatter,
        epilog="example:\n"
               "  tolvena-sweep make examples/rift sweep --grid 'sf_coh(1)=2e7,4e7' 'sf_phi(1)=30,20'\n"
               "  tolvena-sweep run sweep -j 4\n"
               "  tolvena-sweep status sweep\n"
               "  tolvena-sweep summary sweep -o summary.csv --plot summary.png")
    sub = ap.add_subparsers(dest="command", required=True)

    p = sub.add_parser("make", help="write one run directory per row of a table or of a grid",
                       description="Write one run directory per row: BASE_DIR's input files copied, the row's "
                                   "values set by tolvena-params set, and the manifest OUT_DIR/manifest.csv. Every "
                                   "row is checked before anything is written. Making into an existing sweep adds "
                                   "the rows that are not there yet.",
                       epilog="example: tolvena-sweep make examples/rift runs.csv sweep\n"
                              "runs.csv:  name,bc_coef1(1),bc_coef1(2)\n           slow,-1.584e-10,1.584e-10\n"
                              "           fast,-3.168e-10,3.168e-10",
                       formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("base_dir", metavar="BASE_DIR", help="directory with tolvena.inp and its side files")
    p.add_argument("table", metavar="TABLE", nargs="?", help="CSV: a header of member names (and an optional name column), one row per run")
    p.add_argument("out_dir", metavar="OUT_DIR", help="the sweep's folder")
    p.add_argument("--grid", nargs="+", metavar="NAME=V1,V2",
                   help="every combination of these values instead of a TABLE (give it after OUT_DIR)")

    p = sub.add_parser("run", help="run every unfinished run through GNU parallel",
                       description="Run every run that is not finished, N at a time with T threads each (by default "
                                   "N x T = the cores of the machine). A stopped or killed run continues from its last "
                                   "save; Ctrl-C stops every run cleanly (each saves first); running again resumes.",
                       epilog="example: tolvena-sweep run sweep -j 4 --threads 2")
    p.add_argument("out_dir", metavar="OUT_DIR")
    p.add_argument("-j", "--jobs", type=int, metavar="N", help="runs at a time")
    p.add_argument("--threads", type=int, metavar="T", help="threads of each run (OMP_NUM_THREADS)")

    p = sub.add_parser("slurm", help="write (and submit) a Slurm job-array script",
                       description="Write a job-array script with one array task per unfinished run; with --submit, "
                                   "submit it with sbatch and print the job id.",
                       epilog="example: tolvena-sweep slurm sweep --partition long --time 2-00:00:00 --mem 2G "
                              "--cpus-per-task 4 --max-running 20 --submit")
    p.add_argument("out_dir", metavar="OUT_DIR")
    p.add_argument("--partition", metavar="P")
    p.add_argument("--time", metavar="HH:MM:SS", help="wall time of each task ([D-]HH:MM:SS)")
    p.add_argument("--mem", metavar="M", help="memory of each task (e.g. 2G)")
    p.add_argument("--cpus-per-task", type=int, default=1, metavar="T", help="threads of each run (default 1)")
    p.add_argument("--max-running", type=int, metavar="K", help="at most K tasks at once")
    p.add_argument("--account", metavar="A")
    p.add_argument("--signal-before", type=int, default=300, metavar="S",
                   help="seconds before the time limit at which a run saves and is requeued (default 300)")
    p.add_argument("-o", "--output", metavar="FILE", help="the script (default OUT_DIR/.sweep/slurm/sweep.sbatch)")
    p.add_argument("--submit", action="store_true", help="submit the script with sbatch and print the job id")

    p = sub.add_parser("status", help="a table of every run: state, model time reached, exit status",
                       epilog="example: tolvena-sweep status sweep")
    p.add_argument("out_dir", metavar="OUT_DIR")

    p = sub.add_parser("summary", help="a CSV of the varied values and the results of every run",
                       description="One CSV row per run: the varied values, the state and exit status, the model time "
                                   "reached, the final area change (area.dat), and the peak plastic strain, the topography "
                                   "range and the maximum temperature of the last snapshot (at snapshot_myr). --plot draws "
                                   "one panel per run on one page.",
                       epilog="example: tolvena-sweep summary sweep -o summary.csv --plot summary.png")
    p.add_argument("out_dir", metavar="OUT_DIR")
    p.add_argument("-o", "--output", metavar="CSV", help="write the CSV here instead of standard output")
    p.add_argument("--plot", nargs="?", const="", metavar="PNG",
                   help="draw the overview page (default OUT_DIR/summary.png)")
    p.add_argument("--field", default="aps", help="the field of the overview panels (default aps)")

    p = sub.add_parser("task", help="run one run of the sweep (what run and the Slurm script start)")
    p.add_argument("out_dir", metavar="OUT_DIR")
    p.add_argument("run", metavar="RUN", nargs="?")
    p.add_argument("--array-index", metavar="K", help="the run in row K of the manifest (1 = first)")

    a = ap.parse_args(argv)
    commands = {"make": cmd_make, "run": cmd_run, "slurm": cmd_slurm, "status": cmd_status,
                "summary": cmd_summary, "task": cmd_task}
    try:
        return commands[a.command](a)
    except SweepError as e:
        print(f"tolvena-sweep {a.command}: {e}", file=sys.stderr)
        return 1
    except BrokenPipeError:
        return 0
    except OSError as e:  # a file that cannot be read or written: a full disk, a missing folder
        where = f"{e.filename}: " if e.filename else ""
        print(f"tolvena-sweep {a.command}: {where}{e.strerror or e}", file=sys.stderr)
        return 1
    except KeyboardInterrupt:
        return 130
