"""tools/check-state-lists on a tiny tree: a member used but not listed is reported with its
file, a record named as a whole or a member reached through an alias of its record counts."""
import os
import subprocess
import sys
import tempfile
import unittest

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "check-state-lists")

STATE = """struct Mesh {
    double box_width;  // m
    int nx, nz;
};
struct Geom {
    NodeArr2<double> cord;
    ElemArr<double> area, phasez;
};
inline Mesh mesh;
inline Geom geom_arrays;
"""


def check(sources):
    with tempfile.TemporaryDirectory() as d:
        os.makedirs(os.path.join(d, "src", "driver"))
        with open(os.path.join(d, "src", "driver", "state.hpp"), "w") as f:
            f.write(STATE)
        for name, text in sources.items():
            with open(os.path.join(d, "src", name), "w") as f:
                f.write(text)
        r = subprocess.run([sys.executable, TOOL, d], capture_output=True, text=True)
        return r.returncode, r.stdout


class StateLists(unittest.TestCase):
    def test_cases(self):
        cases = [
            ("listed", "// reads: cord   writes: area\nvoid f() { geom_arrays.area(1) = geom_arrays.cord(1); }\n", 0, ""),
            ("a member missing", "// reads: cord\nvoid f() { geom_arrays.area(1) = geom_arrays.cord(1); }\n", 1,
             "a.cpp: uses geom_arrays.area, which its reads/writes lists do not name\n"),
            ("through an alias", "// reads: cord\nvoid f() { auto& g = geom_arrays; g.phasez(1) = 0; }\n", 1,
             "a.cpp: uses geom_arrays.phasez, which its reads/writes lists do not name\n"),
            ("a whole record, and the grid size unsaid", "// reads: mesh\nint f() { return mesh.box_width + mesh.nx; }\n",
             0, ""),
            ("no lists: not checked", "// Helpers.\nint f() { return mesh.box_width; }\n", 0, ""),
            ("names in comments and strings do not count", "// reads: cord\n// geom_arrays.area\n"
             "const char* s = \"geom_arrays.area\"; double f() { return geom_arrays.cord(1); }\n", 0, ""),
        ]
        for name, text, status, out in cases:
            with self.subTest(name):
                self.assertEqual(check({"a.cpp": text}), (status, out))


if __name__ == "__main__":
    unittest.main()
