"""How a traced run ends: trace/run's exit statuses, the signals and bounds, and the time each run is given.

trace/run, the recorder and the shaping share these; docs/trace.md lists
the statuses too.
"""

import memlog

RETURNED = 0  # the recorded function returned, with no memcheck error and no definite leak
FINDINGS = 1  # memcheck found errors or definitely lost memory
NO_RECORD = 2  # no record could be made
SIGNAL = 3  # a signal ended the program: a crash
BOUND = 4  # stopped at a bound: of steps, of output, of a line's time or of the calls' depth
EXITED = 5  # the program exited before the recorded function returned

SIGNALS = {
    "SIGSEGV": "a segmentation fault: it used memory it may not",
    "SIGBUS": "a bus error: it used memory it may not",
    "SIGABRT": "an abort",
    "SIGFPE": "an arithmetic error",
    "SIGILL": "an illegal instruction",
    "SIGKILL": "a kill",
}

BOUNDS = ("steps", "output", "time", "depth")  # the ways of ended.how that stop a run part way
ALONE_SECONDS = 3  # how long trace/run lets the program run alone
LINE_SECONDS = 10  # how long the recorder lets one line run before it stops the recording

# valgrind's log, as trace/run and the recorder ask it: memlog reads it.
valgrind_gave_up = memlog.gave_up


def block_addresses(text):
    """Every block a `monitor block_list` lists, the directly lost first:
    (address, size)."""
    return [(address, size) for address, size, _ in memlog.listed_blocks(text)]
