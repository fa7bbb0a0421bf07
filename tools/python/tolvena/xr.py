"""A run as an xarray Dataset and as one CF-1.8 netCDF file, built on the reader of reader.py.

    ds = tolvena.Run(RUNDIR).to_xarray()     # the latest run's snapshots (Run.series()[-1])
    ds.temp.sel(time=1.0, method="nearest")   # element field, (z, x), at the snapshot nearest 1 Myr
    ds.temp.isel(time=-1).plot(x="xc", y="zc")  # drawn on the deformed grid, km

Dimensions:
    time                 the snapshots, model time in Myr (`record` gives each one's record number)
    z, x                 element rows (top first) and columns: element fields (nz-1, nx-1)
    z_node, x_node       node rows and columns: node fields (nz, nx) and the surface fields (nx)
    particle, surface_point   the particles of particles.0 and the tracked points of surf.0
    step                 the lines of area.dat (coordinate `step`, the step number)
    force_record         the records of forc.0 (coordinate `force_time`, Myr)

Coordinates, in km with z positive up (negative below the surface), for every snapshot:
xc, zc (time, z, x) the element centres (the mean of the four corners), xn, zn (time, z_node,
x_node) the deformed nodes (mesh.0), x_top (time, x_node) the top nodes. The grid moves with the
material, so the one-dimensional coordinates x, z, x_node and z_node are only the positions of
the rows and columns at the first snapshot (the grid as first built, for a series from time 0):
they draw the section upright in viewers and let sel pick the column that started nearest a
place; where things are at a given time is in the 2D coordinates.

Variables keep the snapshot files' names and values: element fields (temp, aps, visc, ...),
node fields split into components (Nv_x, Nv_z, Nf_x, Nf_z), surface fields (topo, hfl), the
points (particle_x, particle_z, tracer_x, tracer_z, surf_x, surf_z, km), the forms the reader
computes (elevation, pressure) and the diagnostics (area_change, max_de_trace, max_dvol,
force_left, force_right). Values read from the files stay 4-byte reals, so the netCDF file holds
them bit for bit. Each variable carries CF `units` and `long_name`; log10 fields (visc, srII)
are dimensionless with the unit of their argument in the long name. A Myr here is 1e6 years of
3.1558e7 s, as the program counts them.
"""
import datetime
import os
import tempfile

import numpy as np

from .reader import DERIVED, ELEMENT, LONG_NAMES, NODE2, POINTS, SURFACE, FormatError, centres

CONVENTIONS = "CF-1.8"

# Point files: the prefix of their variables, their dimension (none for the one tracer), what a point is.
POINT_VARIABLES = {"particles": ("particle", "particle", "particle"), "tracer": ("tracer", None, "tracer"),
                   "surf": ("surf", "surface_point", "tracked surface point")}


def _xarray():
    try:
        import xarray
    except ImportError:
        raise ImportError("xarray is not installed (Debian's python3-xarray; tools/setup installs it)") from None
    return xarray


def cf_attrs(name, unit):
    """CF units and long name of a variable: dimensionless and log10 values take the unit "1",
    and a log10 value names the unit of its argument in the long name."""
    long = LONG_NAMES.get(name, name)
    if unit.startswith("log10"):
        return {"units": "1", "long_name": f"{long}, log10 of {unit[len('log10'):].strip()}"}
    return {"units": unit or "1", "long_name": long}


def _records(run, series, records):
    if records is not None:
        recs = [run._rec(r) for r in records]
        if not recs:
            raise FormatError(f"{run.file('_contents.0')}: no snapshot asked")
        return recs
    parts = run.series()
    if not parts:
        raise FormatError(f"{run.file('_contents.0')}: no snapshot in this run")
    if not -len(parts) <= series < len(parts):
        raise FormatError(f"{run.file('_contents.0')}: series {series} asked, the run has {len(parts)} "
                          f"(0 to {len(parts) - 1}, or -1 for the latest)")
    return [s.rec for s in parts[series]]


def to_xarray(run, series=-1, records=None, diagnostics=True):
    """The snapshots of one series of `run` (a tolvena.Run) as an xarray Dataset (see the module
    documentation). series: the index into run.series() (default -1, the latest run's
    snapshots); records: the snapshot record numbers to take instead; diagnostics: add area.dat
    and forc.0, which hold the whole directory's lines whatever the series."""
    xr = _xarray()
    recs = _records(run, series, records)
    nt, nx, nz = len(recs), run.nx, run.nz
    fields = set(run.fields)
    times = {s.rec: s.time_myr for s in run.snapshots}

    xn = np.empty((nt, nz, nx))
    zn = np.empty((nt, nz, nx))
    for k, rec in enumerate(recs):
        xn[k], zn[k] = run.node_coords(rec)
    coords = {
        "time": ("time", np.array([times[r] for r in recs]),
                 {"units": "Myr", "long_name": "model time", "axis": "T",
                  "comment": "millions of years of 3.1558e7 s, as the program counts them"}),
        "record": ("time", np.array(recs, dtype=np.int32), {"long_name": "snapshot record number (1-based)"}),
        "xn": (("time", "z_node", "x_node"), xn, {"units": "km", "long_name": "x of the node"}),
        "zn": (("time", "z_node", "x_node"), zn, {"units": "km", "long_name": "z of the node", "positive": "up"}),
        "xc": (("time", "z", "x"), centres(xn.transpose(1, 2, 0)).transpose(2, 0, 1),
               {"units": "km", "long_name": "x of the element centre"}),
        "zc": (("time", "z", "x"), centres(zn.transpose(1, 2, 0)).transpose(2, 0, 1),
               {"units": "km", "long_name": "z of the element centre", "positive": "up"}),
        "x_top": (("time", "x_node"), xn[:, 0, :].copy(), {"units": "km", "long_name": "x of the top node"}),
    }
    # Each row and column also gets one position, that of the first snapshot (the grid as first
    # built, for a series that starts at time 0): viewers draw the section upright by it and
    # label the axes in km, and sel picks the column that started nearest a place.
    first = {"x": coords["xc"][1][0].mean(axis=0), "z": coords["zc"][1][0].mean(axis=1),
             "x_node": xn[0].mean(axis=0), "z_node": zn[0].mean(axis=1)}
    for dim, v in first.items():
        node = dim.endswith("_node")
        what = ("node " if node else "element ") + ("column" if dim.startswith("x") else "row")
        each = dim[0] + ("n" if node else "c")
        attrs = {"units": "km", "long_name": f"{dim[0]} of the {what} at the first snapshot ({each}: at each)",
                 "axis": dim[0].upper()}
        if dim.startswith("z"):
            attrs["positive"] = "up"
        coords[dim] = (dim, v, attrs)

    data = {}

    def stack(name, dtype=np.float32):
        return np.stack([np.asarray(run.field(name, r), dtype=dtype) for r in recs])

    for name in sorted(fields & set(ELEMENT), key=str.lower):
        data[name] = (("time", "z", "x"), stack(name), cf_attrs(name, ELEMENT[name]))
    for name in sorted(fields & set(NODE2) - {"mesh"}):  # mesh.0 gives the coordinates
        v = stack(name)
        for c, comp in enumerate(("x", "z")):
            attrs = cf_attrs(name, NODE2[name])
            attrs["long_name"] += f", {comp} component"
            data[f"{name}_{comp}"] = (("time", "z_node", "x_node"), v[:, c], attrs)
    for name in sorted(fields & set(SURFACE)):
        data[name] = (("time", "x_node"), stack(name), cf_attrs(name, SURFACE[name]))
    for name in run.derived_fields:
        src, _factor, unit, _long = DERIVED[name]
        dims = ("time", "x_node") if src in SURFACE else ("time", "z", "x")
        # elevation is exact in 4 bytes (a sign); pressure, 100 times the file's values, is not
        v = stack(name, np.float32 if src in SURFACE else np.float64)
        data[name] = (dims, v, {**cf_attrs(name, unit), "comment": f"computed on reading from {src}.0"})
    for name in sorted(fields & set(POINTS)):
        prefix, dim, what = POINT_VARIABLES[name]
        pts = [run.points(name, r) for r in recs]
        for c, comp in enumerate(("x", "z")):
            v = np.stack([p[c] for p in pts])
            attrs = {"units": "km", "long_name": f"{comp} of the {what}", **({"positive": "up"} if comp == "z" else {})}
            # the tracer is one point: one value per snapshot
            data[f"{prefix}_{comp}"] = (("time",), v[:, 0], attrs) if dim is None else (("time", dim), v, attrs)

    if diagnostics:
        _add_diagnostics(run, data, coords)

    parts = run.series()
    attrs = {
        "Conventions": CONVENTIONS,
        "title": f"tolvena run {os.path.basename(run.path)}",
        "source": "tolvena snapshots (.0 files), area.dat and forc.0",
        "run_directory": run.path,
        "grid_elements": f"{nx - 1} x {nz - 1}",
        "comment": "element fields on (z, x), node fields on (z_node, x_node); row 0 is the top "
                   "row; coordinates in km, z positive up; time in Myr",
    }
    if records is None and len(parts) > 1:
        attrs["series"] = (f"{series % len(parts) + 1} of {len(parts)}: a new start beside an earlier run's "
                           f"snapshots continued their numbering from time 0")
    if run.notes:
        attrs["notes"] = "; ".join(run.notes)
    return xr.Dataset(data, coords=coords, attrs=attrs)


def _add_diagnostics(run, data, coords):
    """The lines of area.dat and the records of forc.0, as the files hold them."""
    area = run.area()
    if len(area):
        coords["step"] = ("step", area["nloop"].astype(np.int64), {"units": "1", "long_name": "time step number"})
        data["area_change"] = ("step", area["area_change"],
                               {"units": "1", "long_name": "relative change of the total element area against the initial box"})
        data["max_de_trace"] = ("step", area["max_de_trace"],
                                {"units": "1", "long_name": "largest trace of the strain increment since the last line"})
        data["max_dvol"] = ("step", area["max_dvol"],
                            {"units": "1", "long_name": "largest volumetric increment since the last line"})
    f = run.forces()
    if len(f):
        coords["force_time"] = ("force_record", f["time_myr"], {"units": "Myr", "long_name": "model time of the force record"})
        for side in ("left", "right"):
            data[f"force_{side}"] = ("force_record", f[side],
                                     {"units": "N/m", "long_name": f"depth-integrated deviatoric horizontal stress on the {side} side"})


def write_netcdf(ds, path):
    """Write a Dataset of to_xarray to `path` as a netCDF-4 file (compressed, values unchanged).
    The file is made in memory and then written through a temporary file beside `path` that is
    renamed at the end, so that a full disk or a file-size limit is a plain write error that
    leaves no file behind (the netCDF library would meet it inside its own buffers)."""
    xr = _xarray()
    try:
        import netCDF4
    except ImportError:
        raise ImportError("netCDF4 is not installed (Debian's python3-netcdf4; tools/setup installs it)") from None
    ds = ds.copy()
    encoding = {}
    for name in list(ds.data_vars) + list(ds.coords):
        enc = {"zlib": True, "complevel": 4} if ds[name].dtype.kind == "f" else {}
        if name in ds.coords:
            enc["_FillValue"] = None  # coordinates have no missing values
        elif "z_node" in ds[name].dims:
            # the nodes' coordinates, not those of the top row, which share the dimension x_node
            ds[name].encoding["coordinates"] = "xn zn record"
        encoding[name] = enc
    nc = netCDF4.Dataset(os.path.basename(path), "w", format="NETCDF4", memory=1 << 20)
    ds.dump_to_store(xr.backends.NetCDF4DataStore(nc), encoding=encoding)
    data = nc.close()
    d = os.path.dirname(os.path.abspath(path))
    fd, tmp = tempfile.mkstemp(prefix=".tolvena-netcdf.", suffix=".nc", dir=d)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        mask = os.umask(0)
        os.umask(mask)
        os.chmod(tmp, 0o666 & ~mask)
        os.replace(tmp, path)
    except OSError as e:
        os.unlink(tmp)
        raise OSError(f"{path}: {e.strerror or e}") from None
    except BaseException:
        os.unlink(tmp)
        raise


def history_line(argv):
    stamp = datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    return f"{stamp}: {' '.join(argv)}"


def main(argv=None):
    import argparse
    import sys

    from .reader import Run

    p = argparse.ArgumentParser(
        prog="tolvena-netcdf",
        description="Write the snapshots, points and diagnostics of a tolvena run as one CF-1.8 netCDF "
                    "file, which xarray, ncview and other netCDF readers open. A new start beside an earlier run's "
                    "snapshots makes a series of its own: the latest goes to the file, the earlier ones to "
                    "FILE-1.nc, FILE-2.nc, ... in order.",
        epilog="examples:\n  tolvena-netcdf RUNDIR                  RUNDIR/netcdf/run.nc\n"
               "  tolvena-netcdf RUNDIR -o rift.nc       the file rift.nc\n"
               "  python3 -c 'import xarray; print(xarray.open_dataset(\"rift.nc\"))'",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("run", nargs="?", default=".", help="run directory (default: the current one)")
    p.add_argument("-o", "--output", help="the netCDF file (default RUNDIR/netcdf/run.nc)")
    a = p.parse_args(argv)
    try:
        run = Run(a.run)
        out = a.output or os.path.join(run.path, "netcdf", "run.nc")
        parts = run.series()
        if not parts:
            raise FormatError(f"{run.file('_contents.0')}: no snapshot in this run")
        stem, ext = os.path.splitext(out)
        paths = [f"{stem}-{k}{ext or '.nc'}" for k in range(1, len(parts))] + [out]
        datasets = [to_xarray(run, series=k) for k in range(len(parts))]
        if not a.output:
            os.makedirs(os.path.dirname(out), exist_ok=True)
        elif not os.path.isdir(os.path.dirname(os.path.abspath(out))):
            raise FormatError(f"{os.path.dirname(os.path.abspath(out))}: no such folder for the output")
        for ds, path in zip(datasets, paths):
            ds.attrs["history"] = history_line(["tolvena-netcdf", a.run] + (["-o", a.output] if a.output else []))
            write_netcdf(ds, path)
            t = ds["time"].values
            print(f"{path}: {len(t)} snapshot{'s' if len(t) != 1 else ''} from {t[0]:.3f} to {t[-1]:.3f} Myr, "
                  f"{len(ds.data_vars)} variables")
    except (FormatError, OSError, ImportError) as e:
        print(f"tolvena-netcdf: {e}", file=sys.stderr)
        return 1
    for n in run.notes:
        print(f"tolvena-netcdf: note: {n}", file=sys.stderr)
    return 0
