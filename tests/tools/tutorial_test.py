"""docs/tutorial.ipynb executes from the first cell to the last with Debian's nbconvert and the
IPython kernel of /usr/bin/python3: a failing cell fails the test, and the cells that compare
what they read say that it matched. Where nbconvert or the kernel is missing the test is skipped
with a message, except under CI, where tools/setup has installed them."""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NOTEBOOK = os.path.join(ROOT, "docs", "tutorial.ipynb")


def jupyter_missing():
    p = subprocess.run(["/usr/bin/python3", "-c", "import nbconvert, ipykernel"], capture_output=True, text=True)
    return p.returncode != 0


MISSING = jupyter_missing()
if MISSING and os.environ.get("CI"):
    sys.exit("tutorial_test: nbconvert or ipykernel is missing under CI: tools/setup installs "
             "jupyter-nbconvert and python3-ipykernel")


@unittest.skipIf(MISSING, "jupyter-nbconvert or python3-ipykernel is not installed (tools/setup installs them)")
class TutorialTest(unittest.TestCase):
    def test_every_cell_runs(self):
        tmp = tempfile.mkdtemp(prefix="tolvena-tutorial-test-")
        try:
            # the kernel's connection files and IPython's profile in the scratch folder, not the home
            env = dict(os.environ, TMPDIR=tmp, JUPYTER_RUNTIME_DIR=os.path.join(tmp, "runtime"),
                       IPYTHONDIR=os.path.join(tmp, "ipython"), PYDEVD_DISABLE_FILE_VALIDATION="1")
            p = subprocess.run(
                ["/usr/bin/python3", "-m", "nbconvert", "--to", "notebook", "--execute", NOTEBOOK,
                 "--output-dir", tmp, "--output", "executed", "--ExecutePreprocessor.timeout=600",
                 "--ExecutePreprocessor.kernel_name=python3"],
                capture_output=True, text=True, timeout=900, env=env, cwd=os.path.dirname(NOTEBOOK))
            self.assertEqual(p.returncode, 0, p.stderr[-4000:])
            with open(os.path.join(tmp, "executed.ipynb")) as f:
                nb = json.load(f)
            code = [c for c in nb["cells"] if c["cell_type"] == "code"]
            self.assertTrue(code and all(c.get("execution_count") for c in code), "a cell did not run")
            text = "".join(o.get("text", "") if isinstance(o.get("text", ""), str) else "".join(o["text"])
                           for c in code for o in c["outputs"])
            self.assertIn("normal end", text)
            self.assertIn("equal to the run's: True", text)
            pictures = sum("image/png" in o.get("data", {}) for c in code for o in c["outputs"])
            self.assertEqual(pictures, 3)
        finally:
            shutil.rmtree(tmp)


if __name__ == "__main__":
    unittest.main()
