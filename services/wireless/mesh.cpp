// The 802.11s mesh parameters of every mesh interface, once the mesh
// interfaces exist.  Each parameter has a per-interface key
// ("wlan0_mesh_ttl") and a default; a value that is no number in the
// parameter's range (mesh_power_mode: one of its three words) is logged
// and the default taken, so only a number or that word reaches iw.
#include <string>

#include "wireless/wireless.h"
#include "services.h"

namespace {

struct MeshParam {
    const char* name;
    const char* def;
    long min, max;  // min > max: a power mode word
};

// In the order they are applied.
const MeshParam kParams[] = {
    {"mesh_fwding", "1", 0, 1},
    {"mesh_retry_timeout", "100", 1, 65535},
    {"mesh_confirm_timeout", "100", 1, 65535},
    {"mesh_holding_timeout", "100", 1, 65535},
    {"mesh_max_peer_links", "255", 0, 255},
    {"mesh_max_retries", "3", 0, 16},
    {"mesh_ttl", "31", 1, 255},
    {"mesh_element_ttl", "31", 1, 255},
    {"mesh_auto_open_plinks", "1", 0, 1},
    {"mesh_hwmp_max_preq_retries", "4", 0, 255},
    {"mesh_path_refresh_time", "1000", 0, 2147483647},
    {"mesh_min_discovery_timeout", "100", 0, 65535},
    {"mesh_hwmp_active_path_timeout", "5000", 0, 2147483647},
    {"mesh_hwmp_preq_min_interval", "10", 0, 65535},
    {"mesh_hwmp_net_diameter_traversal_time", "50", 0, 65535},
    {"mesh_hwmp_rootmode", "0", 0, 4},
    {"mesh_hwmp_rann_interval", "5000", 1, 65535},
    {"mesh_gate_announcements", "0", 0, 1},
    {"mesh_sync_offset_max_neighor", "10", 0, 2147483647},
    {"mesh_rssi_threshold", "0", -255, 0},
    {"mesh_hwmp_active_path_to_root_timeout", "6000", 0, 2147483647},
    {"mesh_hwmp_confirmation_interval", "5000", 0, 65535},
    {"mesh_power_mode", "active", 1, 0},
    {"mesh_awake_window", "10", 0, 65535},
    {"mesh_plink_timeout", "0", 0, 2147483647},
    {"mesh_nolearn", "0", 0, 1},
    {"mesh_connected_to_gate", "0", 0, 1},
    {"mesh_connected_to_as", "0", 0, 1},
};

std::string param_value(const std::string& ifname, const MeshParam& p) {
    std::string key = ifname + "_" + p.name;
    std::string v = nvram_default_get(key, p.def);
    bool ok = p.min > p.max ? v == "active" || v == "light" || v == "deep" : valid_decimal(v, p.min, p.max);
    if (ok) return v;
    kx_loginfo("mesh", "%s %s: not a value of %s, %s taken", key.c_str(), log_safe(v).c_str(), p.name, p.def);
    return p.def;
}

}  // namespace

void set_mesh_params(const std::string& ifname) {
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: start set_mesh_params");
    if (valid_ifname(ifname))
        for (const auto& p : kParams)
            eval_va("iw", "dev", ifname, "set", "mesh_param", p.name, param_value(ifname, p));
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: leave set_mesh_params");
}

int mesh_params_main(int argc, char** argv) {
    (void)argc;
    (void)argv;
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: start mesh_params_main");
    int count = getdevicecount();
    for (int n = 0; n < count; n++) {
        std::string dev = kx_sprintf("wlan%d", n);
        if (nvram_nmatch("disabled", "%s_net_mode", dev.c_str()) ||
            nvram_nmatch("disabled", "%s_mode", dev.c_str()))
            continue;
        // The mesh interfaces need a moment after the bring-up.
        sys_usleep(3000000);
        if (nvram_nmatch("mesh", "%s_mode", dev.c_str())) set_mesh_params(dev);
        std::string key = dev + "_vifs";
        for (const auto& v : split_words(nvram_safe_get(key))) {
            if (!valid_vif_name(dev, v)) {
                kx_loginfo("mesh", "%s: %s is not a virtual interface of %s, skipped", key.c_str(),
                    log_safe(v).c_str(), dev.c_str());
                continue;
            }
            if (nvram_nmatch("mesh", "%s_mode", v.c_str())) set_mesh_params(v);
        }
    }
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: leave mesh_params_main");
    return 0;
}
