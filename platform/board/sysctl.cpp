// The walker over the kernel settings that the store may hold values for.
//
// Walked, each in name order:
//
//   /proc/sys/net/ipv4, net/ipv6, net/core, net/netfilter
//                           files up to two folders deep (conf/<if>/...,
//                           neigh/<if>/...)
//   /proc/sys/vm, /proc/sys/kernel
//                           the files directly in the folder
//
// A setting is a regular file that can be read and written (write-only
// triggers such as route/flush are left out).  Its key is the dotted path
// below /proc/sys: "net.ipv4.tcp_fin_timeout", "net.ipv4.conf.br0.rp_filter".
// The kernel settings that name a program the kernel runs as root
// (core_pattern, modprobe, hotplug, poweroff_cmd) are never offered.  At
// most 4096 settings are visited, so a board with very many interfaces
// cannot make one walk unbounded.
#include "board.h"

#include <algorithm>
#include <vector>

#include "sys.h"

namespace {

const int kMaxSettings = 4096;

struct Root {
    const char* path;  // below /proc/sys
    int depth;         // folders to descend into
};

const Root kRoots[] = {
    {"net/ipv4", 2},
    {"net/ipv6", 2},
    {"net/core", 2},
    {"net/netfilter", 2},
    {"vm", 0},
    {"kernel", 0},
};

bool never_offered(const std::string& key) {
    static const char* const keys[] = {
        "kernel.core_pattern", "kernel.modprobe", "kernel.hotplug", "kernel.poweroff_cmd"};
    for (const char* k : keys)
        if (key == k) return true;
    return false;
}

struct Walk {
    int mode;
    void (*callback)(const char*, const char*, const char*, int);
    int visited = 0;
};

void walk_dir(Walk& w, const std::string& dir, const std::string& key_prefix, int depth) {
    std::vector<std::string> names;
    if (sys_list_dir(dir, &names) != 0) return;
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (w.visited >= kMaxSettings) return;
        const std::string path = dir + "/" + name;
        struct stat st;
        if (sys_lstat(path, &st) != 0) continue;
        const std::string key = key_prefix + "." + name;
        if (S_ISDIR(st.st_mode)) {
            if (depth > 0) walk_dir(w, path, key, depth - 1);
            continue;
        }
        if (!S_ISREG(st.st_mode) || (st.st_mode & S_IRUSR) == 0 || (st.st_mode & S_IWUSR) == 0) continue;
        if (never_offered(key)) continue;
        w.visited++;
        w.callback(dir.c_str(), key.c_str(), name.c_str(), w.mode);
    }
}

}  // namespace

void sysctl_apply(int mode, void (*callback)(const char* dir, const char* key, const char* name, int mode)) {
    if (!callback) return;
    Walk w{mode, callback};
    for (const Root& r : kRoots) {
        std::string prefix = r.path;
        std::replace(prefix.begin(), prefix.end(), '/', '.');
        walk_dir(w, std::string("/proc/sys/") + r.path, prefix, r.depth);
    }
}
