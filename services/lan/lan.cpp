// lan: the LAN bridge br0 and its ports, the choice of the WAN port, and
// the MAC helpers of the LAN and WAN sides.
//
// Every name and address that comes from the store is checked before it
// reaches a call, a path or a program's words: a bad one is passed over
// with a log line naming its key, and the rest of the LAN still comes up.
// What leaves the router without a LAN (br0 cannot be made, cannot come up
// or cannot get its address) is logged with the interface and the cause.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "dhcp_dns/dhcp_dns.h"
#include "lan/lan.h"
#include "services.h"

namespace {

const char kTag[] = "lan";
const char kBridge[] = "br0";

// What one start settles and carries from step to step.
struct LanRun {
    int board = 0;
    std::string lan_ifname;   // always br0
    std::string lan_ifnames;  // the board's candidate ports
    std::string wan_ifname;   // "" when there is no wired WAN
    std::vector<std::string> ead_ports;
    bool lan_ok = true;         // false once br0 could not be built or addressed
    bool address_said = false;  // a refused LAN address is logged once a run
};

// A MAC text of the store, checked; "" (with a log line naming the key)
// when it is set but no MAC address.
std::string stored_mac(const char* key) {
    std::string mac = nvram_safe_get(key);
    if (mac.empty()) return "";
    unsigned char b[6];
    if (!valid_mac(mac) || !ether_atoe(mac, b)) {
        kx_loginfo(kTag, "%s is not a MAC address: %s", key, log_safe(mac).c_str());
        return "";
    }
    return ether_etoa(b);
}

// The board's own MAC address: et0macaddr, else et0macaddr_safe (the
// factory address sysinit found), else the address of ixp0.
std::string system_mac() {
    for (const char* key : {"et0macaddr", "et0macaddr_safe"}) {
        std::string mac = stored_mac(key);
        if (!mac.empty()) return mac;
    }
    return get_hwaddr("ixp0");
}

bool is_wireless_port(const std::string& port) { return startswith(port, "wlan"); }

// "ifconfig IF up|down": only the up flag changes, the others stay.
int link_updown(const std::string& ifname, bool up) { return sys_if_up(ifname, up); }

// "ifconfig IF promisc".
int set_promisc(const std::string& ifname) {
    int flags = 0;
    if (sys_if_get_flags(ifname, &flags) != 0) return -1;
    return sys_if_set_flags(ifname, flags | IFF_PROMISC);
}

// The MTU and queue length of a port as its settings give them.
void set_mtu_txq(const std::string& port) {
    int mtu = std::atoi(getMTU(port).c_str());
    if (sys_if_set_mtu(port, mtu) != 0)
        kx_loginfo(kTag, "%s: cannot set MTU %d: %s", port.c_str(), mtu, std::strerror(errno));
    int txq = std::atoi(getTXQ(port).c_str());
    if (sys_if_set_txqlen(port, txq) != 0)
        kx_loginfo(kTag, "%s: cannot set queue length %d: %s", port.c_str(), txq, std::strerror(errno));
}

// Sets the MAC address a key holds on an interface; a value that is no MAC
// address is refused with a log line.
void set_mac_from(const std::string& ifname, const std::string& key) {
    std::string mac = nvram_safe_get(key);
    if (mac.empty()) return;
    if (!valid_mac(mac)) {
        kx_loginfo(kTag, "%s is not a MAC address, %s keeps its own: %s", key.c_str(), ifname.c_str(),
            log_safe(mac).c_str());
        return;
    }
    if (set_hwaddr(ifname, mac) != 0)
        kx_loginfo(
            kTag, "%s: cannot set MAC address %s: %s", ifname.c_str(), mac.c_str(), std::strerror(errno));
}

// Brings br0 up with the LAN address.  Without it the LAN has no router.
void lan_address(LanRun& run) {
    std::string addr = nvram_safe_get("lan_ipaddr");
    std::string mask = nvram_safe_get("lan_netmask");
    if (!valid_ipv4(addr) || !valid_netmask(mask)) {
        if (!run.address_said)
            kx_loginfo(kTag, "%s: lan_ipaddr %s / lan_netmask %s is not an address, the LAN has none",
                run.lan_ifname.c_str(), log_safe(addr).c_str(), log_safe(mask).c_str());
        run.address_said = true;
        ifconfig(run.lan_ifname, IFUP);
        run.lan_ok = false;
        return;
    }
    if (ifconfig(run.lan_ifname, IFUP, addr, mask) != 0) {
        if (!run.address_said)
            kx_loginfo(kTag, "%s: cannot set the LAN address %s/%s: %s", run.lan_ifname.c_str(), addr.c_str(),
                mask.c_str(), std::strerror(errno));
        run.address_said = true;
        run.lan_ok = false;
    }
}

// The names the board and the settings give: the WAN port only without a
// station or client bridge and with a WAN at all.
void settle_names(LanRun& run) {
    run.lan_ifname = kBridge;
    run.lan_ifnames = lan_board_ports(run.board);
    run.wan_ifname.clear();
    nvram_set("wan_ifnames", "");
    if (getSTA().empty() && getWET().empty() && nvram_invmatch("wan_proto", "disabled")) {
        std::string wan = nvram_safe_get("wan_ifname2");
        if (!wan.empty() && !valid_ifname(wan)) {
            kx_loginfo(kTag, "wan_ifname2 is not an interface name, %s is the WAN port: %s",
                lan_board_wan(run.board).c_str(), log_safe(wan).c_str());
            wan.clear();
        }
        run.wan_ifname = wan.empty() ? lan_board_wan(run.board) : wan;
        nvram_set("wan_ifnames", run.wan_ifname);
    }
}

// One candidate port into the LAN (the WAN port only into the list of
// the emergency-access daemon).
void bring_in_port(LanRun& run, const std::string& port) {
    if (!ifexists(port)) return;
    if (!startswith(port, "wlan") && !startswith(port, "ra")) run.ead_ports.push_back(port);
    fprintf(stderr, "check %s\n", port.c_str());
    if (port == run.wan_ifname) return;
    fprintf(stderr, "name=[%s] lan_ifname=[%s]\n", port.c_str(), run.lan_ifname.c_str());
    if (ifconfig(port, IFUP, "0.0.0.0") != 0) {
        kx_loginfo(kTag, "%s: cannot bring the port up, left out of the LAN: %s", port.c_str(),
            std::strerror(errno));
        return;
    }
    bool wireless = is_wireless_port(port);
    if (!wireless) link_updown(port, false);
    set_mtu_txq(port);
    set_mac_from(port, port + "_hwaddr");
    if (!wireless) link_updown(port, true);
    attach_lan_port(port);
}

}  // namespace

// ---------------------------------------------------------------- board lists

std::string lan_board_ports(int board) {
    if (board == 10511) return "ixp0 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm";
    return "ixp0 ixp1 eth0 eth1 wlan0 wlan1 wlan2 wlan3 ofdm";
}

std::string lan_board_wan(int board) { return board == 10511 ? "ixp0" : "ixp1"; }

// ---------------------------------------------------------------- MAC helpers

std::string get_lan_mac() {
    std::string mac = system_mac();
    if (nvram_matchi("port_swap", 1)) {
        std::string et1 = stored_mac("et1macaddr");
        if (!et1.empty()) return et1;
        MAC_ADD(mac);
    }
    return mac;
}

std::string get_wan_mac() { return get_wan_mac_for(getRouterBrand()); }

std::string get_wan_mac_for(int board) {
    std::string mac = system_mac();
    if (mac.empty() || board == 48409 || nvram_match("wan_proto", "disabled")) return mac;
    MAC_ADD(mac);
    if (nvram_matchi("port_swap", 1)) {
        std::string et1 = stored_mac("et1macaddr");
        if (!et1.empty()) mac = et1;
        MAC_ADD(mac);
    }
    return mac;
}

void set_lan_hwaddr(const std::string& ifname) { set_lan_hwaddr_for(ifname, getRouterBrand()); }

void set_lan_hwaddr_for(const std::string& ifname, int board) {
    if (!valid_ifname(ifname)) {
        kx_loginfo(kTag, "set_lan_hwaddr: not an interface name: %s", log_safe(ifname).c_str());
        return;
    }
    std::string current = get_hwaddr(ifname);
    if (!current.empty()) {
        if (nvram_safe_get("lan_hwaddr").empty()) nvram_set("lan_hwaddr", current);
        // Boards of this code left the factory with a base address written
        // without colons; the radio's address, one below, is the real one.
        if (board == 15895 && nvram_safe_get("et0macaddr").size() == 12) {
            std::string base = nvram_safe_get("wl0_hwaddr");
            if (MAC_SUB(base)) {
                nvram_set("et0macaddr", base);
                nvram_unset("lan_hwaddr");
                nvram_unset("wan_hwaddr");
                nvram_commit();
                eval_va("event", "5", "1", "15");
            } else {
                kx_loginfo(kTag, "wl0_hwaddr is not a MAC address, et0macaddr left as it is: %s",
                    log_safe(base).c_str());
            }
        }
    }
    if (nvram_safe_get("lan_hwaddr").empty()) nvram_set("lan_hwaddr", nvram_safe_get("et0macaddr"));
    set_mac_from(ifname, "lan_hwaddr");
}

// ---------------------------------------------------------------- ports

void attach_lan_port(const std::string& port) {
    if (!valid_ifname(port)) {
        kx_loginfo(kTag, "not an interface name, left out of the LAN: %s", log_safe(port).c_str());
        return;
    }
    if (nvram_default_matchi(port + "_bridged", 1, 1)) {
        std::string bridge = getBridge(port);
        if (br_add_interface(bridge, port) != 0 && errno != EBUSY)
            kx_loginfo(kTag, "%s: cannot add %s: %s", bridge.c_str(), port.c_str(), std::strerror(errno));
        return;
    }
    nvram_set("sfe", "0");
    std::string addr = nvram_safe_get(port + "_ipaddr");
    std::string mask = nvram_safe_get(port + "_netmask");
    if (!valid_ipv4(addr) || !valid_netmask(mask)) {
        kx_loginfo(kTag, "%s_ipaddr %s / %s_netmask %s is not an address, %s stays unaddressed", port.c_str(),
            log_safe(addr).c_str(), port.c_str(), log_safe(mask).c_str(), port.c_str());
        return;
    }
    if (ifconfig(port, IFUP, addr, mask) != 0) {
        kx_loginfo(kTag, "%s: cannot set address %s/%s: %s", port.c_str(), addr.c_str(), mask.c_str(),
            std::strerror(errno));
        return;
    }
    log_eval_va("gratarp", port);
}

// ---------------------------------------------------------------- start and stop

int start_lan() { return start_lan_for(getRouterBrand()); }

int start_lan_for(int board) {
    LanRun run;
    run.board = board;

    // Bridged frames bypass the firewall; a small, slowly swept ARP cache.
    writeprocsysnet("bridge/bridge-nf-call-arptables", "0");
    writeprocsysnet("bridge/bridge-nf-call-ip6tables", "0");
    writeprocsysnet("bridge/bridge-nf-call-iptables", "0");
    writeprocsysnet("ipv4/neigh/default/gc_thresh1", "1");
    std::string gc = nvram_default_get("net.ipv4.neigh.default.gc_interval", "120");
    if (!valid_decimal(gc, 0, 2147483)) {
        kx_loginfo(
            kTag, "net.ipv4.neigh.default.gc_interval is not a number, 120 used: %s", log_safe(gc).c_str());
        gc = "120";
    }
    writeprocsysnet("ipv4/neigh/default/gc_interval", gc);

    // The interface calls must reach the kernel at all; loopback missing
    // is an answer from it, anything else is not.
    int lo_flags = 0;
    if (sys_if_get_flags("lo", &lo_flags) != 0 && errno != ENODEV) {
        kx_loginfo(kTag, "cannot reach the kernel's interfaces: %s; no LAN", std::strerror(errno));
        return -1;
    }

    // The names, and the store only when they changed.
    settle_names(run);
    if (nvram_safe_get("et0macaddr").empty()) {
        std::string mac = get_hwaddr("ixp0");
        if (!mac.empty()) nvram_set("et0macaddr", mac);
    }
    if (nvram_invmatch("lan_ifname", run.lan_ifname) || nvram_invmatch("wan_ifname", run.wan_ifname) ||
        nvram_invmatch("lan_ifnames", run.lan_ifnames)) {
        nvram_set("lan_ifname", run.lan_ifname);
        nvram_set("wan_ifname", run.wan_ifname);
        nvram_set("lan_ifnames", run.lan_ifnames);
        nvram_async_commit();
    }

    // The radio is paused while its ports move.
    std::string wdev = get_wdev();
    service_call("deconfigurewifi", "start");
    if (!wdev.empty()) link_updown(wdev, false);
    if (!getSTA().empty()) nvram_set("wan_hwaddr", get_wan_mac_for(board));
    if (!wdev.empty()) link_updown(wdev, true);

    // The bridge and its spanning tree.
    if (br_add_bridge(run.lan_ifname) != 0) {
        int err = errno;
        if (!(err == EEXIST && sys_exists("/sys/class/net/" + run.lan_ifname + "/bridge"))) {
            kx_loginfo(
                kTag, "%s: cannot make the LAN bridge: %s", run.lan_ifname.c_str(), std::strerror(err));
            run.lan_ok = false;
        }
    }
    set_promisc(run.lan_ifname);
    br_set_stp_state(run.lan_ifname, getBridgeSTP(run.lan_ifname));
    br_set_bridge_max_age(run.lan_ifname, getBridgeMaxAge(run.lan_ifname));
    br_set_bridge_forward_delay(run.lan_ifname, getBridgeForwardDelay(run.lan_ifname));

    // The ports, and the emergency-access daemon on the wired ones.
    sys_killall("ead", SIGKILL);
    std::string port;
    const char* next;
    foreach_word(run.lan_ifnames, port, next) bring_in_port(run, port);
    if (!run.ead_ports.empty()) {
        std::vector<std::string> argv = {"ead"};
        for (const auto& p : run.ead_ports) {
            argv.push_back("-d");
            argv.push_back(p);
        }
        argv.push_back("-B");
        eval_argv(argv);
    }

    // The bridge up, the radio's cloned address, the LAN address.
    if (ifconfig(run.lan_ifname, IFUP) != 0 && run.lan_ok) {
        kx_loginfo(
            kTag, "%s: cannot bring the LAN bridge up: %s", run.lan_ifname.c_str(), std::strerror(errno));
        run.lan_ok = false;
    }
    set_promisc(run.lan_ifname);
    sys_if_up("eth0:0", false);
    if (nvram_matchi("mac_clone_enable", 1) && !nvram_safe_get("def_whwaddr").empty() &&
        nvram_invmatch("def_whwaddr", "00:00:00:00:00:00")) {
        if (valid_mac(nvram_safe_get("def_whwaddr"))) link_updown("wifi0", false);
        set_mac_from("wifi0", "def_whwaddr");
    }
    lan_address(run);

    // The radios, then the bridge's own MAC and the address again.
    service_call("configurewifi", "start");
    nvram_set("sta_ifname", getSTA());
    set_lan_hwaddr_for(run.lan_ifname, board);
    lan_address(run);

    // Announce, the LAN gateway, loopback.
    eval_va("gratarp", run.lan_ifname);
    std::string gw = nvram_safe_get("lan_gateway");
    if (!gw.empty() && gw != "0.0.0.0") {
        if (valid_ipv4(gw)) eval_va("ip", "route", "add", "default", "via", gw, "dev", run.lan_ifname);
        else
            kx_loginfo(kTag, "lan_gateway is not an address, no LAN default route: %s", log_safe(gw).c_str());
    }
    ifconfig("lo", IFUP, "127.0.0.1", "255.0.0.0");
    route_add("lo", 0, "127.0.0.0", "0.0.0.0", "255.0.0.0");

    // Static routes, the tree once more, the hosts file.
    service_call("set_routes", "start");
    br_set_stp_state(run.lan_ifname, getBridgeSTP(run.lan_ifname));
    write_hosts_file();
    return run.lan_ok ? 0 : 1;
}

int stop_lan() {
    std::string lan = nvram_safe_get("lan_ifname");
    if (lan.empty()) return 0;  // no LAN was ever started
    if (!valid_ifname(lan)) {
        kx_loginfo(kTag, "lan_ifname is not an interface name, nothing stopped: %s", log_safe(lan).c_str());
        return 1;
    }
    ifconfig(lan, 0);
    if (!startswith(lan, "br")) return 0;
    std::string wan = nvram_safe_get("wan_ifname");
    std::string ports = nvram_safe_get("lan_ifnames");
    std::string port;
    const char* next;
    foreach_word(ports, port, next) {
        if (!valid_ifname(port)) {
            kx_loginfo(kTag, "lan_ifnames: not an interface name, passed over: %s", log_safe(port).c_str());
            continue;
        }
        if (port == wan || !ifexists(port)) continue;
        ifconfig(port, 0);
        br_del_interface(lan, port);
    }
    if (br_del_bridge(lan) != 0 && errno != ENODEV) {
        kx_loginfo(kTag, "%s: cannot delete the LAN bridge: %s", lan.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
