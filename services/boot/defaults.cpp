// Factory defaults: `defaults` rewrites the whole store from the factory
// table; `restore_defaults` (every boot) fills in missing keys, resets the
// store when a reset is due, and normalises the run-time keys of a new boot.
#include <cstdio>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "board.h"
#include "boot/boot.h"
#include "core/scripts.h"
#include "services.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// Values of this board that replace the table's when a key is written from
// the table.
const std::pair<const char*, const char*> board_overrides[] = {
    {"lan_ifname", "br0"},
    {"lan_ifnames", "ixp0 wlan0 wlan1 wlan2 wlan3"},
    {"wan_ifname2", "ixp1"},
    {"wan_ifname", "ixp1"},
    {"wan_default", "ixp1"},
    {"wan_ifnames", "ixp1"},
};

const char* board_override(const std::string& name) {
    for (const auto& [key, value] : board_overrides)
        if (name == key) return value;
    return nullptr;
}

// Keys of a provider's or an old add-on's account that a reset removes.
const char* const reset_removed[] = {
    "ppp_username_1",
    "ppp_passwd_1",
    "ppp_idletime_1",
    "ppp_demand_1",
    "ppp_redialperiod_1",
    "ppp_service_1",
    "mpppoe_enable",
    "mpppoe_dname",
    "hsiab_mode",
    "hsiab_provider",
    "hsiab_device_id",
    "hsiab_device_password",
    "hsiab_admin_url",
    "hsiab_registered",
    "hsiab_configured",
    "hsiab_register_ops",
    "hsiab_session_ops",
    "hsiab_config_ops",
    "hsiab_manual_reg_ops",
    "hsiab_proxy_host",
    "hsiab_proxy_port",
    "hsiab_conf_time",
    "hsiab_stats_time",
    "hsiab_session_time",
    "hsiab_sync",
    "hsiab_config",
    "artemis_enable",
    "artemis_SVCGLOB",
    "artemis_HB_DB",
    "artemis_provisioned",
};

// What sysinit (sysinit.cpp) and the driver detection (detectdrivers.cpp)
// record about the hardware earlier in the same boot, before
// restore_defaults runs.  A reset keeps them: the services after it read
// the MAC address and the interface name, and the next boot's detection
// compares the fingerprints instead of probing every driver again.
const char* const hardware_facts[] = {
    "et0macaddr",
    "et0macaddr_safe",
    "wl0_ifname",
    "use_crypto",
    "intel_eth",
    "pci_detected",
    "pcidrivers",
    "usb_detected",
    "usbdrivers",
};

// The hardware facts the store holds now.
Pairs recorded_hardware_facts() {
    Pairs facts;
    for (const char* key : hardware_facts)
        if (nvram_exists(key)) facts.emplace_back(key, nvram_safe_get(key));
    return facts;
}

// Keys of radios the board does not have are not kept.
bool radio_key_dropped(const std::string& name, int radios) {
    if (radios <= 1) return startswith(name, "wl1_") || startswith(name, "wl2_");
    if (radios == 2) return startswith(name, "wl2_");
    return false;
}

// Writes the table's pairs into the store in one transaction: every pair
// but the kept ones when reset, else only the keys that are missing.
void write_defaults(const std::vector<NvramDefault>& table, bool reset, int radios, const Pairs& kept) {
    std::set<std::string> present;
    if (reset) {
        for (auto& [k, v] : kept) present.insert(k);
    } else {
        for (auto& [k, v] : nvram_getall()) present.insert(k);
    }
    Pairs set;
    std::vector<std::string> unset;
    for (const auto& d : table) {
        if (d.name.empty()) break;
        if (present.count(d.name)) continue;
        if (const char* value = board_override(d.name)) {
            set.emplace_back(d.name, value);
            continue;
        }
        if (radio_key_dropped(d.name, radios)) unset.push_back(d.name);  // a ".pf" script may have set it
        else set.emplace_back(d.name, d.value);
    }
    if (nvram_set_many(set, unset) != 0)
        kx_loginfo("restore_defaults", "the factory values could not be written\n");
}

// The old last-octet form of dhcp_start ("100") becomes a full address in
// the LAN's network.  Only 1 to 3 digits are such a form; an empty or other
// value is left as it is, and so is a LAN address that is not one.
void complete_dhcp_start() {
    std::string start = nvram_safe_get("dhcp_start");
    if (start.empty() || start.size() > 3) return;
    for (char c : start)
        if (c < '0' || c > '9') return;
    std::string lan = nvram_safe_get("lan_ipaddr");
    int a = get_single_ip(lan, 0), b = get_single_ip(lan, 1), c = get_single_ip(lan, 2);
    if (a < 0 || b < 0 || c < 0) {
        kx_loginfo("restore_defaults", "lan_ipaddr: not an address (%s), dhcp_start left as it is\n",
            log_safe(lan).c_str());
        return;
    }
    nvram_set("dhcp_start", kx_sprintf("%d.%d.%d.%s", a, b, c, start.c_str()));
}

// The web interface's style: keep the current one when it is installed,
// else take the first installed one ("pwc" is not a style of its own).
// True when router_style was changed.
bool choose_router_style() {
    std::vector<std::string> names;
    if (sys_list_dir("/www/style", &names) < 0) return false;
    std::string current = nvram_safe_get("router_style");
    std::string candidate;
    for (const auto& n : names) {
        if (n.empty() || n[0] == '.') continue;  // as the shell's "*" lists them
        if (n == current) return false;
        if (candidate.empty() && n != "pwc") candidate = n;
    }
    if (candidate.empty()) return false;
    nvram_set("router_style", candidate);
    return true;
}

}  // namespace

int restore_radio_count(int brand) { return (brand == 43797 || brand == 46106) ? 2 : getdevicecount(); }

void restore_port_defaults() {
    bool two_vlans = !nvram_exists("vlan2ports") && nvram_exists("vlan1ports") && nvram_exists("vlan0ports");
    Pairs set;
    set.emplace_back("port0vlans", two_vlans ? "1" : "2");
    for (int i = 1; i <= 4; i++) set.emplace_back(kx_sprintf("port%dvlans", i), two_vlans ? "0" : "1");
    set.emplace_back("port5vlans", two_vlans ? "0 1 16000" : "1 2 16000");
    nvram_set_many(set);
}

int start_defaults() {
    fprintf(stderr, "restore nvram to defaults\n");
    nvram_clear();
    std::vector<NvramDefault>* table = load_defaults();
    if (table) {
        Pairs set;
        for (const auto& d : *table) {
            if (d.name.empty()) break;
            set.emplace_back(d.name, d.value);
        }
        nvram_set_many(set);
        free_defaults(table);
    }
    nvram_commit();
    return 0;
}

int start_restore_defaults() {
    std::vector<NvramDefault>* table = load_defaults();
    int brand = getRouterBrand();

    bool reset = false;
    if (nvram_invmatchi("sv_restore_defaults", 0)) reset = true;
    if (nvram_match("product_name", "INSPECTION")) {
        nvram_unset("product_name");
        reset = true;
    }
    if (!nvram_exists("router_name")) reset = true;
    Pairs kept;
    if (reset) {
        kept = recorded_hardware_facts();
        nvram_clear();
        if (nvram_set_many(kept) != 0)
            kx_loginfo("restore_defaults", "the hardware facts of this boot could not be kept\n");
    }

    int radios = restore_radio_count(brand);

    // The user's ".pf" scripts run before any default is written (after a
    // reset they see a store holding only the hardware facts).
    run_scripts(".pf");

    if (table) {
        write_defaults(*table, reset, radios, kept);
        free_defaults(table);
    }

    std::string user = nvram_safe_get("http_username");
    if (user.empty() || user == "admin")
        nvram_set_many({{"http_username", factory_user_hash()}, {"http_passwd", factory_passwd_hash()}});

    if (reset) {
        nvram_set("lan_ipaddr", "192.168.1.1");
        if (!nvram_exists("port0vlans")) restore_port_defaults();
    }

    nvram_set("os_version", "50841");
    nvram_set_many({}, {"shutdown", "probe_working", "probe_blacklist"});

    if (!nvram_exists("overclocking") && nvram_exists("clkfreq")) {
        std::string clk = nvram_safe_get("clkfreq");
        nvram_set("overclocking", clk.substr(0, clk.find(',')));
    }

    nvram_set_many({{"service_running", "0"}, {"ntp_success", "0"}, {"wanup", "0"}, {"sysup", "0"}},
        {"flash_active", "rc_opt_run", "ipv6_get_dns", "ipv6_get_domain", "ipv6_get_sip_name",
            "ipv6_get_sip_servers"});

    complete_dhcp_start();

    if (check_now_boot()) nvram_set("portprio_support", "0");

    if (choose_router_style() && !reset) nvram_async_commit();

    if (reset) {
        nvram_set_many({}, std::vector<std::string>(std::begin(reset_removed), std::end(reset_removed)));
        setWifiPass();
        nvram_async_commit();
        for (int i = 0; i < 256; i++) {
            del_wds_wsec(0, i);
            del_wds_wsec(1, i);
        }
    }
    return 0;
}
