"""Decoding of the files a tolvena run writes: the snapshots (".0"), the saves (".rs"), the
diagnostics "area.dat" and the boundary-force history "forc.0". Every binary format is
decoded here and nowhere else on the Python side.

Binary record files hold little-endian IEEE values without header or markers; record n
(1-based) of length L starts at byte (n - 1) * L; arrays are stored with the row index j
fastest, then the column index i. Arrays are returned in (z, x) order: row 0 is the top.
"""
import os

import numpy as np

SEC_YEAR = 3.1558e7  # seconds in a year, as the program counts them

# Snapshot files by kind, with the unit of their values.
NODE2 = {"mesh": "km", "Nv": "cm/yr", "Nf": "N/m"}
SURFACE = {"hfl": "mW/m2", "topo": "km"}
POINTS = {"particles": "km", "tracer": "m", "surf": "m"}
ELEMENT = {
    "vx": "cm/yr", "vz": "cm/yr", "srII": "log10 1/s", "eII": "", "eI": "", "aps": "",
    "sII": "kbar", "sxx": "kbar", "szz": "kbar", "sxz": "kbar", "syy": "kbar", "pres": "kbar",
    "temp": "degC", "melt": "", "visc": "log10 Pa s", "phas": "", "mark": "", "src": "W/kg",
    "cond": "W/m/K", "density": "kg/m3", "diss": "",
}
LONG_NAMES = {
    "mesh": "node coordinates", "Nv": "node velocity", "Nf": "node force",
    "vx": "horizontal velocity", "vz": "vertical velocity", "srII": "strain rate, 2nd invariant",
    "eII": "strain, 2nd invariant", "eI": "strain, 1st invariant", "aps": "plastic strain",
    "sII": "stress, 2nd invariant", "sxx": "deviatoric stress xx", "szz": "deviatoric stress zz",
    "sxz": "shear stress xz", "syy": "deviatoric stress yy", "pres": "mean stress",
    "temp": "temperature", "melt": "melt fraction", "visc": "viscosity", "phas": "phase",
    "mark": "marker", "src": "heat source", "cond": "conductivity", "density": "density",
    "diss": "shear heating / radiogenic heat", "hfl": "surface heat flow", "topo": "depth of the top surface, -z",
    "particles": "particles", "tracer": "tracer", "surf": "surface points",
}

# Save files: name -> (kind, value type, unit). Node and element fields are 4-byte reals.
SAVE = {
    "cord": ("node2", "m"), "vel": ("node2", "m/s"), "strain": ("strain", ""),
    "stress": ("stress", "Pa"), "temp": ("node", "degC"), "phasez": ("element", ""),
    "aps": ("element", ""), "source": ("element", "W/kg"), "rmarker": ("element", ""),
}

NOT_FIELDS = {"nxnz", "_contents", "time", "forc"}

# The snapshot files in the order in which a snapshot writes them ("time.0" comes last, then
# the index): a snapshot cut short leaves the files before the cut one record longer.
WRITE_ORDER = list(NODE2) + list(ELEMENT) + list(SURFACE) + list(POINTS)

# The forms a user expects beside two of the files' own, computed on reading and never
# written: name -> (file, factor on its values, unit, long name). topo.0 holds the depth of
# the top surface (-z, km), pres.0 the mean stress (kbar, negative in compression); 1 kbar is
# 100 MPa.
DERIVED = {
    "elevation": ("topo", -1.0, "km", "elevation of the top surface"),
    "pressure": ("pres", -100.0, "MPa", "pressure"),
}
for _name, (_src, _k, _unit, _long) in DERIVED.items():
    LONG_NAMES[_name] = _long


class FormatError(ValueError):
    """A run file that does not have the layout its name promises (size, byte order, index)."""


class Field(np.ndarray):
    """The values of one record as a numpy array in (z, x) order, with its coordinates.

    Attributes: name, unit, kind ("node", "element", "node2", "surface", "strain", "stress"),
    rec (record number), time_myr (model time of the record, Myr, when known), and x, z: the
    coordinates in km of each value (node positions, element centres or the top nodes).
    """

    def __new__(cls, values, **attrs):
        obj = np.asarray(values).view(cls)
        for k in ("name", "unit", "kind", "rec", "time_myr", "x", "z"):
            setattr(obj, k, attrs.get(k))
        return obj

    def __array_finalize__(self, obj):
        for k in ("name", "unit", "kind", "rec", "time_myr", "x", "z"):
            setattr(self, k, getattr(obj, k, None))


class Snapshot:
    """One snapshot: rec (1-based record number), time_s, time_myr."""

    def __init__(self, rec, time_s):
        self.rec = rec
        self.time_s = float(time_s)
        self.time_myr = self.time_s / SEC_YEAR / 1e6

    def __repr__(self):
        return f"Snapshot(rec={self.rec}, time_myr={self.time_myr:.4f})"


class Save:
    """One save: rec, nloop (step number), time_myr, time_s and dt_s (from "time.rs" when it
    holds the record, else the rounded time of the index and no dt)."""

    def __init__(self, rec, nloop, time_s, dt_s):
        self.rec, self.nloop = rec, nloop
        self.time_s = time_s
        self.dt_s = dt_s
        self.time_myr = time_s / SEC_YEAR / 1e6

    def __repr__(self):
        return f"Save(rec={self.rec}, nloop={self.nloop}, time_myr={self.time_myr:.4f})"


def _read_text(path):
    try:
        with open(path, encoding="ascii", errors="replace") as f:
            return f.read()
    except FileNotFoundError:
        raise FormatError(f"{path}: missing") from None


class Run:
    """A run directory: see the package documentation."""

    def __init__(self, path="."):
        self.path = os.path.abspath(path)
        if not os.path.isdir(self.path):
            raise FormatError(f"{path}: not a directory")
        grid = os.path.join(self.path, "nxnz.0")
        words = _read_text(grid).split()
        try:
            ex, ez = int(words[0]), int(words[1])
        except (IndexError, ValueError):
            raise FormatError(f"{grid}: expected two element counts, found {' '.join(words[:2])!r}") from None
        if ex < 1 or ez < 1:
            raise FormatError(f"{grid}: element counts must be positive, found {ex} {ez}")
        self.nx, self.nz = ex + 1, ez + 1  # node counts
        platform = os.path.join(self.path, "platform.s")
        if os.path.exists(platform):
            order = _read_text(platform).split()
            if order[:1] != ["ieee-le"]:
                raise FormatError(f"{platform}: byte order {' '.join(order[:1]) or '(empty)'!r}, expected 'ieee-le'")
        self._snapshots = None
        # What the reader noticed and read around, one line each: a torn record past the
        # records the index lists (a snapshot cut short by a full disk or a file-size limit).
        self.notes = []

    def _note(self, text):
        if text not in self.notes:
            self.notes.append(text)

    # --- files and records -------------------------------------------------------------

    def file(self, name):
        return os.path.join(self.path, name)

    def _record(self, name, rec, length, dtype="<f4", nrec=1, listed=0):
        """Records rec .. rec + nrec - 1 of a file of fixed records of `length` values of dtype.
        listed: the number of records the index lists, which the file must hold whole; bytes
        past them that do not make a whole record are noted (self.notes) and not read."""
        path = self.file(name)
        reclen = np.dtype(dtype).itemsize * length
        try:
            size = os.path.getsize(path)
        except FileNotFoundError:
            raise FormatError(f"{path}: missing") from None
        whole = size // reclen
        end = (rec + nrec - 1) * reclen
        if size % reclen and (end > size or whole < listed):
            raise FormatError(f"{path}: {size} bytes is not a whole number of records of {reclen} bytes "
                              f"(grid {self.nx - 1} x {self.nz - 1} elements from nxnz.0)"
                              + (f"; the index lists {listed}, the file holds {whole} whole" if listed else ""))
        if rec < 1 or end > size:
            last = rec + nrec - 1
            raise FormatError(f"{path}: record {last} needs {end} bytes, found {size} ({whole} records)")
        if whole < listed:
            raise FormatError(f"{path}: the index lists {listed} records of {reclen} bytes, "
                              f"found {size} bytes ({whole} records)")
        if size % reclen and listed:
            self._one_torn_file()
        if size % reclen:
            self._note(f"{path}: {size % reclen} bytes of a torn record after record {whole}"
                       + (f", past the {listed} the index lists (a snapshot cut short)" if listed else "")
                       + "; not read")
        with open(path, "rb") as f:
            f.seek((rec - 1) * reclen)
            data = f.read(nrec * reclen)
        if len(data) != nrec * reclen:
            raise FormatError(f"{path}: expected {nrec * reclen} bytes from record {rec}, found {len(data)}")
        return np.frombuffer(data, dtype=dtype).astype(float)

    def _record_lengths(self):
        """Record length in bytes of each snapshot file whose length the grid gives."""
        nodes, elems = self.nx * self.nz, (self.nx - 1) * (self.nz - 1)
        return {**{k: 8 * nodes for k in NODE2}, **{k: 4 * elems for k in ELEMENT},
                **{k: 4 * self.nx for k in SURFACE}, "tracer": 8, "time": 4}

    def _one_torn_file(self):
        """A cut snapshot tears one file: torn records in several snapshot files of known
        record length mean that the grid of nxnz.0 is not the one they were written with."""
        lengths = self._record_lengths()
        torn = [(k, os.path.getsize(self.file(k + ".0"))) for k in lengths
                if self._has(k) and os.path.getsize(self.file(k + ".0")) % lengths[k]]
        if len(torn) > 1:
            k, size = torn[0]
            raise FormatError(f"{self.file(k + '.0')}: {size} bytes is not a whole number of records of "
                              f"{lengths[k]} bytes, nor are {len(torn) - 1} more files: they were not written "
                              f"for the grid of nxnz.0 ({self.nx - 1} x {self.nz - 1} elements)")

    def _snap(self, name, rec, length, nrec=1):
        """Records of a snapshot file, which must hold every snapshot the index lists."""
        return self._record(name, rec, length, nrec=nrec, listed=self.nsnap)

    # --- snapshots ---------------------------------------------------------------------

    @property
    def nsnap(self):
        """Number of snapshots, from the index "_contents.0" (0 when there is none)."""
        path = self.file("_contents.0")
        if not os.path.exists(path):
            held = os.path.getsize(self.file("time.0")) // 4 if os.path.exists(self.file("time.0")) else 0
            if held:
                # the program refuses to continue beside such a series; say why nothing is shown
                self._note(f"{path} is missing, but time.0 holds {held} snapshot times: restore the index (one "
                           "line: the last snapshot's number, its step and its time in Myr) to read them")
            return 0
        words = _read_text(path).split()
        try:
            n = int(words[0])
        except (IndexError, ValueError):
            raise FormatError(f"{path}: expected a snapshot number, found {' '.join(words[:1]) or '(empty)'!r}") from None
        if n < 0:
            raise FormatError(f"{path}: snapshot number {n} is negative")
        return n

    @property
    def snapshots(self):
        """Every snapshot in the index, with its model time from "time.0"."""
        n = self.nsnap
        if n == 0:
            return []
        times = self._snap("time.0", 1, 1, nrec=n)
        return [Snapshot(k + 1, t) for k, t in enumerate(times)]

    def series(self):
        """The snapshots cut wherever the model time does not increase, as lists of Snapshot.
        A new start beside an earlier run's snapshots continues their numbering from time 0,
        so each list is one run's series; the last is the latest run's."""
        out = []
        for s in self.snapshots:
            if out and s.time_s > out[-1][-1].time_s:
                out[-1].append(s)
            else:
                out.append([s])
        return out

    @property
    def derived_fields(self):
        """Names of the forms computed on reading (see DERIVED) whose file is present."""
        present = set(self.fields)
        return [d for d, (src, *_rest) in DERIVED.items() if src in present]

    @property
    def fields(self):
        """Names of the snapshot files present (without ".0"), sorted."""
        out = []
        for f in os.listdir(self.path):
            if f.endswith(".0") and f[:-2] not in NOT_FIELDS:
                out.append(f[:-2])
        return sorted(out, key=str.lower)

    def _rec(self, rec):
        n = self.nsnap
        if n == 0:
            raise FormatError(f"{self.file('_contents.0')}: no snapshot in this run")
        if rec is None or rec == -1:
            return n
        if not 1 <= rec <= n:
            raise FormatError(f"{self.file('_contents.0')}: snapshot {rec} asked, the run has 1 to {n}")
        return rec

    def time_myr(self, rec):
        return self._snap("time.0", rec, 1)[0] / SEC_YEAR / 1e6

    def node_coords(self, rec=None):
        """Node x and z in km of snapshot rec (default the last), each (nz, nx)."""
        rec = self._rec(rec)
        m = self._snap("mesh.0", rec, 2 * self.nx * self.nz).reshape(2, self.nx, self.nz)
        return m[0].T.copy(), m[1].T.copy()

    def field(self, name, rec=None):
        """Snapshot field `name` (file name without ".0") of record rec (default the last).
        A name ending in ".rs" reads the save of that name instead (see save_field)."""
        if name.endswith(".rs"):
            return self.save_field(name[:-3], rec)
        if name.endswith(".0"):
            name = name[:-2]
        if name in DERIVED:
            src, factor, unit, _ = DERIVED[name]
            f = self.field(src, rec) * factor
            f.name, f.unit = name, unit
            return f
        rec = self._rec(rec)
        nx, nz = self.nx, self.nz
        t = self.time_myr(rec) if os.path.exists(self.file("time.0")) else None
        attrs = dict(name=name, rec=rec, time_myr=t)
        if name in POINTS:
            x, z = self.points(name, rec)
            return Field(np.vstack([x, z]), kind="points", unit="km", x=x, z=z, **attrs)
        x, z = self.node_coords(rec)
        if name in NODE2:
            v = self._snap(name + ".0", rec, 2 * nx * nz).reshape(2, nx, nz).transpose(0, 2, 1)
            return Field(v, kind="node2", unit=NODE2[name], x=x, z=z, **attrs)
        if name in SURFACE:
            v = self._snap(name + ".0", rec, nx)
            return Field(v, kind="surface", unit=SURFACE[name], x=x[0].copy(), z=z[0].copy(), **attrs)
        v = self._snap(name + ".0", rec, (nx - 1) * (nz - 1)).reshape(nx - 1, nz - 1).T
        cx, cz = centres(x), centres(z)
        return Field(v, kind="element", unit=ELEMENT.get(name, ""), x=cx, z=cz, **attrs)

    def points(self, name, rec=None):
        """x and z in km of the particles ("particles"), the tracer ("tracer") or the surface
        points ("surf") of snapshot rec; their count follows from the file size."""
        rec = self._rec(rec)
        half = self.point_count(name)
        if half == 0:  # an empty file
            return np.zeros(0), np.zeros(0)
        v = self._snap(name + ".0", rec, 2 * half)
        scale = 1.0 if POINTS[name] == "km" else 1e-3
        return v[:half] * scale, v[half:] * scale

    def point_count(self, name):
        """Points per record of "particles.0" or "surf.0" (1 for "tracer.0"). The count is not
        stored: it is the one that makes the file the records the index lists, or, when a
        snapshot cut short past the index got as far as the file, one record more or a torn one."""
        if name == "tracer":
            return 1
        path = self.file(name + ".0")
        if not os.path.exists(path):
            raise FormatError(f"{path}: missing")
        size, n = os.path.getsize(path), self.nsnap
        lengths = self._record_lengths()
        k = WRITE_ORDER.index(name)
        # the files of known record length written before and after this one in a snapshot
        sizes = {f: os.path.getsize(self.file(f + ".0")) for f in lengths if self._has(f)}
        before = [f for f in WRITE_ORDER[:k] if f in sizes]
        after = [f for f in WRITE_ORDER[k + 1:] + ["time"] if f in sizes]
        reached = all(sizes[f] >= (n + 1) * lengths[f] for f in before)
        passed = any(sizes[f] > n * lengths[f] for f in after)
        count = point_count(size, n, reached, passed)
        if count is None:
            raise FormatError(f"{path}: {size} bytes do not tell the number of x, z pairs of 4-byte values in "
                              f"each of the {n} records the index lists"
                              + (" (a snapshot past the index was cut short in or near this file)" if reached else ""))
        return count

    def _has(self, name):
        return os.path.exists(self.file(name + ".0"))

    # --- saves -------------------------------------------------------------------------

    @property
    def saves(self):
        """Every save in the index "_contents.rs", with its model time."""
        path = self.file("_contents.rs")
        if not os.path.exists(path):
            return []
        out = []
        for k, line in enumerate(_read_text(path).splitlines(), 1):
            w = line.split()
            if not w:
                continue
            try:
                rec, nloop, t = int(w[0]), int(w[1]), float(w[2])
            except (IndexError, ValueError):
                raise FormatError(f"{path} line {k}: expected record, step and time, found {line.strip()!r}") from None
            time_s, dt_s = t * 1e6 * SEC_YEAR, None
            try:
                time_s, dt_s = self._record("time.rs", rec, 2, "<f8")
            except FormatError:
                pass
            out.append(Save(rec, nloop, time_s, dt_s))
        return out

    def save_field(self, name, rec=None):
        """Field `name` of the save file name + ".rs" (cord, vel, strain, stress, temp,
        phasez, aps, source, rmarker) at save record rec (default the last save), in the
        program's own units (m, m/s, Pa, degC, W/kg). Coordinates x, z are in km from "cord.rs".
        Shapes: node (nz, nx); node2 (2, nz, nx); element (nz-1, nx-1); strain (3, nz-1, nx-1)
        for xx, zz, xz; stress (4, 4, nz-1, nx-1) for triangle 1..4 and sxx, szz, sxz, syy."""
        if name not in SAVE:
            raise FormatError(f"{self.file(name + '.rs')}: not a save file (known: {', '.join(SAVE)})")
        saves = self.saves
        if rec is None:
            if not saves:
                raise FormatError(f"{self.file('_contents.rs')}: no save in this run")
            rec = saves[-1].rec
        nx, nz = self.nx, self.nz
        ne = (nx - 1) * (nz - 1)
        kind, unit = SAVE[name]
        c = self._record("cord.rs", rec, 2 * nx * nz).reshape(2, nx, nz) / 1000.0
        x, z = c[0].T.copy(), c[1].T.copy()
        t = next((s.time_myr for s in saves if s.rec == rec), None)
        attrs = dict(name=name, unit=unit, kind=kind, rec=rec, time_myr=t)
        f = name + ".rs"
        if kind == "node2":
            v = self._record(f, rec, 2 * nx * nz).reshape(2, nx, nz).transpose(0, 2, 1)
            return Field(v, x=x, z=z, **attrs)
        if kind == "node":
            return Field(self._record(f, rec, nx * nz).reshape(nx, nz).T, x=x, z=z, **attrs)
        cx, cz = centres(x), centres(z)
        if kind == "strain":
            v = self._record(f, rec, 3 * ne).reshape(nx - 1, nz - 1, 3).transpose(2, 1, 0)
        elif kind == "stress":
            v = self._record(f, rec, 16 * ne).reshape(nx - 1, nz - 1, 4, 4).transpose(2, 3, 1, 0)
        else:
            v = self._record(f, rec, ne).reshape(nx - 1, nz - 1).T
        return Field(v, x=cx, z=cz, **attrs)

    # --- text diagnostics ----------------------------------------------------------------

    def area(self):
        """The lines of "area.dat" as a structured array with the columns nloop, area_change
        (relative change of the total element area against the initial box), max_de_trace and
        max_dvol; values too wide for their field read as NaN. Empty when the file is missing."""
        dt = np.dtype([("nloop", "i8"), ("area_change", "f8"), ("max_de_trace", "f8"), ("max_dvol", "f8")])
        path = self.file("area.dat")
        if not os.path.exists(path):
            return np.zeros(0, dtype=dt)
        rows = []
        for k, line in enumerate(_read_text(path).splitlines(), 1):
            if not line.strip():
                continue
            # fixed layout (i6,1x,e9.2,1x,e9.2,1x,e9.2)
            cols = [line[0:6], line[7:16], line[17:26], line[27:36]]
            try:
                nloop = int(cols[0])
            except ValueError:
                raise FormatError(f"{path} line {k}: expected a step number, found {cols[0].strip()!r}") from None
            rows.append((nloop,) + tuple(_real(c) for c in cols[1:]))
        return np.array(rows, dtype=dt)

    def forces(self):
        """The records of "forc.0" as a structured array with the columns time_myr, left and
        right (depth-integrated deviatoric horizontal stress on each side, N/m). A continued
        run writes from record 1 again, so later records may come from an earlier run. Empty
        when the file is missing."""
        dt = np.dtype([("time_myr", "f8"), ("left", "f8"), ("right", "f8")])
        path = self.file("forc.0")
        if not os.path.exists(path):
            return np.zeros(0, dtype=dt)
        with open(path, "rb") as f:
            data = f.read().decode("ascii", errors="replace")
        reclen = 28  # (f6.2,1x,e10.2,1x,e10.2)
        if len(data) % reclen:
            raise FormatError(f"{path}: {len(data)} bytes is not a whole number of records of {reclen} characters")
        rows = []
        for k in range(0, len(data), reclen):
            r = data[k:k + reclen]
            rows.append((_real(r[0:6]), _real(r[7:17]), _real(r[18:28])))
        return np.array(rows, dtype=dt)

    def to_xarray(self, series=-1, records=None, diagnostics=True):
        """The run as an xarray Dataset: see tolvena.xr.to_xarray."""
        from .xr import to_xarray
        return to_xarray(self, series=series, records=records, diagnostics=diagnostics)

    def time_max_myr(self):
        """time_max of the parameter file in Myr through the program tolvena-params, or None."""
        return params_value(self.file("tolvena.inp"), "time_max", 1e-3)


def point_count(size, n, reached, passed):
    """Points per record of a file of `size` bytes holding the n records the index lists of x,
    z pairs of 4-byte values, or None when the size does not tell. reached: a snapshot past the
    index got as far as this file (every file written before it holds a record more), so the
    file may hold a whole or a torn record more; passed: it went on past the file (one written
    after it holds more than n records), so that record is whole."""
    whole_n, whole_more = size % (8 * n) == 0, size % (8 * (n + 1)) == 0
    if not reached:
        return size // (8 * n) if whole_n else None
    if passed:
        return size // (8 * (n + 1)) if whole_more else None
    if whole_n or whole_more:  # not begun, or whole; both fitting leaves it open
        if whole_n and whole_more:
            return 0 if size == 0 else None
        return size // (8 * (n if whole_n else n + 1))
    # a torn record: the counts c with n whole records and part of one more
    lo, hi = -(-size // (8 * (n + 1))), size // (8 * n)
    counts = [c for c in range(max(lo, 1), hi + 1) if 8 * n * c < size < 8 * (n + 1) * c]
    return counts[0] if len(counts) == 1 else None


def _real(text):
    t = text.strip()
    if not t or "*" in t:
        return float("nan")
    try:
        return float(t)
    except ValueError:
        return float("nan")


def centres(a):
    """Element-centre values of a node array (nz, nx): the mean of the four corners."""
    return 0.25 * (a[:-1, :-1] + a[1:, :-1] + a[:-1, 1:] + a[1:, 1:])


def _installed_bin_dir():
    """Folder of the programs installed with this package (the install puts the module
    _installed beside it, holding the path from here to that folder), or None."""
    try:
        from ._installed import BIN_DIR
    except ImportError:
        return None
    return os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), BIN_DIR))


def checkout_dir():
    """Root of the source tree this package belongs to (it sits in tools/python there), or
    None for an installed or copied package."""
    here = os.path.dirname(os.path.abspath(__file__))  # tools/python/tolvena
    repo = os.path.dirname(os.path.dirname(os.path.dirname(here)))
    if _installed_bin_dir() is None and os.path.isfile(os.path.join(repo, "CMakeLists.txt")) \
            and os.path.isdir(os.path.join(repo, "tools", "python", "tolvena")):
        return repo
    return None


def program_dir():
    """The folder the programs are taken from: TOLVENA_BIN_DIR when it is set; else an
    installed package's own bin folder, or a checkout's build folder (BUILD_DIR, default
    build); None (PATH) for a package that is neither. An installed package never takes a
    checkout's build, nor a checkout an installed copy on PATH."""
    if os.environ.get("TOLVENA_BIN_DIR"):
        return os.environ["TOLVENA_BIN_DIR"]
    installed = _installed_bin_dir()
    if installed:
        return installed
    repo = checkout_dir()
    if repo:
        build = os.environ.get("BUILD_DIR", "build")
        return build if os.path.isabs(build) else os.path.join(repo, build)
    return None


def find_program(name):
    """Path of a program of tolvena in program_dir(); None when it is not there."""
    import shutil
    d = program_dir()
    if d is None:
        return shutil.which(name)
    p = os.path.join(d, name)
    return p if os.path.isfile(p) and os.access(p, os.X_OK) else None


def missing_program(name):
    """The message for a program that find_program does not find: where it looked and what to do."""
    d = program_dir()
    if os.environ.get("TOLVENA_BIN_DIR"):
        return f"cannot find the program {name} in TOLVENA_BIN_DIR={d}"
    if _installed_bin_dir():
        return f"cannot find the program {name} in {d}, where tolvena was installed: install it again"
    if d:
        return f"cannot find the program {name} in {d}: build it (tools/build) or set TOLVENA_BIN_DIR"
    return f"cannot find the program {name} on PATH: install tolvena or set TOLVENA_BIN_DIR"


def tool_path(name):
    """Path of a Python tool of tolvena (tolvena-sweep, ...): the installed command beside the
    installed programs, or tools/NAME of a checkout."""
    installed = _installed_bin_dir()
    if installed:
        return os.path.join(installed, name)
    import shutil
    repo = checkout_dir()
    return os.path.join(repo, "tools", name) if repo else shutil.which(name)


def params_value(inp, member, scale=1.0):
    """One parameter of a parameter file as the file gives it, times scale, read by
    `tolvena-params get`; None when that program is missing or cannot read it."""
    import subprocess
    prog = find_program("tolvena-params")
    if prog is None or not os.path.exists(inp):
        return None
    try:
        p = subprocess.run([prog, "get", inp, member], capture_output=True, text=True, timeout=30)
        return float(p.stdout.split()[-1]) * scale if p.returncode == 0 else None
    except (OSError, subprocess.TimeoutExpired, ValueError, IndexError):
        return None

