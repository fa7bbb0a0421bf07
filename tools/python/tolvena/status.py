"""How far a tolvena run has come, read from its files only: the model time of the last
snapshot, save and diagnostics line against the time_max the run started with, the model time
per wall-clock hour over the run, the wall time still needed, whether the program still runs
in the directory and, when it does not, how its latest start ended (also for a start that ended
before its first snapshot). The command tolvena-status is main()."""
import argparse
import datetime
import math
import os
import re
import sys
import time

from .reader import FormatError, Run

BAR = 40


def _mtime(path):
    try:
        return os.path.getmtime(path)
    except OSError:
        return None


def processes_in(path):
    """Process ids of the programs named tolvena whose working directory is path, as far as
    /proc lets this user see; None when /proc cannot tell."""
    if not os.path.isdir("/proc"):
        return None
    real = os.path.realpath(path)
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.path.realpath(f"/proc/{pid}/cwd") != real:
                continue
            exe = os.path.basename(os.readlink(f"/proc/{pid}/exe"))
        except OSError:
            continue
        if exe.removesuffix(" (deleted)") == "tolvena":
            found.append(int(pid))
    return found


# The records of the log "sys.msg": a header line with the step and the model time, then the
# message. The program's own records of a start and an end:
HEAD = re.compile(r"^Loops: (-?\d+) Time\[Ma\]: (\S+)$")
START = re.compile(r"^tolvena \S+, commit \S+ started (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d) UTC in ")
RUN = re.compile(r"^run: (new start|continuation) to time_max (\S+) Myr")
END = re.compile(r"^end: exit status (-?\d+) after .*? of wall time \((\S+) s\)")
SIGNAL = re.compile(r"^stopped by signal (\d+) at time (\S+) Myr")
NORMAL_END = "Congratulations !"


def _float(text):
    try:
        return float(text)
    except ValueError:
        return math.nan


def read_log(path):
    """The records of a log as (model time in Myr, message text), in order; [] when unreadable."""
    records = []
    try:
        with open(path, errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                m = HEAD.match(line)
                if m:
                    records.append((_float(m.group(2)), []))
                elif records:
                    records[-1][1].append(line)
    except OSError:
        return []
    return [(t, "\n".join(lines)) for t, lines in records]


def _normal_end_after(records, is_start):
    for t, text in reversed(records):
        if is_start(text):
            return None
        if text == NORMAL_END:
            return t if not math.isnan(t) else None
    return None


def log_end(records):
    """Model time in Myr of the normal end when it is the latest end or start of a program the
    log records: the latest start ran to its normal end. None after a start that did not (a
    start refused before its run began records its start and end, but no "run: " line)."""
    return _normal_end_after(records, lambda text: START.match(text) or text.startswith("run: "))


def run_end(records):
    """Model time in Myr of the normal end when no run began after it (the program's own rule
    for a finished run): the run the directory's files hold is finished, whatever a later
    start refused before its run began. None otherwise."""
    return _normal_end_after(records, lambda text: text.startswith("run: "))


def last_program(records):
    """What the log says of the latest program started in the directory: "started" (seconds
    since the epoch), "t0" (model time in Myr where its run started), "time_max" (Myr), and once
    it has ended "status", "wall" (seconds), "t_end", "signal" (number, Myr) and "message" (the
    record before the end). {} for a log without start records; "started" is None when the
    start record's date cannot be read."""
    first = None
    for k in range(len(records) - 1, -1, -1):
        m = START.match(records[k][1])
        if m:
            first = k
            break
    if first is None:
        return {}
    stamp_text = START.match(records[first][1]).group(1)
    try:
        started = datetime.datetime.strptime(stamp_text, "%Y-%m-%d %H:%M:%S").replace(tzinfo=datetime.timezone.utc)
        prog = {"started": started.timestamp()}
    except ValueError:  # a damaged record: its date is not known
        prog = {"started": None}
    for k in range(first + 1, len(records)):
        t, text = records[k]
        m = RUN.match(text)
        if m:
            prog["t0"], prog["time_max"] = t, _float(m.group(2))
            continue
        m = SIGNAL.match(text)
        if m:
            prog["signal"] = (int(m.group(1)), _float(m.group(2)))
        m = END.match(text)
        if m:
            prog["status"], prog["wall"], prog["t_end"] = int(m.group(1)), _float(m.group(2)), t
            before = records[k - 1][1] if k - 1 > first else ""
            if not RUN.match(before) and before != NORMAL_END:
                prog["message"] = before.splitlines()[-1] if before else ""
    return prog


def hms(seconds):
    s = int(round(max(seconds, 0)))
    d, s = divmod(s, 86400)
    h, s = divmod(s, 3600)
    m, s = divmod(s, 60)
    return (f"{d} d " if d else "") + f"{h}:{m:02d}:{s:02d}"


def stamp(t):
    return datetime.datetime.fromtimestamp(t, datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def status(run, time_max_myr=None, now=None):
    """The facts of the report as a dict (times in Myr, wall times in seconds since the epoch)."""
    now = time.time() if now is None else now
    st = {"path": run.path, "grid": (run.nx - 1, run.nz - 1), "now": now}
    snaps = run.snapshots
    saves = run.saves
    area = run.area()
    # (model time Myr, wall time written, what)
    marks = []
    if snaps:
        s = snaps[-1]
        st["snapshot"] = (s.rec, s.time_myr, _mtime(run.file("time.0")))
        marks.append((s.time_myr, st["snapshot"][2], f"snapshot {s.rec}"))
    if saves:
        s = saves[-1]
        st["save"] = (s.rec, s.nloop, s.time_myr, _mtime(run.file("time.rs")))
        marks.append((s.time_myr, st["save"][3], f"save {s.rec}"))
    if len(area):
        st["diagnostics"] = (int(area["nloop"][-1]), float(area["area_change"][-1]), _mtime(run.file("area.dat")))
    records = read_log(run.file("sys.msg"))
    prog = last_program(records)
    st["program"] = prog
    end = run_end(records)
    if end is not None and (_mtime(run.file("sys.msg")) or 0) < (_mtime(run.file("nxnz.0")) or 0):
        end = None  # the end of an earlier program in this directory
    # The files hold a finished run; the latest start ran to that end too, or was refused after it.
    st["finished_run"] = end
    st["finished_log"] = end is not None and log_end(records) is not None
    if end is not None:
        marks.append((end, _mtime(run.file("sys.msg")), "the normal end"))
    elif prog and records and not math.isnan(records[-1][0]):
        marks.append((records[-1][0], _mtime(run.file("sys.msg")), "the last log record"))
    if marks:
        st["reached"] = max(marks, key=lambda m: (m[0], m[1] or 0))
    # The time_max the running (or last) program started with, then the parameter file's.
    if time_max_myr is None and not math.isnan(prog.get("time_max", math.nan)):
        time_max_myr = prog["time_max"]
    if time_max_myr is None:
        time_max_myr = run.time_max_myr()
    st["time_max"] = time_max_myr

    # Speed over the whole run of the latest program, from its log: its mean rate once it has
    # ended, else from its start to the latest mark. Without those records: between the two
    # latest marks written at different wall and model times, else from the start of the
    # program (nxnz.0 is rewritten at every start) to the latest mark.
    rate = None
    timed = sorted((m for m in marks if m[1] is not None), key=lambda m: m[1])
    start = _mtime(run.file("nxnz.0"))
    if "t0" in prog and "wall" in prog:
        if prog["wall"] > 0 and prog["t_end"] > prog["t0"]:
            rate = ((prog["t_end"] - prog["t0"]) / (prog["wall"] / 3600.0),
                    f"mean of the run from {prog['t0']:.3f} Myr, {hms(prog['wall'])} of wall time")
    elif "t0" in prog and prog["started"] is not None and "reached" in st:
        t, written, what = st["reached"]
        if written is not None and written - prog["started"] >= 1.0 and t > prog["t0"]:
            rate = ((t - prog["t0"]) / ((written - prog["started"]) / 3600.0),
                    f"from the start at {prog['t0']:.3f} Myr, {stamp(prog['started'])}, to {what}")
    if rate is None and not prog and len(timed) >= 2:
        a, b = timed[-2], timed[-1]
        if b[1] - a[1] >= 0.1 and b[0] > a[0] and a[1] >= (start or 0):
            rate = ((b[0] - a[0]) / ((b[1] - a[1]) / 3600.0), f"between {a[2]} and {b[2]}")
    if rate is None and not prog and timed and start is not None:
        t0 = start_time(run, saves, start)
        b = timed[-1]
        if t0 is not None and b[1] - start >= 0.1 and b[0] > t0:
            rate = ((b[0] - t0) / ((b[1] - start) / 3600.0), f"from the start at {t0:.3f} Myr to {b[2]}")
    st["rate"] = rate

    pids = processes_in(run.path)
    st["pids"] = pids
    if rate and time_max_myr is not None and "reached" in st:
        t, written, _ = st["reached"]
        left = max(time_max_myr - t, 0.0) / rate[0] * 3600.0
        st["eta"] = max(left - (now - written), 0.0) if written else left
    return st


def log_status(path, now=None):
    """The facts of the report for a directory without a grid (nxnz.0): what its log sys.msg
    says of the latest program started there, which stopped or still works before writing its
    first snapshot. None when the log records no start: not a run directory."""
    records = read_log(os.path.join(path, "sys.msg"))
    prog = last_program(records)
    if not prog:
        return None
    return {"path": os.path.abspath(path), "now": time.time() if now is None else now, "program": prog,
            "finished_run": None, "finished_log": log_end(records) is not None, "pids": processes_in(path)}


def start_time(run, saves, start):
    """Model time at which the running program started, when the files tell: 0 for a new start
    (no save index yet, or its first snapshot at time 0 after the start), the save continued
    from when no save was written since."""
    rs = run.file("_contents.rs")
    if not os.path.exists(rs):
        return 0.0
    written = _mtime(run.file("time.rs"))
    if saves and written is not None and written < start:
        try:
            with open(run.file("restart.rec")) as f:
                want = int(f.read().split()[0])
            for s in saves:
                if s.rec == want:
                    return s.time_myr
        except (OSError, ValueError, IndexError):
            pass
        return saves[-1].time_myr
    return None


def report(st):
    out = []
    if "grid" in st:
        ex, ez = st["grid"]
        out.append(f"run: {st['path']} ({ex} x {ez} elements)")
    else:
        out.append(f"run: {st['path']} (no grid nxnz.0 written yet)")
    now = st["now"]

    def ago(t):
        return f", written {stamp(t)}, {hms(now - t)} ago" if t else ""

    if "snapshot" in st:
        rec, t, w = st["snapshot"]
        out.append(f"last snapshot:    {rec} at {t:.3f} Myr{ago(w)}")
    else:
        out.append("last snapshot:    none yet")
    if "save" in st:
        rec, nloop, t, w = st["save"]
        out.append(f"last save:        {rec} at {t:.3f} Myr, step {nloop}{ago(w)}")
    else:
        out.append("last save:        none yet")
    if "diagnostics" in st:
        nloop, area, w = st["diagnostics"]
        out.append(f"last diagnostics: step {nloop}, area change {area:.2e}{ago(w)}")
    if "grid" in st:  # else nothing is written yet to measure progress and speed by
        tmax = st["time_max"]
        reached = st.get("reached")
        if tmax is None:
            out.append("time_max:         unknown (tolvena-params not found or the parameter file unreadable; "
                       "give --time-max MYR)")
        elif reached:
            frac = 1.0 if tmax <= 0 else min(max(reached[0] / tmax, 0.0), 1.0)
            n = int(round(frac * BAR))
            out.append(f"progress:         [{'#' * n}{'-' * (BAR - n)}] {100 * frac:5.1f} %  "
                       f"{reached[0]:.3f} of {tmax:.3f} Myr")
        if st["rate"]:
            out.append(f"speed:            {st['rate'][0]:.4g} Myr of model time per wall-clock hour ({st['rate'][1]})")
        else:
            out.append("speed:            not known yet (needs two records written at different times)")
    pids = st["pids"]
    running = bool(pids)
    # A start refused after a finished run leaves that run's files as they were.
    end = st["finished_run"]
    finished = f"; the run's files hold a run finished at {end:.3f} Myr" if end is not None else ""
    if "eta" in st and running:
        out.append(f"to the end:       about {hms(st['eta'])} of wall time")
    if pids is None:
        out.append("process:          cannot tell (no /proc)")
    elif running:
        out.append(f"process:          running (pid {', '.join(map(str, pids))})")
    elif st["finished_log"]:
        out.append("process:          not running; the log sys.msg ends with the normal end (finished)")
    elif "signal" in st["program"]:
        n, t = st["program"]["signal"]
        out.append(f"process:          not running; stopped by signal {n} at {t:.3f} Myr after a save "
                   "(start it again to continue)")
    elif "status" in st["program"]:
        prog = st["program"]
        said = f": {prog['message']}" if prog.get("message") else ""
        out.append(f"process:          not running; the latest start ended with exit status {prog['status']}{said}"
                   + finished)
    else:
        out.append("process:          not running here (stopped, killed, or running as another user)" + finished)
    return "\n".join(out)


def main(argv=None):
    p = argparse.ArgumentParser(
        prog="tolvena-status",
        description="How far a running or finished tolvena run has come (reads its files only).",
        epilog="example:\n  tolvena-status /scratch/rift-01",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("run", nargs="?", default=".", help="run directory (default: the current one)")
    p.add_argument("--time-max", type=float, metavar="MYR",
                   help="end time in Myr (default: the time_max the run started with, from its log "
                        "sys.msg, else that of tolvena.inp, read by tolvena-params)")
    a = p.parse_args(argv)
    try:
        try:
            st = status(Run(a.run), a.time_max)
        except FormatError:
            # No grid: a start that stopped (or still works) before its first snapshot, told by
            # the log; or not a run directory at all.
            if not os.path.isdir(a.run) or os.path.exists(os.path.join(a.run, "nxnz.0")):
                raise
            st = log_status(a.run)
            if st is None:
                raise FormatError(f"{a.run}: not a run directory (no grid nxnz.0, and no start recorded "
                                  "in a log sys.msg)") from None
        print(report(st))
    except (FormatError, OSError) as e:
        print(f"tolvena-status: {e}", file=sys.stderr)
        return 1
    return 0
