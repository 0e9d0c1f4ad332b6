// The process entry: runs the demonstration on standard output.
#include "app/run.hpp"

int main() {
    // The list's head lives here until the process exits. The cells are never
    // released, and this keeps them reachable to the end rather than leaked.
    // NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
    static cell* head = nullptr;

    writer out{.fd = standard_output};
    writer err{.fd = standard_error};
    const outcome ended = run(out, head);
    return finish(out, err, ended);
}
