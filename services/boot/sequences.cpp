// The start and stop sequences: post_sysinit (settings and identity once
// the board is initialised), init_start (networking and the core daemons),
// init_stop (their tear-down), the small re-entry points init_restart and
// init_user, and the four small daemons started on these paths
// (radio_timer, process_monitor, notifier, watchdog).
//
// The sequences call the services of this subsystem directly and the
// services of the others through service_call(), so a call stays the same
// when the service behind it is built.  No step tests an earlier one: each
// runs even when an earlier one failed.  Every step leaves a level-2 debug
// line ("init_start: lan start"), so a boot that stops in a step shows
// where.
#include <csignal>
#include <cstdio>
#include <string>

#include "board.h"
#include "boot/boot.h"
#include "daemons/daemons.h"
#include "wireless/wireless.h"
#include "core/scripts.h"
#include "services.h"

namespace {

using Operation = int (*)();

// One step of a sequence: the function when it is of this subsystem, else
// the operation through the service table.
void step(const char* sequence, const char* name, const char* op, Operation fn = nullptr) {
    kx_debug(2, "%s: %s %s", sequence, name, op);
    if (fn) fn();
    else service_call(name, op);
}

void copy_lazy_wds() { nvram_set("wl0_lazy_wds", nvram_safe_get("wl_lazy_wds")); }

// The host name: wan_hostname, else router_name, else "tarvex"; a value
// that is no valid host name is passed over with a log line.
std::string boot_hostname() {
    for (const char* key : {"wan_hostname", "router_name"}) {
        std::string name = nvram_safe_get(key);
        if (name.empty()) continue;
        if (valid_hostname(name)) return name;
        kx_loginfo("post_sysinit", "%s is not a valid host name: %s", key, log_safe(name).c_str());
    }
    return "tarvex";
}

// The board line of the login banner: alternate_name when the key exists
// (even empty), else KX_BOARD.  A value with a line break would add lines
// to the banner: it is passed over.
std::string banner_board() {
    if (nvram_exists("alternate_name")) {
        std::string name = nvram_safe_get("alternate_name");
        if (is_one_line(name)) return name;
        kx_loginfo("post_sysinit", "alternate_name holds a line break: %s", log_safe(name).c_str());
    }
    std::string board = nvram_safe_get("KX_BOARD");
    if (is_one_line(board)) return board;
    kx_loginfo("post_sysinit", "KX_BOARD holds a line break: %s", log_safe(board).c_str());
    return "";
}

void write_loginprompt() {
    std::string text = kx_sprintf("TARVEX v3.0-r%s %s\n", "50841", "std");
    text += "Release: 11/08/22\n";
    text += "Board: " + banner_board() + "\n";
    // /tmp is writable by everyone: the file is renamed into place, so a
    // link planted at its path is replaced, not written through.
    write_file_logged("post_sysinit", "/tmp/loginprompt", text);
}

}  // namespace

int start_post_sysinit() {
    const char* seq = "post_sysinit";
    int brand = getRouterBrand();
    nvram_set("ntp_done", "0");

    led_control(0, 0);
    for (int type : {8, 9, 1, 6, 11, 12, 13, 4, 3, 7, 16, 17, 18}) led_control(type, 1);

    step(seq, "nvram", "start", start_nvram);
    if (brand == 23318 || brand == 18199) nvram_set("vlan2hwname", "et0");
    step(seq, "restore_defaults", "start", start_restore_defaults);

    writeprocsysnet("ipv4/ip_forward", "1");
    kx_debug(2, "%s: set_tcp_params", seq);
    set_tcp_params();

    std::string centisecs = nvram_default_get("vm.dirty_writeback_centisecs", "1500");
    if (valid_decimal(centisecs, 0, 2147483647)) writeprocsys("vm/dirty_writeback_centisecs", centisecs);
    else
        kx_loginfo(
            "post_sysinit", "vm.dirty_writeback_centisecs is not a number: %s", log_safe(centisecs).c_str());

    step(seq, "mkfiles", "start", start_mkfiles);
    sys_sethostname(boot_hostname());
    step(seq, "httpd", "stop", stop_daemons<"httpd">);
    write_loginprompt();
    return 0;
}

int start_init_start() {
    const char* seq = "init_start";
    kx_debug(2, "%s: set_tcp_params", seq);
    set_tcp_params();
    copy_lazy_wds();

    step(seq, "syslog", "start");
    step(seq, "ipv6", "start");
    step(seq, "resetbutton", "start", start_resetbutton);

    step(seq, "setup_vlans", "start");
    step(seq, "bridging", "start");
    step(seq, "lan", "start");
    step(seq, "setup_vlans", "start");
    step(seq, "bonding", "start");
    step(seq, "mkfiles", "start", start_mkfiles);
    step(seq, "stabridge", "start", start_stabridge);
    step(seq, "vlantagging", "start");
    step(seq, "bridgesif", "start");

    eval_va("startservices");
    nvram_seti("sysup", 1);

    step(seq, "wan_boot", "start");
    step(seq, "ttraff", "start");

    if (nvram_matchi("radiooff_button", 1) && nvram_matchi("radiooff_boot_off", 1)) {
        step(seq, "radio_off", "start");
        led_control(16, 1);
        led_control(17, 1);
        led_control(18, 1);
    } else {
        step(seq, "radio_on", "start");
    }

    step(seq, "radio_timer", "start", start_radio_timer);
    step(seq, "chilli", "start");
    step(seq, "wifidog", "start");

    kx_system("/etc/postinit&");

    step(seq, "httpd", "start");
    led_control(1, 1);

    // A fresh button daemon.
    step(seq, "resetbutton", "stop", stop_daemons<"resetbutton">);
    step(seq, "resetbutton", "start", start_resetbutton);

    eval_va("startservice_f", "modules_wait");
    return 0;
}

int start_init_stop() {
    const char* seq = "init_stop";
    killall("udhcpc", SIGKILL);
    eval_va("stopservices");

    step(seq, "radio_timer", "stop", stop_daemons<"radio_timer">);
    step(seq, "ttraff", "stop", stop_daemons<"ttraff">);
    step(seq, "wan", "stop");
    step(seq, "stabridge", "stop", stop_daemons<"stabridge">);
    step(seq, "bridging", "stop");
    step(seq, "bonding", "stop");
    step(seq, "bridgesif", "stop");
    step(seq, "vlantagging", "stop");
    step(seq, "lan", "stop");
    step(seq, "resetbutton", "stop", stop_daemons<"resetbutton">);
    step(seq, "ipv6", "stop");

    step(seq, "run_rc_shutdown", "start", start_run_rc_shutdown);
    return 0;
}

int start_init_restart() {
    copy_lazy_wds();
    return 0;
}

int start_init_user() {
    eval_va("start_single_service");
    step("init_user", "chilli", "start");
    step("init_user", "wifidog", "start");
    return 0;
}

// The small daemons.  An earlier instance is stopped before a new one is
// launched, so a second start does not leave two of them.

// A timer that is not set is off; a radio whose mode is not set is not
// there (a board with two radios has no wlan2 settings).
int start_radio_timer() {
    auto timer_on = [](const char* key) {
        std::string v = nvram_safe_get(key);
        return !v.empty() && v != "0";
    };
    auto radio_used = [](const char* key) {
        std::string v = nvram_safe_get(key);
        return !v.empty() && v != "disabled";
    };
    bool any_timer =
        timer_on("radio0_timer_enable") || timer_on("radio1_timer_enable") || timer_on("radio2_timer_enable");
    bool any_radio =
        radio_used("wlan0_net_mode") || radio_used("wlan1_net_mode") || radio_used("wlan2_net_mode");
    if (!any_timer || !any_radio) return 0;
    stop_daemons<"radio_timer">();
    return _log_evalpid({"radio_timer"});
}

int start_process_monitor() {
    if (nvram_matchi("pmonitor_enable", 0)) return 0;
    stop_daemons<"process_monitor">();
    return _log_evalpid({"process_monitor"});
}

int start_notifier() {
    if (!nvram_match("warn_enabled", "1")) return 0;
    stop_daemons<"notifier">();
    return log_eval_va("notifier");
}

int start_watchdog() {
    if (nvram_matchi("disable_watchdog", 1)) return 0;
    stop_daemons<"watchdog">();
    return log_eval_va("watchdog");
}
