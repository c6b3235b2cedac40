// The multi-call entry: the program is installed once as /sbin/service and
// reached through links whose base name picks what it does.
//
//   service, rc              the dispatcher as it is
//   nvram ...                the store's command (get, set, commit ...)
//   startservice NAME ...    NAME start ...
//   startservice_f NAME ...  NAME start -f ...
//   stopservice NAME ...     NAME stop ...
//   ip-up, ip-down ...       ipup main ..., ipdown main ... (pppd's hooks)
//   dhcp6c-state ...         dhcp6c_state main ...
//   startservices, stopservices, start_single_service
//                            the firmware commands (boot/firmware_commands.cpp)
//   <main routine> ...       that row's main with the arguments
//                            (/sbin/filter add 3, /tmp/udhcpc bound)
//
// Each form builds the dispatcher's own command line, so every call takes
// the same traced path.  Any other name goes to the dispatcher as it is.
#include <cstring>
#include <string>
#include <vector>

#include "boot/boot.h"
#include "services.h"

namespace {

int dispatch_words(const std::vector<std::string>& words) {
    std::vector<char*> av;
    av.reserve(words.size() + 1);
    for (const auto& w : words) av.push_back(const_cast<char*>(w.c_str()));
    av.push_back(nullptr);
    return service_dispatch(static_cast<int>(words.size()), av.data());
}

// {argv0, name, op, [extra], argv[first..]}
int dispatch_as(
    char** argv, int argc, const std::string& name, const char* op, const char* extra, int first) {
    std::vector<std::string> words{argv[0], name, op};
    if (extra) words.emplace_back(extra);
    for (int i = first; i < argc; i++) words.emplace_back(argv[i]);
    return dispatch_words(words);
}

}  // namespace

int service_main(int argc, char** argv) {
    if (argc < 1 || !argv[0]) return service_dispatch(argc, argv);
    const char* slash = strrchr(argv[0], '/');
    std::string base = slash ? slash + 1 : argv[0];

    if (base == "service" || base == "rc") return service_dispatch(argc, argv);
    if (base == "nvram") return nvram_main(argc, argv);

    // The firmware commands of the boot and stop sequences.
    if (base == "startservices") return run_guarded(startservices_main, argc, argv);
    if (base == "stopservices") return run_guarded(stopservices_main, argc, argv);
    if (base == "start_single_service") return run_guarded(start_single_service_main, argc, argv);

    // The service forms need a name; without one the usage listing shows.
    if (argc >= 2) {
        if (base == "startservice") return dispatch_as(argv, argc, argv[1], "start", nullptr, 2);
        if (base == "startservice_f") return dispatch_as(argv, argc, argv[1], "start", "-f", 2);
        if (base == "stopservice") return dispatch_as(argv, argc, argv[1], "stop", nullptr, 2);
    }

    if (base == "ip-up") return dispatch_as(argv, argc, "ipup", "main", nullptr, 1);
    if (base == "ip-down") return dispatch_as(argv, argc, "ipdown", "main", nullptr, 1);
    if (base == "dhcp6c-state") return dispatch_as(argv, argc, "dhcp6c_state", "main", nullptr, 1);

    const ServiceEntry* e = find_service(base);
    if (e && e->main) return dispatch_as(argv, argc, base, "main", nullptr, 1);

    return service_dispatch(argc, argv);
}
