"""What memcheck says as the program runs: valgrind's log, read after each
command that ran the program, and memcheck's count of the errors it found."""

import gdb

import memlog  # trace/'s own: valgrind's words


class ValgrindLog:
    """valgrind's log, read as it grows, each part with the step whose line
    added it."""

    def __init__(self, path, pid):
        self.path = path
        self.pid = pid  # the traced process's: a child it forks writes here too
        self.file = None  # open from the first read on
        self.parts = []  # [the index of the step whose line added it, or "after", valgrind's text]
        self.at_exit = False  # whether memcheck stopped the program as it exits

    def take(self, at):
        """Keeps what valgrind's log gained since last asked, as made by the
        line of step at; returns it."""
        try:
            if self.file is None:
                self.file = open(self.path, encoding="utf-8", errors="replace")
            text = memlog.own_lines(self.file.read(), self.pid)
        except OSError:
            return ""
        if text.strip():
            self.parts.append([at, text])
        if "(action at exit)" in text:
            self.at_exit = True  # memcheck stopped the program as it exits
        return text


class ErrorCount:
    """memcheck's count of the errors it found, read after each command that
    ran the program: it reports an error from one place once, then only
    counts it, so the count tells the errors the log does not."""

    def __init__(self):
        self.found = 0
        self.grown = []  # [the index of the step whose line ran, how many errors memcheck found as it ran]

    def take(self, at, said):
        """Reads the count after the command that ran step at's line, which
        added said to the log. Until memcheck has reported an error, with
        its words in the log, the count is 0: its first error from each
        place is reported, and only those after it counted alone. So the
        count is asked only once the log has said something."""
        if not self.found and not said.strip():
            return
        try:
            answer = gdb.execute("monitor v.info n_errs_found", to_string=True).split()
            found = int(answer[answer.index("n_errs_found") + 1])
        except (gdb.error, ValueError, IndexError):
            return  # the program has exited, or valgrind says it otherwise
        if found > self.found:
            if self.grown and self.grown[-1][0] == at:
                self.grown[-1][1] += found - self.found
            else:
                self.grown.append([at, found - self.found])
            self.found = found
