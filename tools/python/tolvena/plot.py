"""Pictures of a tolvena run with matplotlib (Agg): one field of one snapshot on the deformed
grid, a four-panel overview, or one frame per snapshot. The command tolvena-plot is main()."""
import argparse
import os
import sys

import numpy as np

from .reader import LONG_NAMES, FormatError, Run

UNIT_TEXT = {"degC": "°C", "kg/m3": "kg/m³", "mW/m2": "mW/m²", "": ""}
# Fields stored as log10 of their value: drawn on a log colour scale of the value itself.
LOG_FIELDS = {"visc": "Pa s", "srII": "1/s"}
CMAPS = {"temp": "inferno", "aps": "magma_r", "phas": "tab10", "mark": "tab20", "visc": "viridis",
         "srII": "plasma", "vx": "RdBu_r", "vz": "RdBu_r", "sxx": "RdBu_r", "szz": "RdBu_r",
         "sxz": "RdBu_r", "syy": "RdBu_r", "pres": "RdBu_r", "density": "cividis"}
FORMATS = ("png", "pdf", "svg")


class PlotError(Exception):
    pass


def _mpl():
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return matplotlib, plt


def label(name, unit):
    """Colour-bar text of a field: its name and unit."""
    long = LONG_NAMES.get(name, name)
    if name in LOG_FIELDS:
        return f"{long} ({LOG_FIELDS[name]})"
    u = UNIT_TEXT.get(unit, unit)
    return f"{long} ({u})" if u else long


def values_for_colour(name, f):
    """What the colours show: the stored values (log10 for viscosity and strain rate), masked
    where they are not finite and where the strain rate was stored as 0 for a zero rate."""
    v = np.asarray(f, dtype=float)
    bad = ~np.isfinite(v)
    if name == "srII":
        bad |= v == 0
    return np.ma.masked_array(np.where(bad, 0.0, v), mask=bad)


def norm_for(name, c, vrange=None):
    matplotlib, _ = _mpl()
    from matplotlib import colors
    lo, hi = vrange if vrange else (None, None)
    if c.count():
        lo = float(c.min()) if lo is None else lo
        hi = float(c.max()) if hi is None else hi
    else:
        lo, hi = 0.0, 1.0
    if name == "phas" or name == "mark":
        # one colour band per phase number; a remeshed phase is carried over by interpolation
        # (3.0000002 for phase 3) and the element takes the nearest phase, so round to it
        lo, hi = np.rint(lo) - 0.5, np.rint(hi) + 0.5
    if hi <= lo:
        hi = lo + 1.0
    if CMAPS.get(name) == "RdBu_r" and vrange is None:
        m = max(abs(lo), abs(hi))
        return colors.Normalize(vmin=-m, vmax=m)
    return colors.Normalize(vmin=lo, vmax=hi)


def draw_on(ax, cax, run, name, rec, *, vrange=None, mesh=False, particles=False, surface=False,
            arrows=False, isotherms=False, limits=None):
    """Draws field `name` of snapshot rec into ax on the deformed grid (x, z in km, equal
    aspect, the view `limits` or the grid's) with the topography line and its colour bar into
    cax; returns the colour mapping (or None for a line plot)."""
    _, plt = _mpl()
    x, z = run.node_coords(rec)
    f = run.field(name, rec)
    fig = ax.figure
    mappable = None
    if f.kind == "surface":
        cax.remove()
        ax.set_aspect("auto")
        ax.plot(f.x, f, color="k")
        ax.set_xlabel("x (km)")
        ax.set_ylabel(label(name, f.unit))
        ax.grid(True, lw=0.3)
        return None
    if f.kind in ("element", "node2"):
        if f.kind == "node2":
            c = np.ma.masked_invalid(np.hypot(f[0], f[1]))
            nm = norm_for(name, c, vrange)
            mappable = ax.pcolormesh(x, z, c, shading="gouraud", cmap="viridis", norm=nm)
        else:
            c = values_for_colour(name, f)
            nm = norm_for(name, c, vrange)
            cmap = plt.get_cmap(CMAPS.get(name, "viridis"))
            if name in ("phas", "mark"):
                n = int(round(nm.vmax - nm.vmin))
                cmap = plt.get_cmap(CMAPS[name], max(n, 1))
            mappable = ax.pcolormesh(x, z, c, shading="flat", cmap=cmap, norm=nm,
                                     edgecolors=(0, 0, 0, 0.25) if mesh else "none",
                                     linewidth=0.2 if mesh else 0)
    elif f.kind == "points":
        ax.scatter(f.x, f.z, s=6, color="k")
    if isotherms and "temp" in run.fields:
        t = run.field("temp", rec)
        lev = np.arange(100.0, max(float(np.nanmax(t)), 100.0) + 1, 100.0)
        if len(lev) and np.isfinite(t).all():
            cs = ax.contour(t.x, t.z, t, levels=lev, colors="w", linewidths=0.6)
            ax.clabel(cs, fmt="%d °C", fontsize=6, inline_spacing=2)
    ax.plot(x[0], z[0], color="k", lw=1.0)  # topography
    if arrows and "Nv" in run.fields:
        v = run.field("Nv", rec)
        sj = max(1, (run.nz - 1) // 8)
        si = max(1, (run.nx - 1) // 20)
        q = ax.quiver(x[::sj, ::si], z[::sj, ::si], v[0][::sj, ::si], v[1][::sj, ::si],
                      color="k", width=0.002, angles="xy")
        vmax = float(np.nanmax(np.hypot(v[0], v[1]))) or 1.0
        ax.quiverkey(q, 0.99, 1.04, vmax, f"{vmax:.2g} cm/yr", labelpos="W", fontproperties={"size": 7})
    pts = written_points(run, "particles", rec) if particles else None
    if pts is not None:
        ax.scatter(*pts, s=4, color="w", edgecolors="k", linewidths=0.3, zorder=3, label="particles")
    pts = written_points(run, "surf", rec) if surface else None
    if pts is not None:
        ax.plot(*pts, color="c", lw=0.8, zorder=3, label="tracked surface")
    (x0, x1), (z0, z1) = limits or view_of(run, rec)
    ax.set_xlim(x0, x1)
    ax.set_ylim(z0, z1)
    ax.set_aspect("equal")
    ax.set_xlabel("x (km)")
    ax.set_ylabel("z (km)")
    if mappable is None:
        cax.remove()
    else:
        cb = fig.colorbar(mappable, cax=cax)
        cb.set_label(label(name, f.unit if f.kind != "node2" else f.unit))
        if name in ("phas", "mark"):
            lo, hi = mappable.norm.vmin + 0.5, mappable.norm.vmax - 0.5
            cb.set_ticks(np.arange(lo, hi + 1))
        if name in LOG_FIELDS:  # a log scale: the colours follow log10 of the value
            from matplotlib.ticker import FuncFormatter, MaxNLocator
            cb.locator = MaxNLocator(integer=True)
            cb.formatter = FuncFormatter(lambda v, _: f"$10^{{{v:g}}}$")
            cb.update_ticks()
    return mappable


def written_points(run, name, rec):
    """x, z of the particles or surface points of a snapshot, or None when the run wrote none
    there (the first snapshot comes before the markers are seeded and holds zeros)."""
    if name not in run.fields:
        return None
    x, z = run.points(name, rec)
    return (x, z) if len(x) and ((x != 0).any() or (z != 0).any()) else None


def view_of(run, rec=None):
    """The x and z range in km of the grid of a snapshot, with a margin of 1 % of its width."""
    x, z = run.node_coords(rec)
    pad = 0.01 * (float(x.max() - x.min()) or 1.0)
    return (float(x.min()) - pad, float(x.max()) + pad), (float(z.min()) - pad, float(z.max()) + pad)


# Page layout in inches: a figure 10 in wide, each panel an axes box shaped like the section
# (equal aspect) with its colour bar beside it, the same height.
WIDTH, LEFT, GAP, CBAR, RIGHT = 10.0, 0.8, 0.12, 0.18, 1.1
TOP, BOTTOM, HEAD = 0.35, 0.5, 0.35


def panels_figure(panels, view, head=False):
    """A figure with `panels` rows of (axes, colour-bar axes) fitted to the view's shape."""
    _, plt = _mpl()
    (x0, x1), (z0, z1) = view
    aw = WIDTH - LEFT - GAP - CBAR - RIGHT
    ah = aw * min(max((z1 - z0) / (x1 - x0), 0.08), 1.5)
    top = HEAD if head else 0.0
    height = top + panels * (TOP + ah + BOTTOM)
    fig = plt.figure(figsize=(WIDTH, height), dpi=100)
    rows = []
    for k in range(panels):
        y0 = (height - top - k * (TOP + ah + BOTTOM) - TOP - ah) / height
        ax = fig.add_axes([LEFT / WIDTH, y0, aw / WIDTH, ah / height])
        cax = fig.add_axes([(LEFT + aw + GAP) / WIDTH, y0, CBAR / WIDTH, ah / height])
        rows.append((ax, cax))
    return fig, rows


def title_of(run, rec, name=None):
    t = run.time_myr(rec)
    what = f"{LONG_NAMES.get(name, name)}, " if name else ""
    return f"{what}{t:.3f} Myr (snapshot {rec} of {run.nsnap})"


def field_figure(run, name, rec=None, **kw):
    """A figure with one field of one snapshot; returns (figure, axes, colour mapping)."""
    rec = rec or run.nsnap
    view = kw.get("limits") or view_of(run, rec)
    fig, ((ax, cax),) = panels_figure(1, view)
    m = draw_on(ax, cax, run, name, rec, **kw)
    ax.set_title(title_of(run, rec, name), loc="left")
    if kw.get("particles") or kw.get("surface"):
        if ax.get_legend_handles_labels()[0]:
            ax.legend(loc="lower right", fontsize=7)
    return fig, ax, m


OVERVIEW = [("phas", {}), ("temp", {"isotherms": True}), ("srII", {}), ("aps", {})]


def overview_figure(run, rec=None):
    """Phase, temperature with isotherms, strain rate and plastic strain of one snapshot."""
    rec = rec or run.nsnap
    fields = run.fields
    panels = [(n, kw) for n, kw in OVERVIEW if n in fields]
    if not panels:
        raise PlotError(f"{run.path}: none of {', '.join(n for n, _ in OVERVIEW)} was written")
    fig, rows = panels_figure(len(panels), view_of(run, rec), head=True)
    for (ax, cax), (n, kw) in zip(rows, panels):
        draw_on(ax, cax, run, n, rec, **kw)
        ax.set_title(LONG_NAMES.get(n, n), fontsize=9, loc="left")
    fig.suptitle(f"{os.path.basename(run.path)}: {run.time_myr(rec):.3f} Myr (snapshot {rec} of {run.nsnap})",
                 y=1.0 - 0.1 / fig.get_size_inches()[1], va="top")
    return fig


def save(fig, path, dpi=None):
    """Writes the figure to path through a temporary name; the format follows the extension."""
    _, plt = _mpl()
    ext = os.path.splitext(path)[1].lower().lstrip(".")
    if ext not in FORMATS:
        plt.close(fig)
        raise PlotError(f"{path}: the output must end in .png, .pdf or .svg")
    d = os.path.dirname(os.path.abspath(path))
    tmp = os.path.join(d, f".{os.path.basename(path)}.{os.getpid()}.tmp")
    try:
        fig.savefig(tmp, format=ext, dpi=dpi)
        os.replace(tmp, path)
    finally:
        plt.close(fig)
        if os.path.exists(tmp):
            os.remove(tmp)


def draw_field(run, name, rec, path, **kw):
    fig, _, _ = field_figure(run, name, rec, **kw)
    save(fig, path)


def movie(run, name, outdir, dpi=None, **kw):
    """One PNG per snapshot of the latest series, frame-0001.png ... (by record number), with
    one colour range and one view for all. Snapshots before a point where the model time goes
    back are an earlier run's: they are left out and noted in run.notes."""
    _, plt = _mpl()
    series = run.series()
    if not series:
        raise PlotError(f"{run.path}: no snapshot to draw")
    snaps = series[-1]
    if len(series) > 1:
        run._note(f"{run.file('time.0')}: the model time goes back at snapshot {snaps[0].rec} "
                  f"({series[-2][-1].time_myr:.4g} to {snaps[0].time_myr:.4g} Myr); frames of snapshots "
                  f"{snaps[0].rec} to {snaps[-1].rec} only, the latest run's (-r draws an earlier one)")
    vr = kw.pop("vrange", None)
    if vr is None and name in run.fields:
        lo, hi = np.inf, -np.inf
        for s in snaps:
            c = values_for_colour(name, run.field(name, s.rec))
            if c.count():
                lo, hi = min(lo, float(c.min())), max(hi, float(c.max()))
        vr = (lo, hi) if lo <= hi else None
    xs = [run.node_coords(s.rec) for s in snaps]
    xlim = (min(float(x.min()) for x, _ in xs), max(float(x.max()) for x, _ in xs))
    zlim = (min(float(z.min()) for _, z in xs), max(float(z.max()) for _, z in xs))
    os.makedirs(outdir, exist_ok=True)
    out = []
    pad = 0.01 * (xlim[1] - xlim[0])
    limits = ((xlim[0] - pad, xlim[1] + pad), (zlim[0] - pad, zlim[1] + pad))
    for s in snaps:
        fig, ax, _ = field_figure(run, name, s.rec, vrange=vr, limits=limits, **kw)
        p = os.path.join(outdir, f"frame-{s.rec:04d}.png")
        save(fig, p, dpi)
        out.append(p)
    return out


def main(argv=None):
    p = argparse.ArgumentParser(
        prog="tolvena-plot",
        description="Draw a field of a tolvena snapshot on the deformed grid (PNG, PDF or SVG).",
        epilog="examples:\n  tolvena-plot RUNDIR -f aps                 plastic strain of the last snapshot\n"
               "  tolvena-plot RUNDIR -f temp -r 3 --arrows  temperature of snapshot 3 with velocities\n"
               "  tolvena-plot RUNDIR --overview -o rift.png four panels of the last snapshot\n"
               "  tolvena-plot RUNDIR -f visc --movie -o frames   one frame per snapshot",
        formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("run", nargs="?", default=".", help="run directory (default: the current one)")
    p.add_argument("-f", "--field", help="snapshot field, a file name without .0 (default temp, else phas)")
    p.add_argument("-r", "--record", type=int, help="snapshot number (default the last)")
    p.add_argument("-o", "--output", help="output file (.png, .pdf, .svg), or the frame folder for --movie")
    p.add_argument("--overview", action="store_true", help="phase, temperature, strain rate, plastic strain")
    p.add_argument("--movie", action="store_true", help="one PNG frame per snapshot")
    p.add_argument("--mesh", action="store_true", help="draw the element edges")
    p.add_argument("--arrows", action="store_true", help="velocity arrows from Nv.0")
    p.add_argument("--particles", action="store_true", help="surface particles from particles.0")
    p.add_argument("--surface", action="store_true", help="tracked surface points from surf.0")
    p.add_argument("--range", nargs=2, type=float, metavar=("LO", "HI"), help="colour range in the values of the file (log10 for visc and srII)")
    p.add_argument("--dpi", type=float, help="resolution of PNG output (default 100)")
    a = p.parse_args(argv)
    try:
        run = Run(a.run)
        if run.nsnap == 0:
            # a lost index is noted by the reader: say that rather than "no snapshot yet"
            raise PlotError(run.notes[0] if run.notes else f"{os.path.join(a.run, '_contents.0')}: no snapshot yet")
        name = a.field or ("temp" if "temp" in run.fields else "phas")
        if name.endswith(".0"):
            name = name[:-2]
        if not a.overview and name not in run.fields + run.derived_fields:
            raise PlotError(f"{os.path.join(a.run, name + '.0')}: no such snapshot file "
                            f"(written: {' '.join(run.fields)})")
        vr = tuple(a.range) if a.range else None
        kw = dict(mesh=a.mesh, arrows=a.arrows, particles=a.particles, surface=a.surface)
        rec = run._rec(a.record)
        if a.movie:
            outdir = a.output or f"frames-{name}"
            frames = movie(run, name, outdir, dpi=a.dpi, vrange=vr, **kw)
            print(f"{outdir}: {len(frames)} frames of {name}")
        elif a.overview:
            out = a.output or f"overview-{rec}.png"
            save(overview_figure(run, rec), out, a.dpi)
            print(f"{out}: overview of snapshot {rec}")
        else:
            out = a.output or f"{name}-{rec}.png"
            fig, _, _ = field_figure(run, name, rec, vrange=vr, **kw)
            save(fig, out, a.dpi)
            print(f"{out}: {name} of snapshot {rec}")
    except (FormatError, PlotError, OSError) as e:
        print(f"tolvena-plot: {e}", file=sys.stderr)
        return 1
    for n in run.notes:
        print(f"tolvena-plot: note: {n}", file=sys.stderr)
    return 0
