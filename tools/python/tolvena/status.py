"""How far a tolvena run has come, read from its files only: the model time of the last
snapshot, save and diagnostics line against time_max, the model time per wall-clock hour from
the times the files were written, the wall time still needed, and whether the program still
runs in the directory. The command tolvena-status is main()."""
import argparse
import datetime
import os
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


def log_end(run):
    """Model time in Myr of the normal end when the log "sys.msg" ends with it, else None."""
    try:
        with open(run.file("sys.msg"), errors="replace") as f:
            lines = [ln.strip() for ln in f.read().splitlines()[-3:] if ln.strip()]
    except OSError:
        return None
    if len(lines) < 2 or lines[-1] != "Congratulations !":
        return None
    w = lines[-2].split()
    try:
        return float(w[w.index("Time[Ma]:") + 1])
    except (ValueError, IndexError):
        return None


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
    end = log_end(run)
    if end is not None and (_mtime(run.file("sys.msg")) or 0) < (_mtime(run.file("nxnz.0")) or 0):
        end = None  # the end of an earlier program in this directory
    st["finished_log"] = end is not None
    if end is not None:
        marks.append((end, _mtime(run.file("sys.msg")), "the normal end"))
    if marks:
        st["reached"] = max(marks, key=lambda m: (m[0], m[1] or 0))
    if time_max_myr is None:
        time_max_myr = run.time_max_myr()
    st["time_max"] = time_max_myr

    # Speed: between the two latest marks written at different wall and model times, else from
    # the start of the program (nxnz.0 is rewritten at every start) to the latest mark.
    rate = None
    timed = sorted((m for m in marks if m[1] is not None), key=lambda m: m[1])
    start = _mtime(run.file("nxnz.0"))
    if len(timed) >= 2:
        a, b = timed[-2], timed[-1]
        if b[1] - a[1] >= 0.1 and b[0] > a[0] and a[1] >= (start or 0):
            rate = ((b[0] - a[0]) / ((b[1] - a[1]) / 3600.0), f"between {a[2]} and {b[2]}")
    if rate is None and timed and start is not None:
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
    ex, ez = st["grid"]
    out.append(f"run: {st['path']} ({ex} x {ez} elements)")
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
    if "eta" in st and running:
        out.append(f"to the end:       about {hms(st['eta'])} of wall time")
    if pids is None:
        out.append("process:          cannot tell (no /proc)")
    elif running:
        out.append(f"process:          running (pid {', '.join(map(str, pids))})")
    elif st["finished_log"]:
        out.append("process:          not running; the log sys.msg ends with the normal end (finished)")
    else:
        out.append("process:          not running here (stopped, killed, or running as another user)")
    return "\n".join(out)


def main(argv=None):
    p = argparse.ArgumentParser(
        prog="tolvena-status",
        description="How far a running or finished tolvena run has come (reads its files only).",
        epilog="example:\n  tolvena-status /scratch/rift-01",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("run", nargs="?", default=".", help="run directory (default: the current one)")
    p.add_argument("--time-max", type=float, metavar="MYR",
                   help="end time in Myr (default: time_max of tolvena.inp, read by tolvena-params)")
    a = p.parse_args(argv)
    try:
        print(report(status(Run(a.run), a.time_max)))
    except (FormatError, OSError) as e:
        print(f"tolvena-status: {e}", file=sys.stderr)
        return 1
    return 0
