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
        lo, hi = np.floor(lo) - 0.5, np.ceil(hi) + 0.5
    if hi <= lo:
        hi = lo + 1.0
    if CMAPS.get(name) == "RdBu_r" and vrange is None:
        m = max(abs(lo), abs(hi))
        return colors.Normalize(vmin=-m, vmax=m)
    return colors.Normalize(vmin=lo, vmax=hi)


def draw_on(ax, run, name, rec, *, vrange=None, mesh=False, particles=False, surface=False,
            arrows=False, isotherms=False, colorbar=True):
    """Draws field `name` of snapshot rec into ax on the deformed grid (x, z in km, equal
    aspect) with the topography line; returns the colour mapping (or None for a line plot)."""
    _, plt = _mpl()
    x, z = run.node_coords(rec)
    f = run.field(name, rec)
    fig = ax.figure
    mappable = None
    if f.kind == "surface":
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
    if particles and "particles" in run.fields:
        xp, zp = run.points("particles", rec)
        ax.scatter(xp, zp, s=4, color="w", edgecolors="k", linewidths=0.3, zorder=3, label="particles")
    if surface and "surf" in run.fields:
        xs, zs = run.points("surf", rec)
        ax.plot(xs, zs, color="c", lw=0.8, zorder=3, label="tracked surface")
    ax.set_aspect("equal", adjustable="datalim")
    ax.set_xlabel("x (km)")
    ax.set_ylabel("z (km)")
    if colorbar and mappable is not None:
        cb = fig.colorbar(mappable, ax=ax, pad=0.01, aspect=12)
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


def figure_for(run, panels=1):
    """A figure 10 in wide whose panels fit the section's shape at equal aspect (the axes take
    about 8.4 in of the width, the colour bar and labels the rest)."""
    _, plt = _mpl()
    x, z = run.node_coords()
    w = float(x.max() - x.min()) or 1.0
    h = float(z.max() - z.min()) or 1.0
    ratio = min(max(h / w, 0.1), 1.5)
    height = panels * (8.4 * ratio + 0.75) + 0.35
    return plt.figure(figsize=(10.0, height), dpi=100, layout="constrained")


def title_of(run, rec, name=None):
    t = run.time_myr(rec)
    what = f"{LONG_NAMES.get(name, name)}, " if name else ""
    return f"{what}{t:.3f} Myr (snapshot {rec} of {run.nsnap})"


def field_figure(run, name, rec=None, **kw):
    """A figure with one field of one snapshot; returns (figure, axes, colour mapping)."""
    rec = rec or run.nsnap
    fig = figure_for(run)
    ax = fig.add_subplot(1, 1, 1)
    m = draw_on(ax, run, name, rec, **kw)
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
    fig = figure_for(run, len(panels))
    axes = fig.subplots(len(panels), 1, sharex=True, squeeze=False)[:, 0]
    for ax, (n, kw) in zip(axes, panels):
        draw_on(ax, run, n, rec, **kw)
        ax.set_title(LONG_NAMES.get(n, n), fontsize=9, loc="left")
    for ax in axes[:-1]:
        ax.set_xlabel("")
    fig.suptitle(f"{os.path.basename(run.path)}: {run.time_myr(rec):.3f} Myr (snapshot {rec} of {run.nsnap})")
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
    """One PNG per snapshot, frame-0001.png ..., with one colour range and one view for all."""
    _, plt = _mpl()
    snaps = run.snapshots
    if not snaps:
        raise PlotError(f"{run.path}: no snapshot to draw")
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
    for s in snaps:
        fig, ax, _ = field_figure(run, name, s.rec, vrange=vr, **kw)
        ax.set_xlim(*xlim)
        ax.set_ylim(*zlim)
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
            raise PlotError(f"{os.path.join(a.run, '_contents.0')}: no snapshot yet")
        name = a.field or ("temp" if "temp" in run.fields else "phas")
        if name.endswith(".0"):
            name = name[:-2]
        if not a.overview and name not in run.fields:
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
    return 0
