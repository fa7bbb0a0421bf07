"""The shell scripts of tools/ answer --help with what they do and refuse what they do not take
(status 2), before they build, run or write anything: `tools/update-golden --help` once rewrote
the golden references and `tools/make-figures --help` redrew the pictures."""
import os
import subprocess
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# script -> an argument it refuses
SCRIPTS = {
    "build": "extra", "check-arch": "--bogus", "format": "--chek", "fuzz": "--bogus", "make-figures": "extra",
    "package": "--keep", "run-example": "--list", "setup": "-y", "test": "extra", "test-slurm": "extra",
    "update-golden": "--dry-run", "validate": "--markdwn",
}


class Scripts(unittest.TestCase):
    def run_script(self, name, *args):
        # an empty PATH beyond the shell's own tools: a script that went on would fail to build
        env = dict(os.environ, PATH="/usr/bin:/bin", BUILD_DIR="/nonexistent-build-dir")
        return subprocess.run([os.path.join(ROOT, "tools", name), *args], capture_output=True, text=True,
                              env=env, cwd=ROOT, timeout=60)

    def test_help_says_what_the_script_does_and_does_nothing(self):
        for name in SCRIPTS:
            with self.subTest(name):
                for flag in ("--help", "-h"):
                    p = self.run_script(name, flag)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    with open(os.path.join(ROOT, "tools", name)) as f:
                        first = f.read().splitlines()[1].lstrip("# ")
                    self.assertEqual(p.stdout.splitlines()[0], first)
                    self.assertFalse(os.path.exists("/nonexistent-build-dir"))

    def test_what_a_script_does_not_take_is_refused_with_status_2(self):
        for name, arg in SCRIPTS.items():
            with self.subTest(name):
                p = self.run_script(name, arg)
                self.assertEqual(p.returncode, 2, p.stdout + p.stderr)
                self.assertIn(f"'{arg}'", p.stderr)
                self.assertIn("--help", p.stderr)
                self.assertEqual(p.stdout, "")


if __name__ == "__main__":
    unittest.main()
