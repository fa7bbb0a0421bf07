"""`cmake --install` of this build into a scratch prefix: every command a user runs lands in
bin/ and starts from there, the examples and docs under share/; the installed tools run the
installed programs even from inside a checkout with its build on PATH, and a checkout's tools
never take an installed copy from PATH."""
import glob
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from collections import namedtuple

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synthetic  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD = os.environ.get("TOLVENA_BUILD_DIR", os.path.join(ROOT, "build"))
CMAKE = os.environ.get("TOLVENA_CMAKE", "cmake")
PROGRAMS = ["tolvena", "tolvena-params", "tolvena-vtk"]
TOOLS = ["tolvena-plot", "tolvena-status", "tolvena-sweep", "tolvena-netcdf", "tolvena-snapshots"]

# Prints where the package that python3 imports looks for its programs.
PROBE = ("import tolvena, tolvena.reader as r; "
         "print(r.find_program('tolvena')); print(r.tool_path('tolvena-sweep')); print(r.missing_program('tolvena'))")


def clean_env(**extra):
    env = {k: v for k, v in os.environ.items() if k not in ("TOLVENA_BIN_DIR", "BUILD_DIR", "PYTHONPATH")}
    env.update(extra)
    return env


class PackageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tolvena-install-")
        cls.prefix = os.path.join(cls.tmp, "prefix")
        p = subprocess.run([CMAKE, "--install", BUILD, "--prefix", cls.prefix], capture_output=True, text=True,
                           timeout=300)
        if p.returncode != 0:
            raise AssertionError(f"cmake --install failed: {p.stdout[-1000:]} {p.stderr[-1000:]}")
        cls.bin = os.path.join(cls.prefix, "bin")
        found = glob.glob(os.path.join(cls.prefix, "lib", "python3*", "dist-packages", "tolvena"))
        cls.python_dir = os.path.dirname(found[0]) if len(found) == 1 else None

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def probe(self, env, cwd):
        p = subprocess.run(["/usr/bin/python3", "-c", PROBE], capture_output=True, text=True, env=env, cwd=cwd,
                           timeout=60)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout.splitlines()

    def test_installs_every_command_the_examples_and_docs(self):
        self.assertIsNotNone(self.python_dir, "no tolvena package under lib/python3*/dist-packages")
        for name in PROGRAMS + TOOLS:
            path = os.path.join(self.bin, name)
            self.assertTrue(os.path.isfile(path) and os.access(path, os.X_OK), f"{path} is not an installed command")
        run = os.path.join(self.tmp, "listed")
        synthetic.write_run(run)
        for name in TOOLS:
            # From a folder with nothing of tolvena in it, with no PYTHONPATH: each finds its package.
            args = ["list", run] if name == "tolvena-snapshots" else ["--help"]
            p = subprocess.run([os.path.join(self.bin, name), *args], capture_output=True, text=True,
                               env=clean_env(), cwd=self.tmp, timeout=60)
            self.assertEqual(p.returncode, 0, f"{name}: {p.stderr}")
        for rel in ["share/tolvena/examples/rift/tolvena.inp", "share/doc/tolvena/README.md",
                    "share/doc/tolvena/running.md"]:
            self.assertTrue(os.path.isfile(os.path.join(self.prefix, rel)), rel)
        # the model stepped from Python, where the build made it, imports from the installed folder
        if glob.glob(os.path.join(BUILD, "tolvena_model*.so")):
            p = subprocess.run(["/usr/bin/python3", "-c", "import tolvena_model; print(tolvena_model.__file__)"],
                               capture_output=True, text=True, env=clean_env(PYTHONPATH=self.python_dir),
                               cwd=self.tmp, timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(p.stdout.startswith(self.python_dir), p.stdout)

    def test_installed_status_runs_the_installed_parameter_program(self):
        # The installed tolvena-params is wrapped to leave a mark; the checkout's build is first on
        # PATH and named by BUILD_DIR, and the command is started from inside the checkout.
        real = os.path.join(self.tmp, "tolvena-params.real")
        shutil.copy2(os.path.join(self.bin, "tolvena-params"), real)
        mark = os.path.join(self.tmp, "called")
        wrapper = os.path.join(self.bin, "tolvena-params")
        with open(wrapper, "w") as f:
            f.write(f'#!/bin/sh\ntouch "{mark}"\nexec "{real}" "$@"\n')
        os.chmod(wrapper, 0o755)
        try:
            run = os.path.join(self.tmp, "run")
            synthetic.write_run(run)
            shutil.copy(os.path.join(self.prefix, "share/tolvena/examples/rift/tolvena.inp"), run)
            env = clean_env(BUILD_DIR=os.path.abspath(BUILD), PATH=os.path.abspath(BUILD) + os.pathsep + os.environ["PATH"])
            p = subprocess.run([os.path.join(self.bin, "tolvena-status"), run], capture_output=True, text=True,
                               env=env, cwd=ROOT, timeout=60)
            self.assertEqual(p.returncode, 0, p.stderr)
            self.assertTrue(os.path.exists(mark), "tolvena-status did not run the installed tolvena-params")
        finally:
            shutil.copy2(real, wrapper)

    def test_each_package_finds_its_own_programs(self):
        build = os.path.abspath(BUILD)
        empty = os.path.join(self.tmp, "empty")
        os.makedirs(empty, exist_ok=True)
        checkout = os.path.join(ROOT, "tools", "python")
        path_installed_first = self.bin + os.pathsep + os.environ["PATH"]
        path_build_first = build + os.pathsep + os.environ["PATH"]

        Case = namedtuple("Case", "name package env program tool message")
        cases = [
            Case("installed, in a checkout whose build is on PATH", self.python_dir,
                 dict(BUILD_DIR=build, PATH=path_build_first), os.path.join(self.bin, "tolvena"),
                 os.path.join(self.bin, "tolvena-sweep"), "where tolvena was installed"),
            Case("installed, TOLVENA_BIN_DIR chooses", self.python_dir,
                 dict(TOLVENA_BIN_DIR=build), os.path.join(build, "tolvena"),
                 os.path.join(self.bin, "tolvena-sweep"), "TOLVENA_BIN_DIR"),
            Case("checkout with its build", checkout, dict(BUILD_DIR=build, PATH=path_installed_first),
                 os.path.join(build, "tolvena"), os.path.join(ROOT, "tools", "tolvena-sweep"), "tools/build"),
            Case("checkout without a build, installed copy on PATH", checkout,
                 dict(BUILD_DIR=empty, PATH=path_installed_first), "None",
                 os.path.join(ROOT, "tools", "tolvena-sweep"), f"cannot find the program tolvena in {empty}"),
        ]
        for c in cases:
            with self.subTest(c.name):
                program, tool, message = self.probe(clean_env(PYTHONPATH=c.package, **c.env), cwd=ROOT)
                self.assertEqual(program, c.program)
                self.assertEqual(tool, c.tool)
                self.assertIn(c.message, message)


if __name__ == "__main__":
    unittest.main(verbosity=2)
