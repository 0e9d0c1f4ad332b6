// The demonstration run, and the end of the process that follows it.
#pragma once

#include "app/writer.hpp"
#include "list/cell.hpp"

// How a run ended.
enum class outcome {
    done,          // everything was written
    write_failed,  // a write to standard output failed; out.error says why
    heap_exhausted // a cell could not be created
};

// Writes the two opening lines, builds the list 37, 4, 27 from head, writes its
// values in one line of fields and then the closing text. Stops at the first
// write or allocation that fails; the cells made so far stay linked from head.
[[nodiscard]] outcome run(writer& out, cell*& head);

// Ends the process's output after a run: closes out unless a write to it has
// failed, and reports each failure on err. Returns the exit status: 0 when the
// run was done and out closed cleanly, 1 otherwise.
[[nodiscard]] int finish(writer& out, writer& err, outcome ended);
