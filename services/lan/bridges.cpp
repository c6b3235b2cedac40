// bridging, bridgesif, bonding, vlantagging and hotplug_net: the bridges
// beyond the LAN bridge and their ports, bonded interfaces, 802.1Q tagged
// sub-interfaces, and the kernel's hot-plug event of a network interface.
//
// The lists come from the store (entries split at blanks, fields at ">"):
//   bridges    name>mode>priority>mtu>forward_delay>max_age
//   bridgesif  bridge>interface>port_priority>hairpin>port_stp>path_cost
//   vlan_tags  parent>vlan_id>egress_priority
//   bondings   bond>slave
// Every name is checked as an interface name and every number against its
// range before it reaches a call or a command; an entry that fails is
// skipped with a log line naming the key and the entry.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "lan/lan.h"
#include "services.h"

namespace {

// An entry of a store list that is longer than this is refused: the lists'
// entries are short, and a longer one is no entry the web interface wrote.
constexpr size_t kMaxEntry = 255;

using Fields = std::vector<std::string>;

// The entries of a list key, each split at ">" with empty fields kept
// ("br1>RSTP>>" has four fields, the last two empty).
std::vector<Fields> list_entries(const char* tag, const char* key) {
    std::vector<Fields> out;
    for (const auto& entry : split_words(nvram_safe_get(key))) {
        if (entry.size() > kMaxEntry) {
            kx_loginfo(tag, "%s: entry \"%s\" is longer than %zu characters, skipped", key,
                log_safe(entry).c_str(), kMaxEntry);
            continue;
        }
        out.push_back(split_fields(entry));
    }
    return out;
}

const std::string& field(const Fields& f, size_t i) {
    static const std::string none;
    return i < f.size() ? f[i] : none;
}

std::string joined(const Fields& f) {
    std::string s;
    for (size_t i = 0; i < f.size(); i++) s += (i ? ">" : "") + f[i];
    return s;
}

// Refuses a name that is no interface name, with a log line.
bool name_ok(const char* tag, const char* key, const Fields& f, const std::string& name) {
    if (valid_ifname(name)) return true;
    kx_loginfo(tag, "%s: \"%s\" in entry \"%s\" is not an interface name, skipped", key,
        log_safe(name).c_str(), log_safe(joined(f)).c_str());
    return false;
}

// The port settings of a bridgesif entry (fields 2 to 5), applied to port
// on bridge; the setters check the values and log the ones they refuse.
int port_settings(const std::string& bridge, const std::string& port, const Fields& f) {
    int rc = 0;
    if (!field(f, 2).empty() && br_set_port_prio(bridge, port, field(f, 2)) != 0) rc = -1;
    if (!field(f, 3).empty() && br_set_port_hairpin(bridge, port, field(f, 3)) != 0) rc = -1;
    if (!field(f, 4).empty() && br_set_port_stp(bridge, port, field(f, 4)) != 0) rc = -1;
    if (!field(f, 5).empty() && br_set_path_cost(bridge, port, field(f, 5)) != 0) rc = -1;
    return rc;
}

// A bridge of the "bridges" list: made when it is missing, reused when it
// is there from an earlier start.
bool make_bridge(const std::string& name) {
    if (ifexists(name)) {
        if (isbridge(name)) return true;
        kx_loginfo("bridging", "%s exists and is no bridge, skipped", name.c_str());
        return false;
    }
    if (br_add_bridge(name) != 0) {
        kx_loginfo("bridging", "cannot add bridge %s: %s", name.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

// The spanning-tree modes of the "bridges" list.
bool known_stp_mode(const std::string& mode) {
    return mode == "Off" || mode == "STP" || mode == "RSTP" || mode == "MSTP";
}

// The bonding driver's modes.
bool known_bonding_type(const std::string& type) {
    for (const char* t :
        {"balance-rr", "active-backup", "balance-xor", "broadcast", "802.3ad", "balance-tlb", "balance-alb"})
        if (type == t) return true;
    return false;
}

// At most this many bonds: stop_bonding looks for bond0 ... bond9.
constexpr long kMaxBonds = 10;

// One tagged sub-interface of vlan_tags, checked.
struct VlanTag {
    std::string parent;
    std::string id;    // 0 to 4094, in plain decimal
    std::string prio;  // 0 to 7
    std::string ifname;
};

// The entries of vlan_tags up to the first without parent or ID; entries
// with a bad name or number are skipped with a log line.
std::vector<VlanTag> vlan_tags() {
    std::vector<VlanTag> out;
    for (const auto& f : list_entries("vlantagging", "vlan_tags")) {
        const std::string& parent = field(f, 0);
        const std::string& id = field(f, 1);
        if (parent.empty() || id.empty()) break;
        std::string prio = field(f, 2).empty() ? "0" : field(f, 2);
        if (!name_ok("vlantagging", "vlan_tags", f, parent)) continue;
        if (!valid_decimal(id, 0, 4094) || !valid_decimal(prio, 0, 7)) {
            kx_loginfo("vlantagging",
                "vlan_tags: entry \"%s\" needs a VLAN ID from 0 to 4094 and a priority from 0 to 7, skipped",
                log_safe(joined(f)).c_str());
            continue;
        }
        VlanTag t{parent, std::to_string(std::stol(id)), std::to_string(std::stol(prio)), ""};
        t.ifname = t.parent + "." + t.id;
        if (!name_ok("vlantagging", "vlan_tags", f, t.ifname)) continue;
        out.push_back(t);
    }
    return out;
}

// The number of CPUs of a cpu list text ("0-3", "0,2-5", "0").
long count_cpus(const std::string& text) {
    long total = 0;
    for (const auto& part : split_words(text, ", \n")) {
        size_t dash = part.find('-');
        std::string lo = part.substr(0, dash);
        std::string hi = dash == std::string::npos ? lo : part.substr(dash + 1);
        if (!valid_decimal(lo, 0, 1 << 20) || !valid_decimal(hi, 0, 1 << 20)) return 1;
        long a = std::stol(lo), b = std::stol(hi);
        if (b < a) return 1;
        total += b - a + 1;
    }
    return total > 0 ? total : 1;
}

// A wireless station sub-interface ("wlan0.sta1"): its parent, else "".
std::string station_parent(const std::string& ifname) {
    if (!startswith(ifname, "wlan")) return "";
    size_t dot = ifname.find('.');
    if (dot == std::string::npos || ifname.compare(dot + 1, 3, "sta") != 0) return "";
    return ifname.substr(0, dot);
}

// A sysfs attribute below an interface: relative, no "..", plain names.
bool attribute_ok(const std::string& attribute) {
    if (attribute.empty() || attribute[0] == '/') return false;
    if (attribute.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-./") !=
        std::string::npos)
        return false;
    for (const auto& part : split_words(attribute, "/"))
        if (part == "." || part == "..") return false;
    return true;
}

}  // namespace

// ---------------------------------------------------------------- helpers

int lan_if_up(
    const char* tag, const std::string& ifname, const std::string& addr, const std::string& netmask) {
    if (!valid_ifname(ifname)) {
        kx_loginfo(tag, "refusing to bring up \"%s\": not an interface name", log_safe(ifname).c_str());
        return -1;
    }
    if ((!addr.empty() && !valid_ipv4(addr)) || (!netmask.empty() && !valid_netmask(netmask))) {
        kx_loginfo(tag, "%s: refusing address \"%s\" netmask \"%s\"", ifname.c_str(), log_safe(addr).c_str(),
            log_safe(netmask).c_str());
        return -1;
    }
    if (ifconfig(ifname, IFUP, addr, netmask) != 0) {
        kx_loginfo(tag, "cannot bring up %s: %s", ifname.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

int lan_if_down(const char* tag, const std::string& ifname) {
    if (!valid_ifname(ifname)) {
        kx_loginfo(tag, "refusing to take down \"%s\": not an interface name", log_safe(ifname).c_str());
        return -1;
    }
    if (sys_if_up(ifname, false) != 0) {
        kx_loginfo(tag, "cannot take down %s: %s", ifname.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

std::string bridge_master(const std::string& ifname) {
    std::string target;
    if (!valid_ifname(ifname) || !sys_readlink("/sys/class/net/" + ifname + "/master", &target)) return "";
    size_t slash = target.find_last_of('/');
    return slash == std::string::npos ? target : target.substr(slash + 1);
}

int lan_add_port(const char* tag, const std::string& bridge, const std::string& ifname) {
    if (!valid_ifname(bridge) || !valid_ifname(ifname)) {
        kx_loginfo(tag, "refusing to add \"%s\" to bridge \"%s\": not an interface name",
            log_safe(ifname).c_str(), log_safe(bridge).c_str());
        return -1;
    }
    if (bridge_master(ifname) == bridge) return 0;
    if (br_add_interface(bridge, ifname) != 0) {
        kx_loginfo(
            tag, "cannot add %s to bridge %s: %s", ifname.c_str(), bridge.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

int lan_set_mac(const char* tag, const std::string& ifname, const std::string& mac) {
    unsigned char bytes[6];
    if (!valid_ifname(ifname) || !ether_atoe(mac, bytes)) {
        kx_loginfo(
            tag, "refusing MAC address \"%s\" for \"%s\"", log_safe(mac).c_str(), log_safe(ifname).c_str());
        return -1;
    }
    if (set_hwaddr(ifname, mac) != 0) {
        kx_loginfo(
            tag, "cannot set MAC address %s on %s: %s", mac.c_str(), ifname.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

int lan_run(const char* tag, const std::vector<std::string>& argv) {
    int rc = eval_argv(argv);
    if (rc == 0) return 0;
    std::string line;
    for (const auto& w : argv) line += (line.empty() ? "" : " ") + w;
    if (rc < 0) kx_loginfo(tag, "cannot run %s: %s", log_safe(line, 128).c_str(), std::strerror(errno));
    else kx_loginfo(tag, "%s: exit status %d", log_safe(line, 128).c_str(), rc);
    return rc;
}

// ---------------------------------------------------------------- bridges

void set_bridge_stp_mode(const std::string& bridge, const std::string& mode) {
    if (!valid_ifname(bridge)) {
        kx_loginfo("bridging", "refusing spanning-tree mode for \"%s\": not an interface name",
            log_safe(bridge).c_str());
        return;
    }
    std::string m = mode;
    if (!known_stp_mode(m)) {
        kx_loginfo("bridging", "bridge %s: spanning-tree mode \"%s\" is unknown, taken as Off",
            bridge.c_str(), log_safe(mode).c_str());
        m = "Off";
    }
    bool on = m != "Off";
    br_set_stp_state(bridge, on);
    if (!on) {
        // The daemon may never have known the bridge: its answer is no
        // failure of this bridge.
        eval_va("mstpctl", "delbridge", bridge);
        return;
    }
    lan_run("bridging", {"mstpctl", "addbridge", bridge});
    const char* version = m == "STP" ? "stp" : m == "MSTP" ? "mstp" : "rstp";
    lan_run("bridging", {"mstpctl", "setforcevers", bridge, version});
}

int start_bridging() {
    int rc = 0;
    for (const auto& f : list_entries("bridging", "bridges")) {
        const std::string& name = field(f, 0);
        const std::string& mode = field(f, 1);
        if (name.empty() || mode.empty()) break;
        if (!name_ok("bridging", "bridges", f, name)) {
            rc = -1;
            continue;
        }
        const std::string& mtu = field(f, 3);
        if (f.size() > 2 && !mtu.empty()) {
            if (valid_decimal(mtu, 576, 9000)) nvram_nset(mtu, "%s_mtu", name.c_str());
            else
                kx_loginfo("bridging", "bridge %s: MTU \"%s\" is no number from 576 to 9000, not stored",
                    name.c_str(), log_safe(mtu).c_str());
        }
        if (!make_bridge(name)) {
            rc = -1;
            continue;
        }
        set_bridge_stp_mode(name, mode);
        if (br_set_bridge_max_age(name, field(f, 5).empty() ? "20" : field(f, 5)) != 0) rc = -1;
        if (br_set_bridge_forward_delay(name, field(f, 4).empty() ? "15" : field(f, 4)) != 0) rc = -1;
        if (!field(f, 2).empty() && br_set_bridge_prio(name, field(f, 2)) != 0) rc = -1;
        std::string mac = name != "br0" ? nvram_nget("%s_hwaddr", name.c_str()) : "";
        if (mac.empty()) mac = nvram_safe_get("lan_hwaddr");
        if (!mac.empty() && lan_set_mac("bridging", name, mac) != 0) rc = -1;
        if (lan_if_up("bridging", name) != 0) rc = -1;
    }
    service_call("set_routes", "start");
    return rc;
}

int stop_bridging() {
    int rc = 0;
    for (const auto& f : list_entries("bridging", "bridges")) {
        const std::string& name = field(f, 0);
        if (name.empty()) break;
        if (!name_ok("bridging", "bridges", f, name)) {
            rc = -1;
            continue;
        }
        if (!ifexists(name)) continue;
        lan_if_down("bridging", name);
        if (br_del_bridge(name) != 0) {
            kx_loginfo("bridging", "cannot delete bridge %s: %s", name.c_str(), std::strerror(errno));
            rc = -1;
        }
    }
    return rc;
}

int start_bridgesif() {
    set_bridge_stp_mode("br0", getBridgeSTPType("br0"));
    int rc = 0;
    for (const auto& f : list_entries("bridgesif", "bridgesif")) {
        const std::string& bridge = field(f, 0);
        const std::string& port = field(f, 1);
        // The tunnel feature manages its own "EOP" bridges.
        if (startswith(bridge, "EOP")) continue;
        if (!name_ok("bridgesif", "bridgesif", f, bridge) || !name_ok("bridgesif", "bridgesif", f, port)) {
            rc = -1;
            continue;
        }
        if (lan_add_port("bridgesif", bridge, port) != 0) {
            rc = -1;
            continue;
        }
        if (port_settings(bridge, port, f) != 0) rc = -1;
    }
    return rc;
}

int stop_bridgesif() {
    int rc = 0;
    for (const auto& f : list_entries("bridgesif", "bridgesif")) {
        const std::string& bridge = field(f, 0);
        const std::string& port = field(f, 1);
        if (bridge.empty() || port.empty()) break;
        if (startswith(bridge, "EOP")) continue;
        if (!name_ok("bridgesif", "bridgesif", f, bridge) || !name_ok("bridgesif", "bridgesif", f, port)) {
            rc = -1;
            continue;
        }
        // A port that has left the bridge (a second stop) has nothing to undo.
        if (!ifexists(port) || bridge_master(port) != bridge) continue;
        if (br_del_interface(bridge, port) != 0) {
            kx_loginfo("bridgesif", "cannot remove %s from bridge %s: %s", port.c_str(), bridge.c_str(),
                std::strerror(errno));
            rc = -1;
        }
    }
    return rc;
}

void apply_port_settings(const std::string& parent, const std::string& ifname) {
    if (!valid_ifname(ifname)) return;
    for (const auto& f : list_entries("bridgesif", "bridgesif")) {
        if (field(f, 1) != parent || startswith(field(f, 0), "EOP") || !valid_ifname(field(f, 0))) continue;
        port_settings(field(f, 0), ifname, f);
    }
}

std::string bridge_of_interface(const std::string& ifname) {
    if (ifname.empty()) return "";
    for (const auto& f : list_entries("bridgesif", "bridgesif"))
        if (field(f, 1) == ifname && valid_ifname(field(f, 0))) return field(f, 0);
    return "";
}

// ---------------------------------------------------------------- bonding

int start_bonding() {
    stop_bonding();
    std::string type = nvram_default_get("bonding_type", "balance-rr");
    std::string number = nvram_default_get("bonding_number", "1");
    if (!known_bonding_type(type) || !valid_decimal(number, 1, kMaxBonds)) {
        kx_loginfo("bonding",
            "bonding_type \"%s\" (balance-rr, active-backup, balance-xor, broadcast, 802.3ad, balance-tlb, "
            "balance-alb) or bonding_number \"%s\" (1 to %ld) refused: no bonds made",
            log_safe(type).c_str(), log_safe(number).c_str(), kMaxBonds);
        return -1;
    }
    long bonds = std::stol(number);
    int rc = 0;
    bool loaded = false;
    for (const auto& f : list_entries("bonding", "bondings")) {
        if (f.size() < 2) break;
        const std::string& bond = field(f, 0);
        const std::string& slave = field(f, 1);
        if (!name_ok("bonding", "bondings", f, bond) || !name_ok("bonding", "bondings", f, slave)) {
            rc = -1;
            continue;
        }
        if (startswith(slave, "wlan") && nvram_nmatch("wdsap", "%s_mode", slave.c_str())) {
            lan_if_down("bonding", slave);
            eval_va("iwpriv", slave, "wdssep", "0");
            lan_if_up("bonding", slave);
        }
        if (!loaded) {
            // The driver's settings are module parameters, each one word.
            if (module_loaded("bonding"))
                kx_loginfo("bonding", "the bonding driver is still loaded: it keeps its mode and bond count");
            else if (lan_run("bonding", {"modprobe", "bonding", "miimon=100", "downdelay=200", "updelay=200",
                                            "mode=" + type, "max_bonds=" + std::to_string(bonds)}) != 0)
                rc = -1;
            loaded = true;
        }
        if (lan_if_up("bonding", bond, "0.0.0.0") != 0) rc = -1;
        if (lan_run("bonding", {"ifenslave", bond, slave}) != 0) rc = -1;
    }
    for (long i = 0; i < bonds; i++) {
        std::string bond = "bond" + std::to_string(i);
        std::string bridge = bridge_of_interface(bond);
        if (!bridge.empty() && lan_add_port("bonding", bridge, bond) != 0) rc = -1;
    }
    return rc;
}

int stop_bonding() {
    for (long i = 0; i < kMaxBonds; i++) {
        std::string bond = "bond" + std::to_string(i);
        if (!ifexists(bond)) continue;
        std::string bridge = bridge_of_interface(bond);
        if (!bridge.empty() && bridge_master(bond) == bridge && br_del_interface(bridge, bond) != 0)
            kx_loginfo("bonding", "cannot remove %s from bridge %s: %s", bond.c_str(), bridge.c_str(),
                std::strerror(errno));
        lan_if_down("bonding", bond);
    }
    rmmod("bonding");
    return 0;
}

// ---------------------------------------------------------------- tagging

int start_vlantagging() {
    int rc = 0;
    for (const auto& t : vlan_tags()) {
        eval_va("vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD");
        if (lan_run("vlantagging", {"vconfig", "add", t.parent, t.id}) != 0) rc = -1;
        for (int n = 0; n < 8; n++)
            lan_run("vlantagging", {"vconfig", "set_egress_map", t.ifname, std::to_string(n), t.prio});
        if (nvram_default_match(t.ifname + "_bridged", "1", "1")) {
            if (lan_if_up("vlantagging", t.ifname, "0.0.0.0") != 0) rc = -1;
        } else {
            nvram_set("sfe", "0");
            if (lan_if_up("vlantagging", t.ifname, nvram_nget("%s_ipaddr", t.ifname.c_str()),
                    nvram_nget("%s_netmask", t.ifname.c_str())) != 0)
                rc = -1;
        }
    }
    service_call("set_routes", "start");
    return rc;
}

int stop_vlantagging() {
    int rc = 0;
    eval_va("vconfig", "set_name_type", "DEV_PLUS_VID_NO_PAD");
    for (const auto& t : vlan_tags())
        if (ifexists(t.ifname) && lan_run("vlantagging", {"vconfig", "rem", t.ifname}) != 0) rc = -1;
    return rc;
}

// ---------------------------------------------------------------- hotplug

std::string cpu_mask_text(int cpus) {
    if (cpus <= 0) return "0";
    // 32 CPUs to a word; a shift by 32 or more is never made.
    int words = (cpus + 31) / 32;
    int top = cpus % 32;
    unsigned high = top == 0 ? 0xffffffffu : (1u << top) - 1;
    std::string text = kx_sprintf("%x", high);
    for (int i = 1; i < words; i++) text += ",ffffffff";
    return text;
}

int online_cpus() {
    std::string text;
    if (!sys_read_file("/sys/devices/system/cpu/online", &text)) return 1;
    long n = count_cpus(text);
    // More than the kernel can have is no count.
    return n > 0 && n <= 8192 ? static_cast<int>(n) : 1;
}

int write_net_sysfs_text(const std::string& attribute, const std::string& text, const std::string& ifname) {
    if (!valid_ifname(ifname) || !attribute_ok(attribute)) {
        kx_loginfo("hotplug", "refusing attribute \"%s\" of \"%s\"", log_safe(attribute).c_str(),
            log_safe(ifname).c_str());
        return -1;
    }
    std::string path = "/sys/class/net/" + ifname + "/" + attribute;
    // A queue the device does not have is no error: the attribute is not
    // made where the kernel has none.
    if (!sys_exists(path)) {
        errno = ENOENT;
        return -1;
    }
    if (sys_write_file(path, text) != 0) {
        kx_loginfo("hotplug", "cannot write %s: %s", path.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

int write_net_sysfs(const std::string& attribute, unsigned value, const std::string& ifname) {
    return write_net_sysfs_text(attribute, kx_sprintf("%x", value), ifname);
}

int start_hotplug_net() {
    std::string ifname = sys_getenv("INTERFACE");
    std::string action = sys_getenv("ACTION");
    if (ifname.empty() || action.empty()) return 0;
    if (!valid_ifname(ifname)) {
        kx_loginfo("hotplug", "INTERFACE \"%s\" is not an interface name, event passed over",
            log_safe(ifname).c_str());
        return -1;
    }
    if (action == "add") {
        int cpus = online_cpus();
        if (cpus > 1) {
            // Receive and transmit steering over every CPU.
            std::string mask = cpu_mask_text(cpus);
            for (int q = 0; q < 8; q++)
                write_net_sysfs_text(kx_sprintf("queues/rx-%d/rps_cpus", q), mask, ifname);
            for (int q = 0; q < 8; q++)
                write_net_sysfs_text(kx_sprintf("queues/tx-%d/xps_cpus", q), mask, ifname);
        }
    }
    std::string parent = station_parent(ifname);
    if (parent.empty()) return 0;
    bool bridged = nvram_default_match(parent + "_bridged", "1", "1");
    if (action == "add") {
        int rc = lan_if_up("hotplug", ifname);
        if (!bridged) {
            nvram_set("sfe", "0");
            return rc;
        }
        if (lan_add_port("hotplug", getBridge(parent), ifname) != 0) return -1;
        apply_port_settings(parent, ifname);
        return rc;
    }
    if (action == "remove") {
        // The kernel has taken the interface out of its bridge when it went.
        if (!ifexists(ifname)) return 0;
        lan_if_down("hotplug", ifname);
        std::string bridge = getBridge(parent);
        if (bridged && bridge_master(ifname) == bridge && br_del_interface(bridge, ifname) != 0) {
            kx_loginfo("hotplug", "cannot remove %s from bridge %s: %s", ifname.c_str(), bridge.c_str(),
                std::strerror(errno));
            return -1;
        }
    }
    return 0;
}
