"""Python tools of tolvena: a reader of every file a run writes, plots and run status.

Reading a run (numpy only)::

    import tolvena
    run = tolvena.Run("path/to/run")        # reads nxnz.0 (grid) and checks platform.s
    run.nx, run.nz                          # node counts (elements + 1)
    run.snapshots                           # [Snapshot(rec, time_s, time_myr), ...] from _contents.0, time.0
    run.saves                               # [Save(rec, nloop, time_s, dt_s, time_myr), ...] from _contents.rs, time.rs
    run.fields                              # names of the snapshot files present, without ".0"
    run.series()                            # the snapshots in lists of increasing model time: a new
                                            #   start beside an earlier run's continues its numbering
                                            #   from time 0; the last list is the latest run's
    run.derived_fields                      # forms computed on reading whose file is present:
    run.field("elevation", rec)             #   km, positive up: minus topo.0 (the depth of the top)
    run.field("pressure", rec)              #   MPa, positive in compression: minus 100 x pres.0
                                            #   (the mean stress in kbar, negative in compression)
    run.notes                               # what was read around: a torn record past the index
    t = run.field("temp", rec)              # rec 1-based, default (None or -1) the last snapshot
    t.x, t.z                                # element centres in km, each (nz-1, nx-1)
    t.unit, t.name, t.kind, t.rec, t.time_myr
    m = run.field("mesh", rec)              # node fields with two components: (2, nz, nx)
    x, z = run.node_coords(rec)             # node x, z in km, each (nz, nx)
    run.field("topo", rec)                  # one value per node column (nx,), x, z of the top nodes
    xp, zp = run.points("particles", rec)   # particles, "tracer" or "surf" (surface points), in km
    run.save_field("temp", rec)             # restart field "temp.rs" (also run.field("temp.rs", rec)),
                                            # default the last save; units of the program (m, m/s, Pa)
    a = run.area()                          # "area.dat": structured array nloop, area_change,
                                            #   max_de_trace, max_dvol (a["area_change"][-1])
    f = run.forces()                        # "forc.0": structured array time_myr, left, right (N/m)
    run.time_max_myr()                      # time_max of tolvena.inp via tolvena-params, or None
    ds = run.to_xarray()                    # an xarray Dataset of the latest series (tolvena.xr;
                                            #   python3-xarray), written by tools/tolvena-netcdf

A field is a numpy array (a subclass with the attributes above) in (z, x) order: row 0 is the
top row of the grid, column 0 the left column. Node fields are (nz, nx), element fields
(nz-1, nx-1); units are those of the files (km, cm/yr, kbar, degC, log10 for "visc" and
"srII"). A snapshot file that does not hold whole the records the index "_contents.0" lists,
torn records in several files (a grid other than that of nxnz.0), a missing file or a
"platform.s" naming another byte order raises tolvena.FormatError (a ValueError) whose
message names the file, the expected and the found length. A torn record after the listed
ones (a snapshot cut short by a full disk) is not read, and noted in run.notes.

Summary values of a finished run, for instance::

    run.area()["area_change"][-1]                     # final relative area change
    run.field("aps").max()                            # peak plastic strain
    top = run.node_coords()[1][0]; top.max() - top.min()   # topography range, km
    run.field("temp").max()                           # maximum (element) temperature, degC
    run.snapshots[-1].time_myr                        # model time of the last snapshot, Myr
"""
from .reader import (  # noqa: F401
    DERIVED, ELEMENT, LONG_NAMES, NODE2, POINTS, SAVE, SEC_YEAR, SURFACE,
    Field, FormatError, Run, Save, Snapshot, centres, find_program,
)
