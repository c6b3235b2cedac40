// What every service shares: the service table, the dispatcher, the
// placeholder, service_call and daemon control.  The operations of each
// subsystem are declared in the header of its folder (boot/boot.h,
// firewall/firewall.h, daemons/daemons.h, wireless/wireless.h,
// core/scripts.h), which the table and the other subsystems include.
#pragma once

#include <cstddef>
#include <string>

#include "netutils.h"
#include "nvram.h"
#include "shutils.h"
#include "sys.h"

// One row of the service table.  Absent operations are null, so a row
// names only what it has: {.name = "cron", .start = ..., .stop = ...}.
struct ServiceEntry {
    const char* name = nullptr;
    int (*start)() = nullptr;
    const char* (*deps)() = nullptr;
    const char* (*proc)() = nullptr;
    int (*stop)() = nullptr;
    int (*main)(int argc, char** argv) = nullptr;
    int (*restart)() = nullptr;
};

// The fixed table, in listing order (service_table.cpp).
extern const ServiceEntry service_table[];
extern const size_t service_table_size;
// The first row named exactly `name`, or null.
const ServiceEntry* find_service(const std::string& name);

// The dispatcher: argv as the program received it (argv[0] is the program).
// Returns the exit status.
int service_dispatch(int argc, char** argv);
// Entry of the multi-call program: picks the dispatch by the base name of
// argv[0] (service, rc, a main routine's name, startservice, ...).
int service_main(int argc, char** argv);

// The service and operation word of this invocation, for the placeholder.
// The dispatcher sets them before it calls an operation (an emulated restart
// sets "stop", then "start").
extern const char* current_service;
extern const char* current_operation;

// The usage listing (also the source of the multi-call link names: the
// lines under "List of main routines:").  argv0 is the program name shown.
void service_usage(const char* argv0);

// The operations whose service is not built yet are bound to these; they
// write "<service>: <operation> is not built yet\n" to standard error and
// return 1.
int not_built();
int not_built_main(int argc, char** argv);

// The dispatcher does not pass a start's or a stop's status on: an
// operation that could not do its work ends through here, with the reason
// logged under tag.  The operation is abandoned (its stack unwinds, so its
// locks and open files are released); when it was reached through
// service_call() the caller goes on with -1 (a WAN event still restarts the
// services after a failed one); the program's exit status is 1.
[[noreturn]] void service_failed(const char* tag, const char* why);
// Whether an operation of this run has ended through service_failed.
bool service_run_failed();
// Runs a routine that reaches operations itself (the dispatcher, the
// firmware commands): an operation's failure ends the routine, or is
// caught by the service_call() on the way; either way the status is 1.
int run_guarded(int (*fn)(int argc, char** argv), int argc, char** argv);

// Operations that do nothing.
int does_nothing();
int does_nothing_main(int argc, char** argv);

// ---------------------------------------------------------------- daemon control
// Stops every process called name: SIGTERM (SIGKILL when hard), waits up to
// 2 seconds, SIGKILL if it hangs.  1 when a process was signalled, else 0.
int stop_daemon_signal(const char* name, const char* description, int hard);
int stop_daemon(const char* name, const char* description);
// Sends SIGHUP to every process called name and logs "config reloaded"
// under its name; 0, or -1 when none runs.
int reload_daemon(const char* name);

// ---------------------------------------------------------------- calls between services
// Runs one operation ("start", "stop", "restart") of a service through the
// table, as a direct call: no dependency check, no "-f".  This is how a
// service reaches another whose code lives in another subsystem, so that
// the call does not change when that service's placeholder is replaced.
// Returns the operation's result, or -1 when the service has no such
// operation.
int service_call(const char* name, const char* op);
