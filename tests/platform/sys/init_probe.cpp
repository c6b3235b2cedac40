// What the start of the program leaves for the programs it runs: sys_init()
// and then one program run by name (live), with the umask and PATH it had.
//   init_probe PROGRAM  prints "umask OOO", "PATH=...", "run STATUS".
#include "sys.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    sys_init();
    mode_t mask = umask(0);
    umask(mask);
    const char* path = getenv("PATH");
    printf("umask %03o\nPATH=%s\n", static_cast<unsigned>(mask), path ? path : "(unset)");
    fflush(stdout);
    int status = argc > 1 ? sys_exec({argv[1]}) : -1;
    printf("run %d\n", status);
    return 0;
}
