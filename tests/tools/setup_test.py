"""tools/setup on machines that differ in VTK's Python module, with dpkg-query and apt-get
replaced by stand-ins that report a chosen set of installed packages and record the install
asked for: either of Debian's VTK modules (python3-vtk9, ParaView's python3-paraview) serves and
is never swapped for the other, and apt is never allowed to remove a package."""
import os
import stat
import subprocess
import tempfile
import unittest
from collections import namedtuple

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
SETUP = os.path.join(ROOT, "tools", "setup")

# Every package setup wants, but those named per case, is reported installed.
STANDINS = {
    "dpkg-query": """#!/bin/sh
for pkg; do :; done
case " $MISSING " in *" $pkg "*) exit 1 ;; esac
printf 'install ok installed'
""",
    "apt-get": '#!/bin/sh\necho "$@" >> "$APT_LOG"\n',
    "sudo": '#!/bin/sh\nexec "$@"\n',
    "pvpython": "#!/bin/sh\nexit 0\n",
}

Case = namedtuple("Case", "name missing pvpython install")
CASES = [
    Case("ParaView's module, no python3-vtk9", "python3-vtk9 clang-format xvfb", True, ["clang-format", "xvfb"]),
    Case("python3-vtk9, no ParaView", "python3-paraview xvfb", False, None),
    Case("neither", "python3-paraview python3-vtk9 xvfb", False, ["python3-vtk9"]),
]


class SetupTest(unittest.TestCase):
    def test_either_vtk_module_serves_and_nothing_is_removed(self):
        for c in CASES:
            with self.subTest(c.name), tempfile.TemporaryDirectory(prefix="tolvena-setup-") as tmp:
                for name, text in STANDINS.items():
                    if name == "pvpython" and not c.pvpython:
                        continue
                    path = os.path.join(tmp, name)
                    with open(path, "w") as f:
                        f.write(text)
                    os.chmod(path, stat.S_IRWXU)
                log = os.path.join(tmp, "apt.log")
                env = dict(os.environ, PATH=tmp + os.pathsep + os.environ["PATH"], MISSING=c.missing,
                           APT_LOG=log)
                if not c.pvpython:
                    env["PATH"] = os.pathsep.join(d for d in env["PATH"].split(os.pathsep)
                                                  if not os.path.exists(os.path.join(d, "pvpython")))
                p = subprocess.run([SETUP], capture_output=True, text=True, env=env, timeout=60)
                self.assertEqual(p.returncode, 0, p.stderr)
                calls = open(log).read().splitlines() if os.path.exists(log) else []
                if c.install is None:
                    self.assertEqual(calls, [])
                    continue
                self.assertEqual(calls[0], "update")
                args = calls[1].split()
                self.assertEqual(args[:3], ["install", "-y", "--no-remove"])
                self.assertEqual(sorted(args[3:]), sorted(c.install))


if __name__ == "__main__":
    unittest.main(verbosity=2)
