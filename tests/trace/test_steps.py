"""The record's steps against plain gdb's own: on each of the tool's programs, the lines a record shows are
the lines that gdb's `step` starts natively, up to the first error (after which a program runs otherwise
natively) or the record's end."""

import concurrent.futures
import json
import os
import subprocess
import tempfile
import unittest

from test_record import FOLDER, PROGRAMS, Traced

HERE = os.path.dirname(os.path.abspath(__file__))
STEPPER = os.path.join(HERE, "gdb_steps.py")
COMPILERS = {".c": ["gcc", "-std=c17"], ".cpp": ["g++", "-std=c++20"]}
# The programs that run on past any bound (a ring walked, a line that never
# ends, a recursion that never meets its end) or wait for input: their
# steps are another test's.
LEFT_OUT = {"ring.c", "spins.c", "recursion.c", "reads_input.c"}
COMPARED = sorted(p for p in os.listdir(PROGRAMS) if os.path.splitext(p)[1] in COMPILERS and p not in LEFT_OUT)


def record_lines(name):
    """The record's steps as [depth, line], up to and with the first that has an error."""
    traced = Traced(os.path.join(PROGRAMS, name))
    assert traced.record is not None, "no record of %s: %s" % (name, traced.printed)
    lines = []
    for step in traced.steps:
        lines.append([len(step["frames"]), step["line"]])
        if step["errors"]:
            break
    return lines


def gdb_lines(name, most):
    """gdb's own steps of the program built natively, as [depth, line]."""
    folder = tempfile.mkdtemp(prefix="steps-", dir=FOLDER)
    built, out = os.path.join(folder, "program"), os.path.join(folder, "steps.json")
    compiler, standard = COMPILERS[os.path.splitext(name)[1]]
    compiled = subprocess.run([compiler, standard, "-g", "-O0", "-o", built, os.path.join(PROGRAMS, name)],
                              capture_output=True, text=True)
    assert compiled.returncode == 0, "%s does not compile: %s" % (name, compiled.stderr)
    environment = dict(os.environ, STEPS_OUT=out, STEPS_FROM="main", STEPS_OWN=name, STEPS_MOST=str(most))
    done = subprocess.run(["gdb", "-q", "-nx", "-batch", "-x", STEPPER, built], capture_output=True, text=True,
                          timeout=120, stdin=subprocess.DEVNULL, env=environment, cwd=folder)
    assert os.path.exists(out), "gdb did not step %s: %s" % (name, done.stdout + done.stderr)
    with open(out, encoding="utf-8") as stops:
        return json.load(stops)


class steps_are_gdb_s(unittest.TestCase):
    def test_each_program_s_steps_are_the_lines_gdb_s_step_starts(self):
        with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
            recorded = dict(zip(COMPARED, pool.map(record_lines, COMPARED)))
            stepped = dict(zip(COMPARED, pool.map(lambda n: gdb_lines(n, len(recorded[n])), COMPARED)))
        for name in COMPARED:
            with self.subTest(program=name):
                ours, gdbs = recorded[name], stepped[name]
                first = next((n for n, (a, b) in enumerate(zip(ours, gdbs)) if a != b), None)
                self.assertTrue(
                    first is None and len(ours) == len(gdbs),
                    "%s: the record's step %s is [depth, line] %s, gdb's is %s\n record: %s\n    gdb: %s" % (
                        name, (first or min(len(ours), len(gdbs))) + 1,
                        ours[first] if first is not None else ours[len(gdbs):][:1],
                        gdbs[first] if first is not None else gdbs[len(ours):][:1], ours, gdbs))


if __name__ == "__main__":
    unittest.main()
