// The demonstration run, and the one place that reports how it ended.
#include "app/run.hpp"

#include <cstdint>
#include <cstring>

outcome run(writer& out, cell*& head) {
    if (!write_line(out, "The program starts here.") ||
        !write_line(out, "This program makes a linked list of 37 and 27 the inserts a 4 between them.")) {
        return outcome::write_failed;
    }

    head = create();
    if (head == nullptr) {
        return outcome::heap_exhausted;
    }
    cell* latest = create();
    if (latest == nullptr) {
        return outcome::heap_exhausted;
    }
    head->value = 37;
    latest->value = 27;
    head->next = latest; // 37, 27: the cell of 27 keeps its empty next and is last

    latest = create();
    if (latest == nullptr) {
        return outcome::heap_exhausted;
    }
    latest->value = 4;
    insert_after(head, latest); // 37, 4, 27

    bool written = new_lines(out, 1);
    walk(head, [&](std::int32_t value) { written = written && write_integer(out, value); });
    if (!written || !new_lines(out, 2) || !write_text(out, "This Program has ended normally.")) {
        return outcome::write_failed;
    }
    return outcome::done;
}

int finish(writer& out, writer& err, outcome ended) {
    // After a failed write nothing more goes to standard output, not even the
    // close. A close that fails loses output as surely as a write that does.
    const bool closed = ended != outcome::write_failed && close_stream(out);

    // The reports' own writes are not checked: the status already says that
    // the run failed, and there is nowhere left to say more.
    if (!closed) {
        (void)(write_text(err, "list_demo: write error: ") && write_line(err, std::strerror(out.error)));
    }
    if (ended == outcome::heap_exhausted) {
        (void)(new_lines(err, 1) && write_line(err, "raised STORAGE_ERROR : heap exhausted"));
    }
    return closed && ended == outcome::done ? 0 : 1;
}
