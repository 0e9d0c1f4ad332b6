"""The settings of one trace, each with its meaning, default and type: made by trace/run, read by the recorder.

trace/run makes a Settings from its options and gives it to gdb as JSON,
before the recorder runs (gdb's `python` command, so that no environment
variable carries a setting); the recorder reads it back with from_json,
which fails, naming the key, on one unknown, missing or of the wrong type.
Each bound a run may reach is written here once.
"""

import dataclasses
import json
import typing

MOST_STEPS = 10000  # the steps recorded unless --steps says otherwise
MOST_DEPTH = 100  # the calls one inside another unless --depth says otherwise
MOST_OUTPUT = 64 * 1024  # the program's output a record holds; past it the recording stops
# The folders of the system, whose files are stepped over: the C and C++
# libraries' headers, and the compiler's own (gcc's under /usr/lib/gcc).
SYSTEM_FOLDERS = ("/usr/include", "/usr/lib", "/usr/local/include")


class Unreadable(ValueError):
    """Settings that are not those this file declares."""


def _setting(meaning, default=dataclasses.MISSING):
    return dataclasses.field(default=default, metadata={"meaning": meaning})


@dataclasses.dataclass(frozen=True)
class Settings:
    """What the recorder is told of one run: where the program and its
    files are, and how far to record it."""

    pid: int = _setting("valgrind's process, to reach through vgdb")
    vgdb_prefix: str = _setting("the folder and prefix of valgrind's FIFOs for vgdb")
    program: str = _setting("the name of the file or program traced, for the record")
    root: str = _setting("files under this folder are named by their path from it")
    output: str = _setting("the file that receives the program's standard output")
    log: str = _setting("valgrind's log")
    observations: str = _setting("the file to write the observations into")
    handover: typing.Optional[int] = _setting(
        "the socket on which trace/run hands over valgrind's memory, once valgrind has started the program; "
        "without it, the program's bytes come through gdb", None)
    terminal: typing.Optional[int] = _setting(
        "trace/run's side of the program's terminal, which trace/run copies into output; without it, output "
        "is read as it is", None)
    input: typing.Optional[str] = _setting("the text given on the program's standard input, for the record", None)
    here: str = _setting("the folder trace/run was started in: a file outside root is named by its path from it",
                         "")
    start: str = _setting("the function whose run is recorded, from its first line", "main")
    steps: int = _setting("the most steps to record; a run longer than that (a loop that never ends) is stopped "
                          "there", MOST_STEPS)
    depth: int = _setting("the most calls of the program's own functions, one inside another; a recursion that "
                          "never ends is stopped there", MOST_DEPTH)
    system_folders: typing.Tuple[str, ...] = _setting("the folders whose files are the system's, stepped over",
                                                      SYSTEM_FOLDERS)
    skip_files: typing.Tuple[str, ...] = _setting("globs of the files whose functions are stepped over too", ())
    skip_functions: typing.Tuple[str, ...] = _setting(
        "regular expressions that find the names of functions stepped over too", ())

    def to_json(self):
        return json.dumps(dataclasses.asdict(self))

    @classmethod
    def from_json(cls, text):
        """The settings text holds; Unreadable, naming the key, where a key is
        unknown, a setting without a default missing, or a value of another
        type than declared."""
        given = json.loads(text)
        if not isinstance(given, dict):
            raise Unreadable("the settings are not an object of keys: %.80r" % text)
        fields = {f.name: f for f in dataclasses.fields(cls)}
        unknown = sorted(set(given) - set(fields))
        if unknown:
            raise Unreadable("unknown setting%s: %s" % ("" if len(unknown) == 1 else "s", ", ".join(unknown)))
        missing = sorted(name for name, f in fields.items() if name not in given and f.default is dataclasses.MISSING)
        if missing:
            raise Unreadable("missing setting%s: %s" % ("" if len(missing) == 1 else "s", ", ".join(missing)))
        values = {}
        for name, value in given.items():
            values[name] = _checked(name, fields[name].type, value)
        return cls(**values)


def _checked(name, declared, value):
    """value as declared's type (a list as a tuple), or Unreadable."""
    origin = typing.get_origin(declared)
    if origin is typing.Union:  # Optional[X]
        if value is None:
            return None
        declared = next(t for t in typing.get_args(declared) if t is not type(None))
        origin = typing.get_origin(declared)
    if origin is tuple:
        element = typing.get_args(declared)[0]
        if isinstance(value, list) and all(isinstance(v, element) for v in value):
            return tuple(value)
    elif isinstance(value, declared) and not (declared is int and isinstance(value, bool)):
        return value
    raise Unreadable("the setting %s is %r, not %s" % (name, value, getattr(declared, "__name__", declared)))
