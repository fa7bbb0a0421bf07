"""A small run directory written by hand, with values the tests can predict: 4 x 3 elements
of 2 x 1 km, two snapshots and one save. Element (row j, column i), 1-based, holds
100 * j + i in every element field of snapshot 1 and that plus 1000 in snapshot 2; node
(j, i) holds 10 * j + i in the node temperature of the save. Snapshot 2 moves every node
down by 0.5 km."""
import os

import numpy as np

NX, NZ = 5, 4  # nodes
SEC_MYR = 3.1558e7 * 1e6
TIMES_MYR = [0.0, 1.5]


def node_xz(rec):
    i = np.arange(1, NX + 1)[None, :]
    j = np.arange(1, NZ + 1)[:, None]
    x = 2.0 * (i - 1) + 0.0 * j
    z = -1.0 * (j - 1) + 0.0 * i - (0.5 if rec == 2 else 0.0)
    return x, z


def element_values(rec):
    i = np.arange(1, NX)[None, :]
    j = np.arange(1, NZ)[:, None]
    return 100.0 * j + i + (1000.0 if rec == 2 else 0.0)


def stored(a):
    """An (z, x) array in the files' order: row index fastest."""
    return np.asarray(a, dtype="<f4").T.ravel()


def write_run(d, snapshots=2, elem_fields=("temp", "aps", "phas", "visc", "srII", "vx"), times=None):
    """times: the model time of each snapshot in Myr (default TIMES_MYR, `snapshots` of them)."""
    times = list(times) if times is not None else TIMES_MYR[:snapshots]
    snapshots = len(times)
    os.makedirs(d, exist_ok=True)

    def put(name, data, mode="ab"):
        with open(os.path.join(d, name), mode) as f:
            f.write(np.asarray(data).tobytes())

    with open(os.path.join(d, "nxnz.0"), "w") as f:
        f.write(f"{NX - 1} {NZ - 1}\n")
    with open(os.path.join(d, "platform.s"), "w") as f:
        f.write("ieee-le\n")
    for rec in range(1, snapshots + 1):
        put("time.0", np.array([times[rec - 1] * SEC_MYR], dtype="<f4"))
        x, z = node_xz(rec)
        put("mesh.0", np.concatenate([stored(x), stored(z)]))
        # node velocity: vx = 1 cm/yr everywhere, vz = 0
        put("Nv.0", np.concatenate([stored(np.ones((NZ, NX))), stored(np.zeros((NZ, NX)))]))
        for name in elem_fields:
            put(name + ".0", stored(element_values(rec)))
        put("topo.0", np.asarray(-z[0], dtype="<f4"))
        put("particles.0", np.array([1.0, 3.0, 5.0, -0.1, -0.2, -0.3], dtype="<f4"))
    with open(os.path.join(d, "_contents.0"), "w") as f:
        f.write(f"{snapshots:4d} {100 * snapshots:8d} {times[-1]:6.2f}\n")

    # one save at 1.5 Myr
    with open(os.path.join(d, "_contents.rs"), "w") as f:
        f.write(f"{1:4d} {200:8d} {1.5:6.2f}\n")
    put("time.rs", np.array([1.5 * SEC_MYR, 3.0e10], dtype="<f8"))
    x, z = node_xz(2)
    put("cord.rs", np.concatenate([stored(x * 1000), stored(z * 1000)]))
    i = np.arange(1, NX + 1)[None, :]
    j = np.arange(1, NZ + 1)[:, None]
    put("temp.rs", stored(10.0 * j + i))
    # stress: element (j, i), triangle t, component c holds 1e6 * (1000 * t + 100 * c + 10 * j + i)
    ne = (NX - 1) * (NZ - 1)
    vals = np.zeros(16 * ne, dtype="<f4")
    p = 0
    for ii in range(1, NX):
        for jj in range(1, NZ):
            for t in range(1, 5):
                for c in range(1, 5):
                    vals[p] = 1e6 * (1000 * t + 100 * c + 10 * jj + ii)
                    p += 1
    put("stress.rs", vals)

    with open(os.path.join(d, "area.dat"), "w") as f:
        f.write("  1000  0.13E-02  0.26E-03  0.27E-03\n")
        f.write("  2000 -0.24E+00  0.89E-05 *********\n")
    with open(os.path.join(d, "forc.0"), "wb") as f:
        f.write(b"  0.10   0.12E+13   0.34E+13")
        f.write(b"  0.20  -0.56E+12   0.78E+12")
    with open(os.path.join(d, "tolvena.inp"), "w") as f:
        f.write("; not read by the reader tests\n")


# The snapshot files of write_run in the order in which the program writes a snapshot.
WRITE_ORDER = ["mesh", "Nv", "vx", "srII", "aps", "temp", "visc", "phas", "topo", "particles", "time"]


def cut_snapshot(d, torn, nbytes):
    """A snapshot past the index cut short in file `torn` (a full disk): every file written
    before it gains a whole record (a copy of its last), `torn` gains nbytes of one, the index
    is left as it was."""
    with open(os.path.join(d, "_contents.0")) as f:
        n = int(f.read().split()[0])
    for name in WRITE_ORDER:
        path = os.path.join(d, name + ".0")
        with open(path, "rb") as f:
            data = f.read()
        last = data[-(len(data) // n):]
        with open(path, "ab") as f:
            f.write(last[:nbytes] if name == torn else last)
        if name == torn:
            return


def example_parameters(example, overrides):
    """The parameter file of examples/EXAMPLE with the data line of each statement number in
    `overrides` (number -> line) replaced: a real run's input from a readable example."""
    import re
    root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    with open(os.path.join(root, "examples", example, "tolvena.inp")) as f:
        lines = f.read().splitlines()
    for k, line in enumerate(lines):
        m = re.match(r";\s*(\d+)\s", line)
        if m and int(m.group(1)) in overrides:
            lines[k + 1] = overrides[int(m.group(1))]
    return "\n".join(lines) + "\n"
