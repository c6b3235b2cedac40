// Daemon control: the one helper through which every daemon is stopped.
#include <csignal>

#include "services.h"

int stop_daemon_signal(const char* name, const char* description, int hard) {
    if (nvram_matchi("console_debug", 1)) kx_loginfo(name, "%s trying to stop\n", description);
    if (pidof(name) <= 0) return 0;
    killall(name, hard ? SIGKILL : SIGTERM);
    // Up to 21 checks, 100 ms apart: 2 seconds at most.
    pid_t pid = pidof(name);
    for (int pauses = 0; pid > 0 && pauses < 20; pauses++) {
        sys_usleep(100000);
        pid = pidof(name);
    }
    if (pid > 0) {
        kx_loginfo(name, "%s hanging, send SIGKILL\n", description);
        killall(name, SIGKILL);
    }
    kx_loginfo(name, "%s successfully stopped\n", description);
    return 1;
}

int stop_daemon(const char* name, const char* description) {
    return stop_daemon_signal(name, description, 0);
}

int reload_daemon(const char* name) {
    if (pidof(name) <= 0) return -1;
    killall(name, SIGHUP);
    kx_loginfo(name, "config reloaded\n");
    return 0;
}
