// The folders and links of the hooks that root runs (the DHCP client's
// script, pppd's ip-up and ip-down, the redial watcher, the heartbeat
// client's hooks): made by this program, never taken over from whatever
// was planted at their place.
#include <cerrno>
#include <cstring>
#include <string>

#include "services.h"
#include "wan/wan_internal.h"

namespace {

// Moves a path that is not ours out of the way: a link or file is removed
// (itself, never what it leads to), a folder renamed beside it.
bool clear_path(const std::string& path, const struct stat& st) {
    if (!S_ISDIR(st.st_mode)) return sys_unlink(path) == 0;
    for (int i = 0; i < 100; i++) {
        std::string aside = path + ".refused." + std::to_string(i);
        if (sys_exists(aside)) continue;
        return sys_rename(path, aside) == 0;
    }
    return false;
}

}  // namespace

bool wan_hook_dir(const char* tag, const std::string& dir) {
    struct stat st;
    if (sys_lstat(dir, &st) == 0 && !(S_ISDIR(st.st_mode) && st.st_uid == sys_geteuid())) {
        kx_loginfo(tag, "%s was not this program's folder; replaced\n", dir.c_str());
        if (!clear_path(dir, st)) {
            kx_loginfo(tag, "cannot clear %s: %s\n", dir.c_str(), std::strerror(errno));
            return false;
        }
    }
    size_t slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !sys_exists(dir.substr(0, slash)))
        sys_mkdir_p(dir.substr(0, slash), 0755);
    if (sys_mkdir(dir, 0700) != 0 && errno != EEXIST) {
        kx_loginfo(tag, "cannot make %s: %s\n", dir.c_str(), std::strerror(errno));
        return false;
    }
    // Made just now, or ours from before: checked again, then narrowed (an
    // earlier build made these folders 0777).
    if (sys_lstat(dir, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != sys_geteuid() ||
        ((st.st_mode & 07777) != 0700 && sys_chmod(dir, 0700) != 0)) {
        kx_loginfo(tag, "%s is not a private folder; refused\n", dir.c_str());
        return false;
    }
    return true;
}

int wan_hook_link(const char* tag, const std::string& path, const std::string& target) {
    struct stat st;
    std::string current;
    if (sys_readlink(path, &current) && current == target) return 0;
    if (sys_lstat(path, &st) == 0 && S_ISDIR(st.st_mode) && !clear_path(path, st)) {
        kx_loginfo(tag, "cannot clear %s: %s\n", path.c_str(), std::strerror(errno));
        return -1;
    }
    std::string fresh = path + ".new";
    sys_unlink(fresh);
    if (sys_symlink(target, fresh) != 0 || sys_rename(fresh, path) != 0) {
        kx_loginfo(tag, "cannot link %s to %s: %s\n", path.c_str(), target.c_str(), std::strerror(errno));
        sys_unlink(fresh);
        return -1;
    }
    return 0;
}
