// The daemons of one radio (hostapd, wpa_supplicant), the bridging or
// addressing of its interfaces, its WDS peers and transmit power; and the
// supervision that restarts a daemon that died.
//
// A daemon is known only by its pid file.  A pid is read as a decimal
// number above 1 (never init, never a process group), and a pid whose
// command line names another program (the pid was given again) counts as
// a dead daemon: it is restarted, and that other process is never killed.
#include <cstdio>
#include <string>
#include <vector>

#include "wireless/wireless.h"
#include "services.h"

namespace {

const char kTag[] = "wireless";

bool station_like(const std::string& mode) {
    for (const char* m : {"sta", "wdssta", "wdssta_mtik", "wet", "infra", "mesh", "tdma"})
        if (mode == m) return true;
    return false;
}

bool bridged(const std::string& ifname) { return nvram_default_matchi(ifname + "_bridged", 1, 1); }

// The bridge of an interface as a word for -b; "" when it is not a valid
// name (logged).
std::string bridge_of(const std::string& ifname) {
    std::string br = getBridge(ifname);
    if (valid_ifname(br)) return br;
    kx_loginfo(kTag, "%s: bridge %s is not a valid interface name, not bridged", ifname.c_str(),
        log_safe(br).c_str());
    return "";
}

// The interface's own address: MTU, queue length, address and netmask.
void own_address(const std::string& x) {
    nvram_set("sfe", "0");
    eval_va("ifconfig", x, "mtu", getMTU(x));
    eval_va("ifconfig", x, "txqueuelen", getTXQ(x));
    std::string addr = nvram_nget("%s_ipaddr", x.c_str());
    std::string mask = nvram_nget("%s_netmask", x.c_str());
    // ifconfig reads words such as "down" as settings: only addresses may
    // stand where an address goes.
    if (!valid_ipv4(addr) || !valid_netmask(mask)) {
        kx_loginfo(kTag, "%s_ipaddr %s / %s_netmask %s: not a valid address, skipped", x.c_str(),
            log_safe(addr).c_str(), x.c_str(), log_safe(mask).c_str());
        return;
    }
    eval_va("ifconfig", x, addr, "netmask", mask, "up");
}

void bridge_in(const std::string& x) {
    std::string br = bridge_of(x);
    eval_va("ifconfig", x, "0.0.0.0", "up");
    if (!br.empty()) br_add_interface(br, x);
}

std::string debug_option(const std::string& dev) {
    std::string d = nvram_nget("%s_wpa_debug", dev.c_str());
    if (d == "1") return "-Bd";
    if (d == "2") return "-Bdd";
    if (d == "3") return "-Bddd";
    return "-B";
}

void run_hostapd_for(const std::string& dev) { run_hostapd("/tmp/" + dev + "_hostap.conf", dev); }

// wpa_supplicant on dev: -P pid file (when pidfile), -b bridge (when
// bridge is set), the debug option, the driver, the interface, -H the
// access point's control socket (when set), -c the file.
void run_supplicant(const std::string& dev, bool pidfile, const std::string& bridge, const std::string& dbg,
    const std::string& ctrl) {
    std::vector<std::string> argv = {"wpa_supplicant"};
    if (pidfile) {
        argv.push_back("-P");
        argv.push_back("/var/run/" + dev + "_wpa_supplicant.pid");
    }
    if (!bridge.empty()) {
        argv.push_back("-b");
        argv.push_back(bridge);
    }
    argv.push_back(dbg);
    argv.push_back("-Dnl80211");
    argv.push_back("-i" + dev);
    if (!ctrl.empty()) {
        argv.push_back("-H");
        argv.push_back(ctrl);
    }
    argv.push_back("-c");
    argv.push_back("/tmp/" + dev + "_wpa_supplicant.conf");
    log_eval_argv(argv);
}

void start_daemons(const std::string& dev, const std::string& mode, const std::vector<Vif>& vifs) {
    std::string dbg = debug_option(dev);
    if (!station_like(mode)) {
        run_hostapd_for(dev);
        return;
    }
    bool four_addr = mode == "wdssta" || mode == "wdssta_mtik" || mode == "wet";
    if (!nvram_safe_get(dev + "_vifs").empty()) {
        // The station follows the access point's socket of the first
        // virtual access point.
        int pos = static_cast<int>(split_words(nvram_safe_get(dev + "_vifs")).size());
        for (const auto& v : vifs) {
            std::string vm = nvram_nget("%s_mode", v.name.c_str());
            if (vm == "ap" || vm == "wdsap") {
                pos = v.position;
                break;
            }
        }
        if (mode != "mesh") run_hostapd_for(dev);
        std::string ctrl = kx_sprintf("/var/run/hostapd/%s.%d", dev.c_str(), pos);
        if (mode == "mesh" || mode == "infra")
            run_supplicant(dev, true, bridged(dev) ? bridge_of(dev) : "", dbg, "");
        else run_supplicant(dev, true, four_addr && bridged(dev) ? bridge_of(dev) : "", dbg, ctrl);
        if (mode == "mesh" || mode == "infra") run_hostapd_for(dev);
        return;
    }
    if (mode == "tdma") return;
    bool with_bridge = (four_addr || mode == "mesh") && bridged(dev);
    run_supplicant(dev, true, with_bridge ? bridge_of(dev) : "", dbg, "");
}

// The WDS peers of an access point: their interfaces, peers and up.
void start_wds_peers(const std::string& phy, const std::string& dev) {
    const char* d = dev.c_str();
    for (int k = 1; k <= 10; k++) {
        std::string ifkey = kx_sprintf("%s_wds%d_if", d, k);
        std::string ifname = nvram_safe_get(ifkey);
        std::string hwkey = kx_sprintf("%s_wds%d_hwaddr", d, k);
        std::string hw = nvram_safe_get(hwkey);
        if (ifname.empty() || nvram_nmatch("0", "%s_wds%d_enable", d, k) || hw.empty()) continue;
        if (!valid_ifname(ifname) || !valid_mac(hw)) {
            kx_loginfo(kTag, "%s %s / %s %s: not an interface name and a MAC address, skipped", ifkey.c_str(),
                log_safe(ifname).c_str(), hwkey.c_str(), log_safe(hw).c_str());
            continue;
        }
        eval_va("iw", "phy", phy, "interface", "add", ifname, "type", "wds");
        eval_va("iw", "dev", ifname, "set", "peer", hw);
        eval_va("ifconfig", ifname, "0.0.0.0", "up");
    }
}

// The daemon of an interface is driven by wpa_supplicant in these modes.
bool supplicant_driven(const std::string& mode) {
    for (const char* m : {"mesh", "sta", "wdssta", "wdssta_mtik", "infra"})
        if (mode == m) return true;
    return false;
}

// The pid of a pid file: a decimal number above 1 (line end allowed);
// 0 for a file that holds anything else (logged).
pid_t read_pid(const std::string& path, const std::string& text) {
    std::string t = text;
    chomp(&t);
    long pid = 0;
    if (!decimal_value(t, 2, 4194304, &pid)) {
        kx_loginfo(kTag, "%s: %s is no pid", path.c_str(), log_safe(t).c_str());
        return 0;
    }
    return static_cast<pid_t>(pid);
}

// The process is the daemon: the base name of its first word is name.
bool runs(pid_t pid, const char* name) {
    std::string cmdline;
    if (!sys_read_file(kx_sprintf("/proc/%d/cmdline", static_cast<int>(pid)), &cmdline)) return false;
    std::string first = cmdline.substr(0, cmdline.find('\0'));
    size_t slash = first.rfind('/');
    if (slash != std::string::npos) first = first.substr(slash + 1);
    return first == name;
}

}  // namespace

void start_single_ath9k(int radio, const std::string& dev) {
    std::string phy = kx_sprintf("phy%d", get_ath9k_phy_idx(radio));
    if (!valid_ifname(dev)) return;
    if (nvram_default_get(dev + "_net_mode", "mixed") == "disabled") return;
    std::string mode = nvram_nget("%s_mode", dev.c_str());
    std::vector<Vif> vifs = radio_vifs(dev);

    start_daemons(dev, mode, vifs);

    if (mode == "sta") {
        if (!bridged(dev)) own_address(dev);
    } else if (bridged(dev)) {
        std::string br = bridge_of(dev);
        eval_va("ifconfig", dev, "0.0.0.0", "up");
        if (!br.empty()) br_add_interface(br, dev);
        eval_va("ifconfig", dev, "0.0.0.0", "up");
    } else {
        own_address(dev);
    }

    std::string dbg = debug_option(dev);
    for (const auto& v : vifs) {
        std::string vm = nvram_nget("%s_mode", v.name.c_str());
        if (vm == "mesh") {
            if (bridged(v.name)) {
                run_supplicant(v.name, false, bridge_of(v.name), dbg, "");
            } else {
                nvram_set("sfe", "0");
                run_supplicant(v.name, false, "", dbg, "");
            }
        } else if (vm == "sta" || vm == "disabled") {
            // A station only associates; a disabled entry has no interface.
            continue;
        } else if (bridged(v.name)) {
            bridge_in(v.name);
        } else {
            own_address(v.name);
        }
    }

    if (mode == "ap" || mode == "wdsap") start_wds_peers(phy, dev);

    std::string key = dev + "_txpwrdbm";
    std::string v = nvram_safe_get(key);
    long dbm = 16;
    if (!v.empty() && !decimal_value(v, 0, 100, &dbm)) {
        kx_loginfo(
            kTag, "%s %s: not a power in dBm from 0 to 100, 16 taken", key.c_str(), log_safe(v).c_str());
        dbm = 16;
    }
    eval_va("iw", "phy", phy, "set", "txpower", "fixed", std::to_string(dbm * 100));
}

void check_wireless_daemon(const std::string& ifname, int how) {
    if (!valid_ifname(ifname)) {
        kx_loginfo(kTag, "%s: not a valid interface name, not checked", log_safe(ifname).c_str());
        return;
    }
    const char* i = ifname.c_str();
    std::string mode = nvram_nget("%s_mode", i);
    bool sup = supplicant_driven(mode);
    const char* daemon = sup ? "wpa_supplicant" : "hostapd";
    std::string pidfile = kx_sprintf("/var/run/%s_%s.pid", i, daemon);

    std::string text;
    pid_t pid = 0;
    if (!sys_read_file(pidfile, &text) || (pid = read_pid(pidfile, text)) == 0) {
        // No daemon known: a check leaves it, a restart if needed starts it.
        if (how == 0) return;
        how = 1;
    }
    if (pid > 1) {
        bool alive = runs(pid, daemon);
        if (alive && how != 1) return;
        // Only the daemon itself is killed, never a process that took its pid.
        if (alive) sys_kill(pid, SIGKILL);
    } else if (how != 1) {
        return;
    }

    kx_loginfo(daemon,
        how == 1 ? "daemon on %s with pid %d is forced to be restarted....\n"
                 : "daemon on %s with pid %d died, restarting....\n",
        i, static_cast<int>(pid));
    if (sup) {
        // The station link may carry the WAN: everything again.
        deconfigure_wifi();
        configure_wifi();
        service_call("wan_boot", "start");
        return;
    }
    run_hostapd_for(ifname);
    if (mode != "sta" && !bridged(ifname)) own_address(ifname);
    for (const auto& v : radio_vifs(ifname))
        if (!bridged(v.name)) own_address(v.name);
}

void supervise_wireless_daemons(int how) {
    int count = getdevicecount();
    for (int n = 0; n < count; n++) {
        std::string dev = kx_sprintf("wlan%d", n);
        if (nvram_default_get(dev + "_net_mode", "mixed") == "disabled") continue;
        check_wireless_daemon(dev, how);
        if (mac80211_radio(n)) continue;
        for (const auto& v : radio_vifs(dev)) check_wireless_daemon(v.name, how);
    }
}

int start_checkhostapd() {
    supervise_wireless_daemons(0);
    return 0;
}

int start_restarthostapd() {
    supervise_wireless_daemons(1);
    return 0;
}

int start_restarthostapd_ifneeded() {
    supervise_wireless_daemons(2);
    return 0;
}
