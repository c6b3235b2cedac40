// A stand-in daemon that ignores SIGTERM: it says "ready" on standard
// output once the signal is ignored, then waits to be killed.
#include <signal.h>
#include <unistd.h>

int main() {
    signal(SIGTERM, SIG_IGN);
    if (write(1, "ready\n", 6) != 6) return 1;
    for (;;) pause();
}
