// Operations of the table that are accepted but have nothing to do, and the
// placeholder bound to every operation whose service is not built yet.  The
// placeholder keeps the row, its usage line and the dispatch path real while
// the operation itself is missing: it says so on standard error and fails.
#include <cstdio>
#include <string>

#include "services.h"

int not_built() {
    fprintf(stderr, "%s: %s is not built yet\n", current_service ? current_service : "service",
        current_operation ? current_operation : "operation");
    return 1;
}

int not_built_main(int argc, char** argv) {
    const char* name = current_service ? current_service : (argc > 0 ? argv[0] : "service");
    // The argument vector as the routine received it, so the hand-over from
    // the dispatcher can be seen before the routine exists.
    std::string words;
    for (int i = 0; i < argc; i++) {
        words += " \"";
        words += argv[i] ? argv[i] : "(null)";
        words += "\"";
    }
    kx_debug(2, "%s_main: argc %d, argv%s\n", name, argc, words.c_str());
    fprintf(stderr, "%s: main is not built yet\n", name);
    return 1;
}

int does_nothing() { return 0; }

int does_nothing_main(int, char**) { return 0; }
