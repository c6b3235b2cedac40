// User scripts: the scripts users drop into the configuration directories,
// the scripts typed into the web interface and kept in the store
// (rc_startup, rc_shutdown, rc_usb, rc_custom, rc_firewall), and the
// services built on them (modules, modules_wait, wanup, run_rc_startup,
// run_rc_shutdown, run_rc_usb, wan_service).
//
// Scripts are run by path from an argument vector, waited for, their output
// discarded; a value of the store reaches a script only as an argument.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "core/scripts.h"
#include "services.h"

namespace {

// Where users keep their scripts, in the order they are run.
const char* const script_dirs[] = {
    "/etc/config",
    "/jffs/etc/config",
    "/mmc/etc/config",
    "/tmp/etc/config",
    "/usr/local/etc/config",
    "/sd/etc/config",
    "/opt/etc/init.d",
};

// An init-style name: at least four characters, the letter, then exactly
// two digits before the rest (K50foo, S10x; not S1x, not S123abc).
bool is_init_script(const std::string& name, char letter) {
    if (name.size() < 4 || name[0] != letter) return false;
    const char set[] = {letter, '1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '\0'};
    return strspn(name.c_str(), set) == 3;
}

bool owner_executable(const std::string& path) {
    struct stat st;
    return sys_stat(path, &st) == 0 && (st.st_mode & S_IXUSR);
}

// Key names that may form a path below /tmp: letters, digits and "_".
bool plain_key(const std::string& key) {
    if (key.empty() || key.size() > 93) return false;  // "/tmp/." + key: 99 at most
    for (unsigned char c : key)
        if (!(isalnum(c) || c == '_')) return false;
    return true;
}

// A root-run script in /tmp, where other users may plant links: written
// to a fresh file created exclusively with mode 0700 and renamed over
// whatever was at the path (a link is replaced, never followed).
int write_private_script(const std::string& path, const std::string& text) {
    return write_file_logged("scripts", path, text, 0700);
}

void run_stored_script(const std::string& path) {
    if (stored_script_ok(path)) eval_va_silence(path);
}

}  // namespace

// A stored script found in /tmp is run only when it is one this program
// wrote: a regular file (not a link) of the running user that nobody else
// may write.  /tmp is writable by everyone, and an empty key leaves the
// path free, so a file planted there must not run as root.  (The sticky
// bit of /tmp keeps others from replacing a file of ours once it is there.)
bool stored_script_ok(const std::string& path) {
    struct stat st;
    if (sys_lstat(path, &st) != 0) return false;
    if (S_ISREG(st.st_mode) && st.st_uid == sys_geteuid() && !(st.st_mode & (S_IWGRP | S_IWOTH))) return true;
    kx_loginfo("scripts", "%s is not a script written by this program, not run", path.c_str());
    return false;
}

void run_firewall_scripts() {
    run_scripts(".firewall");
    write_rc_script("rc_firewall");
    if (stored_script_ok("/tmp/.rc_firewall")) {
        sys_setenv("PATH", "/sbin:/bin:/usr/sbin:/usr/bin");
        kx_system("/tmp/.rc_firewall");
    }
}

int run_scripts_in_dir(const std::string& directory, const char* selector) {
    std::vector<std::string> names;
    struct stat st;
    if (sys_stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    if (sys_list_dir(directory, &names) != 0) return -1;
    std::sort(names.begin(), names.end());

    const std::string sel = selector ? selector : "";
    for (const auto& name : names) {
        std::string path = directory + "/" + name;
        if (sel == "K**" && is_init_script(name, 'K')) {
            if (owner_executable(path)) eval_va_silence(path);
            continue;
        }
        if (sel == "S**" && is_init_script(name, 'S')) {
            if (owner_executable(path)) eval_va_silence(path);
            continue;
        }
        if (endswith(name, sel)) eval_va_silence(path);
    }
    return 0;
}

void run_scripts(const char* selector) {
    for (const char* dir : script_dirs) run_scripts_in_dir(dir, selector);
}

void write_rc_script(const char* key) {
    if (!key || !plain_key(key)) {
        kx_loginfo("scripts", "refused script key %s", log_safe(key ? key : "").c_str());
        return;
    }
    std::string value = nvram_safe_get(key);
    if (value.empty()) return;  // a file from an earlier run stays

    std::string text;
    if (value.size() < 3 || value.compare(0, 2, "#!") != 0) text = "#!/bin/sh\n";
    for (char c : value)
        if (c != '\r') text.push_back(c);
    write_private_script(std::string("/tmp/.") + key, text);
}

int start_modules() {
    run_scripts(".startup");
    return 0;
}

int start_wanup() {
    run_scripts(".wanup");
    return 0;
}

int start_run_rc_startup() {
    write_rc_script("rc_startup");
    run_stored_script("/tmp/.rc_startup");
    run_scripts_in_dir("/opt/etc/init.d", "S**");
    return 0;
}

int start_run_rc_shutdown() {
    led_control(1, 0);
    run_scripts("K**");
    write_rc_script("rc_shutdown");
    run_stored_script("/tmp/.rc_shutdown");
    return 0;
}

int start_run_rc_usb() {
    write_rc_script("rc_usb");
    if (stored_script_ok("/tmp/.rc_usb")) {
        // The event comes from the hotplug handler; it reaches the script
        // as two arguments, whatever they hold.
        eval_va_silence("/tmp/.rc_usb", nvram_safe_get("usb_reason"), nvram_safe_get("usb_dev"));
    }
    nvram_unset("usb_reason");
    nvram_unset("usb_dev");
    return 0;
}

int start_modules_wait() {
    for (const char* rcs :
        {"/etc/init.d/rcS", "/opt/etc/init.d/rcS", "/jffs/etc/init.d/rcS", "/mmc/etc/init.d/rcS"})
        if (f_exists(rcs)) eval_va_silence(rcs);
    start_modules();
    // The custom script is kept for the user to run; it is not run here.
    std::string custom = nvram_safe_get("rc_custom");
    if (!custom.empty()) write_private_script("/tmp/.rc_custom", custom);
    start_run_rc_startup();
    return 0;
}

int start_wan_service() {
    service_call("process_monitor", "stop");
    service_call("ddns", "stop");
    service_call("process_monitor", "start");
    service_call("ddns", "start");
    return 0;
}
