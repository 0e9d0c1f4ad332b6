"""Runs one of the build's programs under valgrind's memcheck, as a test.

    memcheck.py --source DIR --status N PROGRAM [ARGUMENT...]
    memcheck.py --source DIR --heap-fails PROGRAM [--addr2line ADDR2LINE]

It passes when the program exits with status N, memcheck finds no memory
error, and no block is definitely or indirectly lost when it ends. With
--heap-fails, PROGRAM is a build whose Nth allocation fails, N its argument,
and which notes on standard error the allocation that failed: it runs for
N = 1, 2, ... in turn, each run stopping with status 1, until the first in
which no allocation failed, which exits with 0; each run is checked so, and
named by the allocation that failed and, with ADDR2LINE, its line. Otherwise
it fails, and prints each of memcheck's reports as a compiler prints an error:
the line of the project's own source (under DIR) where it happened, memcheck's
headline, then memcheck's own lines: the stack, and what the address is and
where its block was allocated or freed. A value never set is traced to the
allocation that left it unset.
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "trace"))
import memlog  # noqa: E402  (valgrind's log, read as the trace reads it)

# memcheck's status when it found an error, which the program's own (0, or 1
# for a failure) cannot be taken for.
ERROR_STATUS = 99
# Far more than the program writes: a walk of a list that loops back never
# ends, and is stopped past this.
OUTPUT_BOUND = 64 * 1024
# More allocations than the run makes, as a failure of each is tried in turn.
MOST_ALLOCATIONS = 100
# What the heap-failing build notes: "list_demo_heap_fails: allocation 4 fails:
# malloc, called at 0x1a2b", and, after a failed new, "list_demo_heap_fails:
# the std::bad_alloc is not caught".
FAILED = re.compile(r"^list_demo_heap_fails: allocation (?P<number>\d+) fails: (?P<by>.*), called at (?P<address>0x[0-9a-f]+)$",
                    re.MULTILINE)
UNCAUGHT = "list_demo_heap_fails: the std::bad_alloc is not caught"


def reports(log):
    """memcheck's reports in its log, as the trace's reader of valgrind's
    log reads them, and its count of them as it gives it, such as "3 errors
    from 1 contexts" (None when it gave none)."""
    read = memlog.read(log)
    counts = None
    if read.summary is not None:
        counts = "%d errors from %d contexts" % read.summary  # as memcheck writes it, plural always
    return [r for r in read.reports if r.kind != "other"], counts


def where(report):
    """The first place in a report's stack that is the project's own source
    (memcheck names it relative to the project's folder), or None."""
    return report.where(lambda file: not os.path.isabs(file))


def ended(status):
    if status < 0:
        return "was killed by %s" % signal.Signals(-status).name
    return "exited with status %d" % status


def drained(program):
    """Reads a program's standard output to its end and closes it, or kills
    the program once it has written past OUTPUT_BOUND: whether it did."""
    written = 0
    while written <= OUTPUT_BOUND:
        chunk = program.stdout.read1(4096)
        if not chunk:
            break
        written += len(chunk)
    too_much = written > OUTPUT_BOUND
    if too_much:
        program.kill()
    program.stdout.close()
    return too_much


def under_memcheck(command, source, options=()):
    """Runs command under memcheck, with memcheck's options given besides:
    (its exit status, negative for a signal; whether it wrote too much, and
    was stopped; memcheck's reports and its count of them; what the command
    wrote to standard error)."""
    with tempfile.TemporaryDirectory(prefix="memcheck-") as folder:
        log_file = os.path.join(folder, "memcheck.log")
        program = subprocess.Popen(
            ["valgrind", "--quiet", "--log-file=" + log_file, "--error-exitcode=%d" % ERROR_STATUS,
             "--leak-check=full", "--show-leak-kinds=definite,indirect",
             "--errors-for-leak-kinds=definite,indirect", "--track-origins=yes", "--show-error-list=yes",
             "--fullpath-after=" + os.path.join(os.path.realpath(source), "")] + list(options) + command,
            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        too_much = drained(program)
        # What the program writes to standard error is short.
        err = program.stderr.read().decode("utf-8", errors="replace")
        program.stderr.close()
        status = program.wait()
        found = [], None
        if os.path.exists(log_file):
            with open(log_file, encoding="utf-8", errors="replace") as log:
                found = reports(log.read())
    return status, too_much, found, err


def passed(named, expected, status, too_much, found, notes=()):
    """Whether the run was right; says why not, with memcheck's reports and
    the notes given."""
    found, counts = found
    if not too_much and status == expected and not found:
        print("%s under memcheck: exited with status %d, no memory error, nothing lost" % (named, status))
        return True
    said = []
    if too_much:
        said.append("wrote more than %d bytes and was stopped: does its list loop back?" % OUTPUT_BOUND)
    elif status != expected and not (found and status == ERROR_STATUS):
        said.append("%s, not %d" % (ended(status), expected))
    said.extend(notes)
    if found:
        said.append("memcheck reports %s:" % (counts or "%d %s" % (len(found), "error" if len(found) == 1 else "errors")))
    print("%s under memcheck: %s" % (named, "; ".join(said)))
    for report in found:
        print()
        print("%s: %s" % (where(report) or "(no line of the project's own)", report.headline))
        for line in report.lines[1:]:
            print(line)
    return False


def line_at(addr2line, program, address, source):
    """The line of program's source at address, as "in create(), at
    src/list/cell.cpp:12"; or else why it cannot be named."""
    if not addr2line:
        return "this build has no line information"
    found = subprocess.run([addr2line, "--functions", "--demangle", "--exe", program, address],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, check=False)
    lines = found.stdout.splitlines() + ["", ""]
    function, place = lines[0], lines[1].split(" ")[0]
    if found.returncode != 0 or not place or place.startswith("??"):
        return "at %s, which addr2line cannot place" % address
    place = os.path.relpath(place, os.path.realpath(source)) if place.startswith("/") else place
    return ("" if function == "??" else "in %s, " % function) + "at " + place


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n", maxsplit=1)[0])
    parser.add_argument("--source", required=True, help="the project's folder")
    parser.add_argument("--status", type=int, help="the program's exit status when it is right")
    parser.add_argument("--heap-fails", action="store_true",
                        help="run a build whose Nth allocation fails for N = 1, 2, ... in turn")
    parser.add_argument("--addr2line", help="the addr2line that names the line of an allocation that failed")
    parser.add_argument("program")
    parser.add_argument("arguments", nargs="*")
    options = parser.parse_args()
    if options.heap_fails == (options.status is not None):
        parser.error("give either --status or --heap-fails")
    named = os.path.basename(options.program)

    if not options.heap_fails:
        status, too_much, found, _ = under_memcheck([options.program] + options.arguments, options.source)
        return 0 if passed(" ".join([named] + options.arguments), options.status, status, too_much, found) else 1
    # Each run stops at its failed allocation with the program's status for an
    # exhausted heap, 1, until the first in which none failed, which is whole.
    # The build replaces operator new and delete with its own, which memcheck
    # must leave in place: it takes the program's storage from malloc all the
    # same.
    for failing in range(1, MOST_ALLOCATIONS + 1):
        status, too_much, found, err = under_memcheck([options.program, str(failing)], options.source,
                                                      ["--soname-synonyms=somalloc=nouserintercepts"])
        failed = FAILED.search(err)
        if failed:
            with_ = "with allocation %s (%s, %s) failing" % (
                failed["number"], failed["by"],
                line_at(options.addr2line, options.program, failed["address"], options.source))
        else:
            with_ = "with no allocation failing"
        notes = ["the std::bad_alloc thrown is not caught"] if UNCAUGHT in err else []
        if not passed("%s %d, %s," % (named, failing, with_), 1 if failed else 0, status, too_much, found, notes):
            return 1
        if not failed:
            if failing == 1:
                print("%s: the run made no allocation" % named)
                return 1
            return 0
    print("%s: the heap failed at %d allocations in turn, and the run still stopped" % (named, MOST_ALLOCATIONS))
    return 1


if __name__ == "__main__":
    sys.exit(main())
