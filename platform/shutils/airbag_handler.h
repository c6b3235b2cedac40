// Inner part of the crash reporter (airbag.cpp): the memory its signal
// handler uses, prepared before any crash, and the handler itself
// (airbag_handler.cpp).
#pragma once

#include <climits>
#include <csignal>

// Everything the handler needs, as fixed buffers filled at init: the
// handler may not allocate.
struct AirbagState {
    char program[64] = "service";
    char postinfo[128] = "";
    // Host path of the report file ("" for none).
    char report_path[PATH_MAX] = "";
    // Host path of the system log's socket ("" for none).
    char log_socket[PATH_MAX] = "";
};
extern AirbagState g_airbag;

// Appends a report to g_airbag.report_path (created 0600; written only when
// it is a regular file of the effective user, never through a link or into
// a FIFO), writes a notice to standard error and the log socket, then lets
// the process die of the same signal.
void airbag_on_fatal_signal(int sig, siginfo_t* info, void* context);
