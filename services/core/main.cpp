// /sbin/service: the service control program (one multi-call executable).
#include "services.h"

int main(int argc, char** argv) {
    sys_init();
    return service_main(argc, argv);
}
