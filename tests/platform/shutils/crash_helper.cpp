// A program that crashes on purpose, for the crash reporter's test:
//   crash_helper segv|abort|fpe SERVICE
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "shutils.h"

namespace {

// A real fault, not a raised signal; the sanitizers would catch the store
// first and exit instead of faulting.
__attribute__((noinline, no_sanitize("address", "undefined"))) void fault() {
    static volatile uintptr_t address = 16;
    *reinterpret_cast<volatile int*>(address) = 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A handler that blocks ends here instead of hanging the test run: the
    // test then sees SIGALRM in place of the crash's own signal.
    alarm(30);
    sys_init();
    airbag_init(argc, argv);
    if (argc < 3) return 2;
    airbag_setpostinfo(argv[2]);
    if (std::strcmp(argv[1], "segv") == 0) fault();
    if (std::strcmp(argv[1], "abort") == 0) std::abort();
    if (std::strcmp(argv[1], "fpe") == 0) raise(SIGFPE);
    return 3;
}
