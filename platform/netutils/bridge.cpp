// Bridges and the store's assignment of interfaces to bridges.
#include "netutils.h"

#include "nvram.h"
#include "shutils.h"
#include "sys.h"

namespace {

// An empty ifname passes, because the calls that concern only a bridge have none to give. Port
// calls must therefore refuse an empty name themselves.
bool names_ok(const char* what, const std::string& bridge, const std::string& ifname) {
    if (valid_ifname(bridge) && (ifname.empty() || valid_ifname(ifname))) return true;
    kx_loginfo("bridge", "%s: refusing bridge \"%s\" interface \"%s\"", what, log_safe(bridge).c_str(),
        log_safe(ifname).c_str());
    return false;
}

}  // namespace

int br_add_bridge(const std::string& bridge) {
    if (!names_ok("add bridge", bridge, "")) return -1;
    return sys_br_add(bridge) == 0 ? 0 : -1;
}

int br_del_bridge(const std::string& bridge) {
    if (!names_ok("delete bridge", bridge, "")) return -1;
    return sys_br_del(bridge) == 0 ? 0 : -1;
}

int br_add_interface(const std::string& bridge, const std::string& ifname) {
    // Tested before names_ok, which would let the empty port through; this refusal is not logged.
    if (ifname.empty() || !names_ok("add port", bridge, ifname)) return -1;
    return sys_br_addif(bridge, ifname) == 0 ? 0 : -1;
}

int br_del_interface(const std::string& bridge, const std::string& ifname) {
    if (ifname.empty() || !names_ok("delete port", bridge, ifname)) return -1;
    return sys_br_delif(bridge, ifname) == 0 ? 0 : -1;
}

// The first entry that lists the interface wins: with "br1>vlan3>..." in the store, "vlan3" gives
// "br1".
std::string getBridge(const std::string& ifname) {
    // "bridgesif": entries "bridge>ifname>prio>hairpin>stp>cost".  An entry
    // whose bridge is no interface name is passed over.
    std::string bridge, port;
    for (const auto& entry : split_words(nvram_safe_get("bridgesif"))) {
        if (!getentrybyidx(&bridge, entry, 0) || !getentrybyidx(&port, entry, 1)) continue;
        // An empty ifname matches no entry, so it gets the LAN bridge below.
        if (!ifname.empty() && port == ifname && valid_ifname(bridge)) return bridge;
    }
    std::string lan = nvram_safe_get("lan_ifname");
    // An interface without an entry counts as a LAN port, and "br0" stands in when the stored LAN
    // name is unusable.
    return valid_ifname(lan) ? lan : "br0";
}
