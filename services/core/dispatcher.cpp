// The command-line dispatcher: "service NAME start|stop|restart|main args...
// [-f]".  It looks NAME up in the service table, runs one operation and
// returns the exit status: 0 for start, stop and restart whatever they
// return, the routine's own result for main, -1 (255) for anything that
// cannot be dispatched.
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "services.h"

const char* current_service = nullptr;
const char* current_operation = nullptr;

namespace {

// One usage line: the name, one to three tabs by its length, the labels.
void print_row(const char* name, const std::string& labels) {
    size_t len = strlen(name);
    if (len > 15) printf("\t%s\t%s\n", name, labels.c_str());
    else if (len >= 8) printf("\t%s\t\t%s\n", name, labels.c_str());
    else printf("\t%s\t\t\t%s\n", name, labels.c_str());
}

// The start procedure: a service with a deps function starts only when one
// of its keys changed since the last start, when its process has died, or
// when forced.
void run_start(const ServiceEntry& e, const char* service, bool force) {
    kx_debug(2, "call start for %s\n", service);
    if (!e.deps) {
        e.start();
        return;
    }
    std::string list = e.deps();
    kx_debug(2, "%s_deps exists, check nvram params %s\n", service, list.c_str());
    int changed = nvram_states(list);
    if (changed || !e.proc) {
        if (changed || force) {
            e.start();
            // Records the values as the start left them (a start may write
            // keys of its own list).
            nvram_states(list);
        }
        return;
    }
    kx_debug(2, "%s_proc exists, check process\n", service);
    if (pidof(e.proc()) == -1) {
        kx_debug(2, "process died or is not existing, trigger restart\n");
        e.start();
        nvram_states(list);
    } else if (force) {
        e.start();
        nvram_states(list);
    }
}

}  // namespace

void service_usage(const char* argv0) {
    printf("%s servicename start|stop|restart|main args... [-f]\n", argv0);
    printf("options:\n");
    printf("-f : force start of service, no matter if neccessary\n");
    printf("List of services:\n");
    for (size_t i = 0; i < service_table_size; i++) {
        const ServiceEntry& e = service_table[i];
        if (!e.start && !e.stop) continue;
        std::string labels;
        if (e.start) labels += "[start] ";
        if (e.stop) labels += "[stop] ";
        if (e.start && e.stop && !e.restart) labels += "[restart] (emulated) ";
        else if (e.restart) labels += "[restart] (native) ";
        print_row(e.name, labels);
    }
    printf("\nList of main routines:\n");
    for (size_t i = 0; i < service_table_size; i++) {
        const ServiceEntry& e = service_table[i];
        if (e.main) print_row(e.name, "[main]");
    }
}

namespace {

// What service_failed throws; caught by service_call and the dispatcher,
// never let out of them.
struct ServiceFailure {};

bool run_failed = false;

int dispatch(int argc, char** argv) {
    if (argc <= 2) {
        // A program may be started with no words at all.
        service_usage(argc > 0 && argv[0] ? argv[0] : "service");
        return -1;
    }
    const char* service = argv[1];
    const char* op = argv[2];
    kx_debug(2, "call service for %s\n", service);
    // "-f" counts only directly after the operation word.
    bool force = argc != 3 && strcmp(argv[3], "-f") == 0;
    airbag_setpostinfo(service);

    const ServiceEntry* e = find_service(service);
    if (!e) {
        kx_debug(2, "function %s_%s not found\n", op, service);
        fprintf(stderr, "method %s not found\n", service);
        return -1;
    }
    current_service = service;
    current_operation = op;

    if (!strcmp(op, "start") && e->start) {
        run_start(*e, service, force);
        return 0;
    }
    if (!strcmp(op, "stop") && e->stop) {
        kx_debug(2, "call stop for %s\n", service);
        e->stop();
        return 0;
    }
    if (!strcmp(op, "restart") && (e->restart || (e->start && e->stop))) {
        kx_debug(2, "call restart for %s\n", service);
        if (e->restart) {
            e->restart();
        } else {
            // Emulated: no dependency or process check, no "-f" needed.
            current_operation = "stop";
            e->stop();
            current_operation = "start";
            e->start();
        }
        return 0;
    }
    if (!strcmp(op, "main") && e->main) {
        kx_debug(2, "call main for %s\n", service);
        // The service name, then everything after the operation word; room
        // for argc entries, so the entries after the last word are null and
        // a routine may test argv[1] or argv[2] for presence.
        std::vector<char*> args(static_cast<size_t>(argc), nullptr);
        args[0] = argv[1];
        for (int i = 3; i < argc; i++) args[static_cast<size_t>(i - 2)] = argv[i];
        return e->main(argc - 2, args.data());
    }
    kx_debug(2, "function %s_%s not found\n", op, service);
    return -1;
}

}  // namespace

void service_failed(const char* tag, const char* why) {
    kx_loginfo(tag, "%s", why);
    run_failed = true;
    throw ServiceFailure{};
}

bool service_run_failed() { return run_failed; }

int service_dispatch(int argc, char** argv) {
    airbag_init(argc, argv);
    return run_guarded(dispatch, argc, argv);
}

int run_guarded(int (*fn)(int argc, char** argv), int argc, char** argv) {
    // The outermost call starts the run; a nested one keeps what the run
    // has seen so far.
    static int depth = 0;
    if (depth == 0) run_failed = false;
    depth++;
    int ret = 1;
    try {
        ret = fn(argc, argv);
    } catch (const ServiceFailure&) {
        ret = 1;
    }
    depth--;
    return run_failed ? 1 : ret;
}

int service_call(const char* name, const char* op) {
    const ServiceEntry* e = find_service(name);
    if (!e) return -1;
    // The placeholder names the service it stands for; the caller's names
    // come back afterwards.
    const char* saved_service = current_service;
    const char* saved_operation = current_operation;
    current_service = e->name;
    current_operation = op;
    int ret = -1;
    try {
        if (!strcmp(op, "start") && e->start) {
            ret = e->start();
        } else if (!strcmp(op, "stop") && e->stop) {
            ret = e->stop();
        } else if (!strcmp(op, "restart") && e->restart) {
            ret = e->restart();
        } else if (!strcmp(op, "restart") && e->start && e->stop) {
            current_operation = "stop";
            e->stop();
            current_operation = "start";
            ret = e->start();
        }
    } catch (const ServiceFailure&) {
        ret = -1;  // logged by service_failed; the run's status is 1
    }
    current_service = saved_service;
    current_operation = saved_operation;
    return ret;
}
