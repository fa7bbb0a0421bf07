"""Pictures of the physics cases: for each curve file NAME.csv that the cases write (comment
lines title, x label, y label and "measured|expected|expected2" labels, then rows
x,measured,expected[,expected2]) a picture NAME.png of the measured values against the
closed form and of their difference. Profiles along depth are drawn with depth downwards.
Used by tools/validate: python3 -m tolvena.curves IN_DIR OUT_DIR."""
import os
import sys

import numpy as np


def read_curve(path):
    with open(path) as f:
        head = [next(f).rstrip("\n")[2:] for _ in range(4)]
        rows = [ln.strip() for ln in f if ln.strip()]
    title, xlabel, ylabel = head[:3]
    labels = (head[3].split("|") + ["", "", ""])[:3]
    width = max(len(r.split(",")) for r in rows) if rows else 3
    data = np.full((len(rows), width), np.nan)
    for k, r in enumerate(rows):
        v = [float(t) for t in r.split(",")]
        data[k, :len(v)] = v
    return title, xlabel, ylabel, labels, data


def draw(path, out):
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    title, xlabel, ylabel, labels, d = read_curve(path)
    x, meas = d[:, 0], d[:, 1]
    expected = [(d[:, c], labels[c - 1]) for c in range(2, d.shape[1]) if np.isfinite(d[:, c]).any()]
    depth = xlabel.startswith("depth")
    fig, (ax, ax2) = plt.subplots(1, 2, figsize=(9, 5), width_ratios=[3, 1.3], layout="constrained") if depth else \
        plt.subplots(2, 1, figsize=(8, 6), height_ratios=[3, 1.3], sharex=True, layout="constrained")

    def xy(a, b):  # depth profiles: the value across, depth down
        return (b, a) if depth else (a, b)

    order = np.argsort(x)
    styles = ["-", "--"]
    for (e, lab), ls in zip(expected, styles):
        ax.plot(*xy(x[order], e[order]), ls, color="k", lw=1.2, label=lab or "closed form")
    ax.plot(*xy(x, meas), "o", color="tab:red", ms=4, mfc="none", label=labels[0] or "measured")
    ax.legend(fontsize=8)
    ax.grid(True, lw=0.3)
    # a near-constant answer (a uniform settlement) is shown on a scale of 2 % of its size,
    # without an offset, so the agreement reads at a glance
    vals = np.concatenate([meas] + [e for e, _ in expected])
    vals = vals[np.isfinite(vals)]
    if vals.size:
        lo, hi, big = vals.min(), vals.max(), np.abs(vals).max()
        if big > 0 and hi - lo < 0.02 * big:
            mid = 0.5 * (lo + hi)
            (ax.set_xlim if depth else ax.set_ylim)(mid - 0.01 * big, mid + 0.01 * big)
    (ax.xaxis if depth else ax.yaxis).get_major_formatter().set_useOffset(False)
    ax.set_title(title, fontsize=10)
    if depth:
        ax.set_xlabel(ylabel)
        ax.set_ylabel(xlabel)
        ax.invert_yaxis()
        if ylabel.endswith("(km)"):
            ax.set_aspect("equal", adjustable="datalim")
    else:
        ax.set_ylabel(ylabel)
    if expected:
        e, lab = expected[0]
        diff = meas - e
        ax2.plot(*xy(x, diff), "o-", color="tab:red", ms=3, lw=0.6)
        ax2.axhline(0, color="k", lw=0.6) if not depth else ax2.axvline(0, color="k", lw=0.6)
        ax2.grid(True, lw=0.3)
        unit = ylabel[ylabel.rfind("("):] if ylabel.endswith(")") else ""
        what = f"measured - {lab or 'closed form'}"
        if depth:
            ax2.set_xlabel(f"difference {unit}")
            ax2.set_title(what, fontsize=8)
            ax2.sharey(ax)
        else:
            ax2.set_ylabel(f"difference {unit}")
            ax2.set_xlabel(xlabel)
            ax2.set_title(what, fontsize=8)
    tmp = out + ".tmp"
    fig.savefig(tmp, format="png", dpi=90)
    plt.close(fig)
    os.replace(tmp, out)


def main(argv=None):
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) != 2:
        print("usage: python3 -m tolvena.curves IN_DIR OUT_DIR", file=sys.stderr)
        return 1
    src, dst = argv
    os.makedirs(dst, exist_ok=True)
    done = []
    for f in sorted(os.listdir(src)):
        if f.endswith(".csv"):
            out = os.path.join(dst, f[:-4] + ".png")
            draw(os.path.join(src, f), out)
            done.append(out)
    for p in done:
        print(p)
    return 0


if __name__ == "__main__":
    sys.exit(main())
