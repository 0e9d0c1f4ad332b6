"""Which of a program's code is its own, stepped into, and the names the record gives its files."""

import fnmatch
import os
import re

import names  # trace/'s own, on the path the recorder gives it


def source_lines(path):
    """A source file's text, or None where it cannot be read."""
    try:
        with open(path, encoding="utf-8", errors="replace") as source:
            return source.read()
    except OSError:
        return None


class OwnCode:
    """The program's own code: the functions of its own executable's source
    files outside the system's folders, but for those the settings skip;
    and its files, as the record names them, with their lines."""

    def __init__(self, settings):
        self.root = os.path.realpath(settings.root)
        self.here = os.path.realpath(settings.here or settings.root)
        self.system = [os.path.realpath(f) for f in settings.system_folders]
        self.skip_files = settings.skip_files
        self.skip_functions = [re.compile(r) for r in settings.skip_functions]
        self.program_file = None  # the program's own executable, as gdb's objfile names it
        self.files = {}  # the name a step gives a file -> its full path, for the record's sources
        self.owned = {}  # full path -> whether it is the program's own
        self.lines = {}  # the name a step gives a file -> its lines

    def own_file(self, path):
        """Whether a source file is one of the program's own: not in the
        system's folders."""
        if path not in self.owned:
            real = os.path.realpath(path)
            self.owned[path] = not any(real == f or real.startswith(f + os.sep) for f in self.system)
        return self.owned[path]

    def own_symtab(self, symtab):
        return (symtab is not None and symtab.objfile is not None and symtab.objfile.filename == self.program_file
                and self.own_file(symtab.fullname()))

    def at_own_line(self, frame):
        """Whether the frame is at a line of the program's own files."""
        return self.own_symtab(frame.find_sal().symtab)

    def skipped(self, function):
        symtab = function.symtab
        if any(fnmatch.fnmatchcase(name, glob) for glob in self.skip_files
               for name in (symtab.filename, symtab.fullname())):
            return True
        return any(pattern.search(function.name) for pattern in self.skip_functions)

    def own_function(self, frame):
        """Whether the frame runs one of the program's own functions that
        stepping goes into, perhaps at library code inlined into it."""
        function = frame.function()
        return function is not None and self.own_symtab(function.symtab) and not self.skipped(function)

    def name_of(self, path):
        """A file as the record names it: from the root when it is under it,
        else from the folder trace/run was started in."""
        name = names.file_name(path, self.root, self.here)
        self.files.setdefault(name, os.path.realpath(path))
        return name

    def source_line(self, name, line):
        """The text of a line of a file the record names."""
        lines = self.lines.get(name)
        if lines is None:
            text = source_lines(self.files[name])
            lines = self.lines[name] = text.splitlines() if text is not None else []
        return lines[line - 1] if 0 < line <= len(lines) else ""

    def sources(self):
        """The text of each file the record names: {name: text}."""
        found = {}
        for name, path in self.files.items():
            text = source_lines(path)
            if text is not None:
                found[name] = text
        return found
