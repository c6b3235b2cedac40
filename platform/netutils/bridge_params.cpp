// Bridge and port parameters through the bridge's attributes in sysfs, and
// the store's spanning-tree settings of a bridge.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "netutils.h"
#include "nvram.h"
#include "shutils.h"
#include "sys.h"

namespace {

// The name goes into the path unchecked, so the caller must have validated it first; set_param
// does.
int write_attr(const std::string& ifname, const std::string& attr, long value) {
    std::string path = "/sys/class/net/" + ifname + "/" + attr;
    if (sys_write_file(path, std::to_string(value)) != 0) {
        kx_loginfo("bridge", "cannot write %s: %s", path.c_str(), std::strerror(errno));
        return -1;
    }
    return 0;
}

// Checks the names and the value, then writes the attribute.
int set_param(const char* what, const std::string& bridge, const std::string& port, const std::string& text,
    long lo, long hi, long scale, const std::string& attr) {
    // The limits lo and hi apply to the text as the user gave it, before scaling. One failed check
    // refuses the call, and nothing is written.
    long v = 0;
    if (!valid_ifname(bridge) || (!port.empty() && !valid_ifname(port)) || !decimal_value(text, lo, hi, &v)) {
        kx_loginfo("bridge", "%s: refusing bridge \"%s\" port \"%s\" value \"%s\"", what,
            log_safe(bridge).c_str(), log_safe(port).c_str(), log_safe(text).c_str());
        return -1;
    }
    // With a port the attribute sits below the port's own folder, and the bridge name then served
    // only for the check and the log.
    return write_attr(port.empty() ? bridge : port, attr, v * scale);
}

// The "bridges" entry named bridge, split at ">" (empty fields kept).
bool bridge_entry(const std::string& bridge, std::vector<std::string>* fields) {
    // The first entry of that name wins. On false, fields is left as the caller had it.
    for (const auto& entry : split_words(nvram_safe_get("bridges"))) {
        std::vector<std::string> f = split_fields(entry);
        if (!f.empty() && f[0] == bridge) {
            *fields = std::move(f);
            return true;
        }
    }
    return false;
}

// An empty lan_ifname stands for "br0", so a store without the setting still has a LAN bridge.
bool is_lan_bridge(const std::string& bridge) {
    std::string lan = nvram_safe_get("lan_ifname");
    return bridge == (lan.empty() ? std::string("br0") : lan);
}

// Treats the address as one 48-bit number, so a step carries across octets: 00:11:22:33:44:FF plus
// 1 gives 00:11:22:33:45:00. On false the text is unchanged.
bool mac_step(std::string& mac, int step) {
    unsigned char b[6];
    // valid_mac is the stricter test: it wants two digits per octet, where ether_atoe alone would
    // take one.
    if (!valid_mac(mac) || !ether_atoe(mac, b)) return false;
    unsigned long long v = 0;
    for (unsigned char byte : b) v = (v << 8) | byte;
    // A step of -1 becomes all ones in 64 bits, and the unsigned sum then wraps to v - 1. The mask
    // drops what lies above 48 bits, so zero minus one gives FF:FF:FF:FF:FF:FF.
    v = (v + static_cast<unsigned long long>(static_cast<long long>(step))) & 0xFFFFFFFFFFFFull;
    // Filled from the last octet back, because the lowest byte of v belongs at the end of the
    // address.
    for (int i = 5; i >= 0; i--) {
        b[i] = static_cast<unsigned char>(v & 0xff);
        v >>= 8;
    }
    mac = ether_etoa(b);
    return true;
}

}  // namespace

int br_set_stp_state(const std::string& bridge, bool on) {
    return set_param("stp state", bridge, "", on ? "1" : "0", 0, 1, 1, "bridge/stp_state");
}

// Taken in seconds from 6 to 40, but the attribute counts hundredths: "20" is written as 2000.
int br_set_bridge_max_age(const std::string& bridge, const std::string& secs) {
    return set_param("max age", bridge, "", secs, 6, 40, 100, "bridge/max_age");
}

// Same scaling as the max age, with 2 to 30 seconds: "15" is written as 1500.
int br_set_bridge_forward_delay(const std::string& bridge, const std::string& secs) {
    return set_param("forward delay", bridge, "", secs, 2, 30, 100, "bridge/forward_delay");
}

int br_set_bridge_prio(const std::string& bridge, const std::string& prio) {
    return set_param("bridge priority", bridge, "", prio, 0, 65535, 1, "bridge/priority");
}

int br_set_port_prio(const std::string& bridge, const std::string& port, const std::string& prio) {
    // An empty port would make set_param aim at the bridge's folder instead of a port's, so it
    // stops here. The other port setters do the same.
    if (port.empty()) return -1;
    return set_param("port priority", bridge, port, prio, 0, 63, 1, "brport/priority");
}

int br_set_port_hairpin(const std::string& bridge, const std::string& port, const std::string& on) {
    if (port.empty()) return -1;
    return set_param("hairpin", bridge, port, on, 0, 1, 1, "brport/hairpin_mode");
}

int br_set_port_stp(const std::string& bridge, const std::string& port, const std::string& on) {
    if (port.empty()) return -1;
    // The kernel's tree has no per-port switch: a port kept out of it never
    // becomes root port and drops the BPDUs it receives.
    long v = 0;
    // A value other than 0 or 1 is handed to set_param just so that it is refused and logged
    // there; the attribute is not written.
    if (!decimal_value(on, 0, 1, &v))
        return set_param("port stp", bridge, port, on, 0, 1, 1, "brport/root_block");
    // The sense is inverted: on = "1" clears root_block and bpdu_guard, on = "0" sets both.
    int r = set_param("port stp", bridge, port, v ? "0" : "1", 0, 1, 1, "brport/root_block");
    // The second attribute is tried even when the first failed, and one failure is enough for -1,
    // so -1 may mean that half of the change was made.
    if (set_param("port stp", bridge, port, v ? "0" : "1", 0, 1, 1, "brport/bpdu_guard") != 0) r = -1;
    return r;
}

int br_set_path_cost(const std::string& bridge, const std::string& port, const std::string& cost) {
    if (port.empty()) return -1;
    return set_param("path cost", bridge, port, cost, 1, 65535, 1, "brport/path_cost");
}

// The bridge's own entry comes before the lan_stp setting, which is asked only for the LAN bridge
// without a usable entry. Other bridges without one are "Off".
std::string getBridgeSTPType(const std::string& bridge) {
    std::vector<std::string> f;
    // An entry that holds nothing but the name has no mode field and falls through to the LAN
    // setting.
    if (bridge_entry(bridge, &f) && f.size() > 1) {
        for (const char* mode : {"Off", "STP", "RSTP", "MSTP"})
            if (f[1] == mode) return mode;
        // A mode field that is empty or an unknown word counts as "Off"; the comparison is
        // case-sensitive.
        return "Off";
    }
    if (is_lan_bridge(bridge)) return nvram_matchi("lan_stp", 1) ? "STP" : "Off";
    return "Off";
}

bool getBridgeSTP(const std::string& bridge) { return getBridgeSTPType(bridge) != "Off"; }

// Field 5 of the entry, in seconds, handed out as stored. The range is checked only when the text
// reaches br_set_bridge_max_age.
std::string getBridgeMaxAge(const std::string& bridge) {
    std::vector<std::string> f;
    if (bridge_entry(bridge, &f) && f.size() > 5 && !f[5].empty()) return f[5];
    return "20";
}

// Field 4, one before the max age, and likewise unchecked here. A short entry or an empty field
// gives "15".
std::string getBridgeForwardDelay(const std::string& bridge) {
    std::vector<std::string> f;
    if (bridge_entry(bridge, &f) && f.size() > 4 && !f[4].empty()) return f[4];
    return "15";
}

bool MAC_ADD(std::string& mac) { return mac_step(mac, 1); }
bool MAC_SUB(std::string& mac) { return mac_step(mac, -1); }

int route_add(const std::string& ifname, int metric, const std::string& dest, const std::string& gateway,
    const std::string& netmask) {
    // An empty argument means "not given" and passes; one that is given must be well formed, or no
    // route call is made.
    if ((!ifname.empty() && !valid_ifname(ifname)) || (!dest.empty() && !valid_ipv4(dest)) ||
        (!gateway.empty() && !valid_ipv4(gateway)) || (!netmask.empty() && !valid_netmask(netmask))) {
        kx_loginfo("route", "refusing route on \"%s\" to \"%s\" via \"%s\" mask \"%s\"",
            log_safe(ifname).c_str(), log_safe(dest).c_str(), log_safe(gateway).c_str(),
            log_safe(netmask).c_str());
        return -1;
    }
    return sys_route_add(ifname, metric, dest, gateway, netmask) == 0 ? 0 : -1;
}

int route_del(const std::string& ifname, int metric, const std::string& dest, const std::string& gateway,
    const std::string& netmask) {
    // The same conditions as in route_add, but a refusal is silent here.
    if ((!ifname.empty() && !valid_ifname(ifname)) || (!dest.empty() && !valid_ipv4(dest)) ||
        (!gateway.empty() && !valid_ipv4(gateway)) || (!netmask.empty() && !valid_netmask(netmask)))
        return -1;
    return sys_route_del(ifname, metric, dest, gateway, netmask) == 0 ? 0 : -1;
}

std::string getIfList(const std::string& prefix) {
    std::string out;
    std::vector<std::string> names = sys_if_list();
    // Sorted so that the list does not depend on the order in which the system reports interfaces.
    // The order is by character: "eth10" comes before "eth2".
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        if (!startswith(name, prefix)) continue;
        if (!out.empty()) out += ' ';
        out += name;
    }
    return out;
}

bool is_mac80211(const std::string& ifname) {
    // Wireless devices driven through cfg80211 have a phy80211 link in sysfs. The name check comes
    // first, as it keeps "/" out of the path.
    return valid_ifname(ifname) && sys_exists("/sys/class/net/" + ifname + "/phy80211");
}

std::string get_wdev() { return ifexists("wlan0") ? "wlan0" : ""; }
