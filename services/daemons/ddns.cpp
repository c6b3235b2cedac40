// ddns: the dynamic DNS client (inadyn).  Its start and the routine the
// client runs after an update (ddns_success) belong here as well; the
// provider index and the key selection below are shared with them.
#include <string>

#include "daemons/daemons.h"
#include "services.h"

namespace {

// ddns_enable names the provider, 1 to 32; anything else means off.
int ddns_provider() {
    int index = nvram_geti("ddns_enable");
    return index >= 1 && index <= 32 ? index : -1;
}

// The per-provider key: the plain name for provider 1, "<name>_<index>"
// for the others.
std::string ddns_key(const char* name, int index) {
    return index == 1 ? std::string(name) : kx_sprintf("%s_%d", name, index);
}

// The client's cache file, named after the hostname setting (at most 127
// characters).  A value with a "/" would name a file outside /tmp/ddns: ""
// then, with a log line.
std::string ddns_cache_file(int index) {
    std::string key = ddns_key("ddns_hostname", index);
    std::string host = nvram_safe_get(key);
    if (host.find('/') != std::string::npos) {
        kx_loginfo("ddns", "%s holds a \"/\", no cache file\n", key.c_str());
        return "";
    }
    std::string path = "/tmp/ddns/" + host + ".cache";
    if (path.size() > 127) path.resize(127);
    return path;
}

}  // namespace

int stop_ddns() {
    stop_daemon("inadyn", "dynamic dns daemon");
    int index = ddns_provider();
    if (index > 0) {
        std::string cache = ddns_cache_file(index);
        if (!cache.empty()) sys_unlink(cache);
    }
    sys_unlink("/tmp/ddns/ddns.log");
    return 0;
}
