// vifs: the virtual wireless interfaces listed per radio in "wlan<N>_vifs":
// their driver MAC filter, and then their bridge port or their own address.
#include <string>
#include <vector>

#include "wireless/wireless.h"
#include "services.h"

namespace {

// The names listed for every radio.  A radio's list may name only its own
// virtual interfaces ("wlan0.1" for "wlan0"): any other name is left out
// with a log line, whether it is no interface name at all (it would reach
// iwpriv and ifconfig) or another interface's ("eth1" would be bridged into
// the LAN, "lo" re-addressed).
std::vector<std::string> vif_names() {
    std::vector<std::string> out;
    int count = getdevicecount();
    for (int i = 0; i < count; i++) {
        std::string radio = kx_sprintf("wlan%d", i);
        std::string key = radio + "_vifs";
        for (const auto& v : split_words(nvram_safe_get(key))) {
            if (!valid_ifname(v)) {
                kx_loginfo("vifs", "%s: %s is not a valid interface name, skipped\n", key.c_str(),
                    log_safe(v).c_str());
                continue;
            }
            if (!valid_vif_name(radio, v)) {
                kx_loginfo("vifs", "%s: %s is not a virtual interface of %s, skipped\n", key.c_str(),
                    v.c_str(), radio.c_str());
                continue;
            }
            out.push_back(v);
        }
    }
    return out;
}

// The driver's MAC filter: reset, then deny or allow the listed addresses.
void set_macfilter(const std::string& v) {
    eval_va("iwpriv", v, "maccmd", "3");
    std::string mode = nvram_nget("%s_macmode", v.c_str());
    const char* cmd = mode == "deny" ? "2" : mode == "allow" ? "1" : nullptr;
    if (!cmd) return;
    eval_va("iwpriv", v, "maccmd", cmd);
    std::string key = v + "_maclist";
    for (const auto& mac : split_words(nvram_safe_get(key))) {
        if (!valid_mac(mac)) {
            kx_loginfo(
                "vifs", "%s: %s is not a valid MAC address, skipped\n", key.c_str(), log_safe(mac).c_str());
            continue;
        }
        eval_va("iwpriv", v, "addmac", mac);
    }
}

}  // namespace

int start_vifs() {
    for (const auto& v : vif_names()) {
        const char* n = v.c_str();
        set_macfilter(v);
        // A station only associates; it is neither bridged nor addressed.
        if (nvram_default_get(v + "_mode", "ap") == "sta") continue;
        if (nvram_default_matchi(v + "_bridged", 1, 1)) {
            eval_va("ifconfig", v, "0.0.0.0", "up");
            br_add_interface(getBridge(v), v);
            continue;
        }
        nvram_set("sfe", "0");
        eval_va("ifconfig", v, "mtu", getMTU(v));
        eval_va("ifconfig", v, "txqueuelen", getTXQ(v));
        // ifconfig reads words such as "down" or "-arp" as settings: only
        // addresses may stand where an address goes.
        std::string addr = nvram_nget("%s_ipaddr", n);
        std::string mask = nvram_nget("%s_netmask", n);
        if (!valid_ipv4(addr) || !valid_ipv4(mask)) {
            kx_loginfo("vifs", "%s_ipaddr %s / %s_netmask %s: not a valid address, skipped\n", n,
                log_safe(addr).c_str(), n, log_safe(mask).c_str());
            continue;
        }
        eval_va("ifconfig", v, addr, "netmask", mask, "up");
    }
    return 0;
}

int stop_vifs() {
    for (const auto& v : vif_names()) eval_va("ifconfig", v, "down");
    return 0;
}
