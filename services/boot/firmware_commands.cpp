// The firmware's own commands that the sequences run, as multi-call names
// of the program (links to /sbin/service):
//
//   startservices          starts the optional services listed in the store
//                          key optional_services, in that order
//   stopservices           stops them, in the reverse order
//   start_single_service   starts the one service the web interface asked
//                          for in the store key action_service
//
// Each service runs as its own "service NAME start" (or stop), from an
// argument vector: the dispatcher's dependency checks apply, and a service
// that fails or crashes does not take the others with it.  Names are
// checked against the service table; the boot and stop sequences
// themselves are refused, since running them from here would start the
// sequence that runs this command again.
#include <cstring>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "services.h"

namespace {

const char* const sequence_names[] = {
    "devinit",
    "sysinit",
    "post_sysinit",
    "init_start",
    "init_stop",
    "init_restart",
    "init_user",
};

// The row of a name that may be run with op ("start" or "stop"), else null
// with a log line naming the key.
const ServiceEntry* runnable(const char* tag, const char* key, const std::string& name, const char* op) {
    for (const char* seq : sequence_names) {
        if (name == seq) {
            kx_loginfo(tag, "%s: %s is a boot sequence, not run from here", key, log_safe(name).c_str());
            return nullptr;
        }
    }
    const ServiceEntry* e = find_service(name);
    bool has_op = e && (strcmp(op, "start") == 0 ? e->start != nullptr : e->stop != nullptr);
    if (!has_op) {
        kx_loginfo(tag, "%s: no service %s with a %s", key, log_safe(name).c_str(), op);
        return nullptr;
    }
    return e;
}

std::vector<std::string> optional_services(const char* tag, const char* op) {
    std::vector<std::string> names;
    for (const auto& name : split_words(nvram_safe_get("optional_services")))
        if (runnable(tag, "optional_services", name, op)) names.push_back(name);
    return names;
}

}  // namespace

int startservices_main(int, char**) {
    for (const auto& name : optional_services("startservices", "start")) eval_va("service", name, "start");
    return 0;
}

int stopservices_main(int, char**) {
    std::vector<std::string> names = optional_services("stopservices", "stop");
    for (auto it = names.rbegin(); it != names.rend(); ++it) eval_va("service", *it, "stop");
    return 0;
}

// The web interface names the service in action_service; the key stays
// as it is (the WAN links read it too, and the boot clears it).
int start_single_service_main(int, char**) {
    std::vector<std::string> words = split_words(nvram_safe_get("action_service"));
    if (words.empty()) {
        kx_loginfo("start_single_service", "action_service: no service requested");
        return 1;
    }
    if (words.size() > 1) {
        kx_loginfo("start_single_service", "action_service: one service expected, not %s",
            log_safe(nvram_safe_get("action_service")).c_str());
        return 1;
    }
    if (!runnable("start_single_service", "action_service", words[0], "start")) return 1;
    return eval_va("service", words[0], "start") == 0 ? 0 : 1;
}
