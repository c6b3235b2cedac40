// Every radio up or down: the bring-up of all radios from the store (the
// regulatory domain, each radio's configuration and daemons, highest index
// first, then the second bridge br1 and the WDS links), the tear-down, and
// the radio switch services.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "board.h"
#include "lan/lan.h"
#include "wireless/wireless.h"
#include "services.h"

namespace {

const char kTag[] = "wireless";

// Only wlan0 and wlan1 have an LED number here; a third radio passes through without a call.
// Bring-up and tear-down both call this with the same result.
void radio_leds(const std::string& dev) {
    if (dev == "wlan0") led_control(17, 1);
    else if (dev == "wlan1") led_control(18, 1);
}

// The single place that builds the path, so that the file touch_marker writes is the one the
// removals delete.
std::string marker(int radio) { return kx_sprintf("/tmp/wlan%d_configured", radio); }

// A file that is already gone counts as removed: callers delete without checking first, and
// configure_wifi removes a marker that its own tear-down has usually just removed. Other errors
// are logged and the work goes on.
void remove_file(const std::string& path) {
    if (sys_unlink(path) != 0 && errno != ENOENT)
        kx_loginfo(kTag, "cannot remove %s: %s", path.c_str(), std::strerror(errno));
}

void touch_marker(int radio) {
    if (sys_write_file(marker(radio), "", 0644) != 0)
        kx_loginfo(kTag, "cannot write %s: %s", marker(radio).c_str(), std::strerror(errno));
}

// The domain is set once for the whole system, so one mac80211 radio is enough to need it and the
// search stops at the first. The name is read from wlan0's key even when the radio found is
// another one.
void set_regulatory_domain(int count) {
    bool any = false;
    for (int i = 0; i < count && !any; i++) any = mac80211_radio(i);
    if (!any) return;
    std::string name = nvram_default_get("wlan0_regdomain", "UNITED_STATES");
    // getIsoName answers only with a code of its table or two capitals.
    std::string code = getIsoName(name);
    if (code.empty()) {
        kx_loginfo(kTag, "wlan0_regdomain %s: unknown domain, DE taken", log_safe(name).c_str());
        code = "DE";
    }
    // "00" is the world domain: the setting passes through it before the country's own code is
    // requested.
    eval_va("iw", "reg", "set", "00");
    eval_va("iw", "reg", "set", code);
}

// Writes only a missing key, so a value the user has stored is never replaced.
void default_key(const std::string& key, const char* value) {
    if (!nvram_exists(key)) nvram_set(key, value);
}

// The second bridge of radio N.
void start_br1(int radio) {
    std::string en = kx_sprintf("wlan%d_br1_enable", radio);
    std::string ip = kx_sprintf("wlan%d_br1_ipaddr", radio);
    std::string nm = kx_sprintf("wlan%d_br1_netmask", radio);
    default_key(en, "0");
    default_key(ip, "0.0.0.0");
    default_key(nm, "255.255.255.0");
    // The defaults above are stored even for a radio with br1 off, but such a radio returns before
    // the bridge is touched.
    if (!nvram_matchi(en, 1)) return;
    ifconfig("br1", 0);
    br_del_bridge("br1");
    br_add_bridge("br1");
    br_set_stp_state("br1", getBridgeSTP("br1"));
    br_set_bridge_max_age("br1", getBridgeMaxAge("br1"));
    br_set_bridge_forward_delay("br1", getBridgeForwardDelay("br1"));
    std::string addr = nvram_safe_get(ip), mask = nvram_safe_get(nm);
    // The default address means a bridge without one: br1 exists with its STP settings, and
    // nothing is logged.
    if (addr == "0.0.0.0") return;
    if (!valid_ipv4(addr) || !valid_netmask(mask)) {
        kx_loginfo(kTag, "%s %s / %s %s: not an address, br1 left without one", ip.c_str(),
            log_safe(addr).c_str(), nm.c_str(), log_safe(mask).c_str());
        return;
    }
    ifconfig("br1", IFUP, addr, mask);
    br_set_stp_state("br1", getBridgeSTP("br1"));
}

// The broadcast address of addr/mask; "" for a malformed pair.
std::string broadcast_of(const std::string& addr, const std::string& mask) {
    uint32_t a = 0, m = 0;
    if (!sys_parse_ipv4(addr, &a) || !sys_parse_ipv4(mask, &m)) return "";
    uint32_t b = a | ~m;
    return kx_sprintf("%u.%u.%u.%u", (b >> 24) & 0xff, (b >> 16) & 0xff, (b >> 8) & 0xff, b & 0xff);
}

// The WDS links of radio N: their addressing once they exist.
void start_wds_links(int radio) {
    for (int k = 1; k <= 10; k++) {
        std::string en = kx_sprintf("wlan%d_wds%d_enable", radio, k);
        default_key(en, "0");
        std::string key = kx_sprintf("wlan%d_wds%d_if", radio, k);
        std::string ifname = nvram_safe_get(key);
        // A link slot without an interface name is unused. Its enable key has still been given the
        // default "0" by then.
        if (ifname.empty()) continue;
        if (!valid_ifname(ifname)) {
            kx_loginfo(
                kTag, "%s: %s is not a valid interface name, skipped", key.c_str(), log_safe(ifname).c_str());
            continue;
        }
        // Each named link is reset first, whatever its mode. With "0", or any value other than 1
        // to 3, nothing below brings it up again.
        ifconfig(ifname, 0);
        std::string mode = nvram_safe_get(en);
        if (mode == "1") {
            std::string ipkey = kx_sprintf("wlan%d_wds%d_ipaddr", radio, k);
            std::string nmkey = kx_sprintf("wlan%d_wds%d_netmask", radio, k);
            std::string addr = nvram_safe_get(ipkey), mask = nvram_safe_get(nmkey);
            if (!valid_ipv4(addr) || !valid_netmask(mask)) {
                kx_loginfo(kTag, "%s %s / %s %s: not an address, %s left down", ipkey.c_str(),
                    log_safe(addr).c_str(), nmkey.c_str(), log_safe(mask).c_str(), ifname.c_str());
                continue;
            }
            eval_va("ifconfig", ifname, addr, "broadcast", broadcast_of(addr, mask), "netmask", mask, "up");
        } else if (mode == "2") {
            // Mode 2 joins the link to br1, which start_br1 builds only for a radio that has it
            // enabled; otherwise the link stays as reset.
            if (!nvram_nmatch("1", "wlan%d_br1_enable", radio)) continue;
            eval_va("ifconfig", ifname, "up");
            br_add_interface("br1", ifname);
        } else if (mode == "3") {
            ifconfig(ifname, IFUP);
            br_add_interface(getBridge(ifname), ifname);
        }
    }
}

// An older-driver radio: its WDS links, the primary and the nine virtual
// interfaces out of the LAN bridge, down and destroyed.
void deconfigure_legacy_radio(int radio, const std::string& dev) {
    // The names are built from the pattern, not read from the stored lists, so an interface whose
    // entry has since been removed from the settings is still taken down.
    for (int k = 0; k <= 9; k++) {
        std::string wds = kx_sprintf("wlan%d.wds%d", radio, k);
        if (!ifexists(wds)) continue;
        br_del_interface("br0", wds);
        eval_va("ifconfig", wds, "down");
    }
    std::vector<std::string> vifs;
    for (int k = 1; k <= 9; k++) vifs.push_back(kx_sprintf("%s.%d", dev.c_str(), k));
    bool primary = ifexists(dev);
    if (primary) {
        br_del_interface("br0", dev);
        eval_va("ifconfig", dev, "down");
    }
    // All interfaces go down before the first is destroyed. Existence is asked again before each
    // destroy, as the earlier steps may have changed it.
    for (const auto& v : vifs)
        if (ifexists(v)) eval_va("ifconfig", v, "down");
    if (primary) eval_va("wlanconfig", dev, "destroy");
    for (const auto& v : vifs)
        if (ifexists(v)) eval_va("wlanconfig", v, "destroy");
}

// The hardware-address files of the earlier driver's radios (/var/run/ath*).
void remove_ath_files() {
    std::vector<std::string> names;
    if (sys_list_dir("/var/run", &names) != 0) return;
    for (const auto& n : names)
        if (startswith(n, "ath")) remove_file("/var/run/" + n);
}

}  // namespace

std::vector<Vif> radio_vifs(const std::string& dev) {
    std::vector<Vif> out;
    std::string key = dev + "_vifs";
    int position = 0;
    for (const auto& v : split_words(nvram_safe_get(key))) {
        // Counted before the check, so refused names use up a place: "wlan0.1 eth1 wlan0.2" gives
        // wlan0.1 position 1 and wlan0.2 position 3.
        position++;
        if (!valid_vif_name(dev, v)) {
            kx_loginfo(kTag, "%s: %s is not a virtual interface of %s, skipped", key.c_str(),
                log_safe(v).c_str(), dev.c_str());
            continue;
        }
        out.push_back({v, position});
    }
    return out;
}

// The phy test matters within configure_wifi, which tears the interfaces down and only then asks
// which driver each radio has. The phy number comes from a lookup because it need not equal the
// radio's index.
bool mac80211_radio(int radio) {
    std::string dev = kx_sprintf("wlan%d", radio);
    return is_mac80211(dev) || sys_exists(kx_sprintf("/sys/class/ieee80211/phy%d", get_ath9k_phy_idx(radio)));
}

// Starts with a full tear-down, so it can be called on running radios; every call interrupts the
// wireless service.
int configure_wifi() {
    deconfigure_wifi();
    int count = getdevicecount();
    set_regulatory_domain(count);
    for (int i = 0; i < count; i++) adjust_regulatory(i);
    for (int i = count - 1; i >= 0; i--) {
        std::string dev = kx_sprintf("wlan%d", i);
        // The marker is absent while the radio is being set up and returns once the steps have
        // run. Their results are not checked, so it shows that the pass was completed, not that
        // the radio works.
        remove_file(marker(i));
        radio_leds(dev);
        if (mac80211_radio(i)) {
            configure_single_ath9k(i);
            start_single_ath9k(i, dev);
        } else {
            configure_legacy_radio(i);
        }
        touch_marker(i);
    }
    sys_killall("roaming_daemon", SIGKILL);

    count = getdevicecount();
    for (int i = 0; i < count; i++) start_br1(i);
    // Runs after every br1 is built: start_br1 deletes and recreates the bridge, which would drop
    // links already joined to it.
    for (int i = 0; i < count; i++) start_wds_links(i);

    std::string mac = get_hwaddr("wlan0");
    // An unreadable address leaves the stored one in place.
    if (!mac.empty()) nvram_set("wl0_hwaddr", mac);
    set_lan_hwaddr(nvram_safe_get("lan_ifname"));
    return eval_va("startservice", "resetleds", "-f");
}

void deconfigure_wifi() {
    // The daemons stop first, since the steps below remove the configuration files and interfaces
    // they work with.
    stop_daemon("vuz-radauth", "Radius daemon");
    stop_daemon("hostapd", "hostapd daemon");
    stop_daemon("wpa_supplicant", "wpa_supplicant daemon");
    remove_ath_files();
    int count = getdevicecount();
    for (int i = 0; i < count; i++) {
        std::string dev = kx_sprintf("wlan%d", i);
        radio_leds(dev);
        if (mac80211_radio(i)) deconfigure_single_ath9k(i);
        else deconfigure_legacy_radio(i, dev);
        remove_file(marker(i));
    }
}

int start_configurewifi() { return configure_wifi(); }

int start_deconfigurewifi() {
    deconfigure_wifi();
    return 0;
}

// Stops no daemon itself; deconfigure_wifi has done so before calling it. Another caller must see
// to that first.
void deconfigure_single_ath9k(int radio) {
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: start deconfigure_single_ath9k");
    int phy = get_ath9k_phy_idx(radio);
    fprintf(stderr, "ath9k deconfigure_single: phy%d wlan%d\n", phy, radio);
    std::string dev = kx_sprintf("wlan%d", radio);
    remove_file("/tmp/" + dev + "_hostap.conf");
    remove_file("/tmp/" + dev + "_wpa_supplicant.conf");
    // Takes the phy's name, not the radio's. It must not be null here, as null would remove the
    // interfaces of every radio.
    delete_ath9k_devices(kx_sprintf("phy%d", phy).c_str());
    sys_syslog(LOG_DEBUG, "mac80211", "mac80211: leave deconfigure_single_ath9k");
}

// These services take no argument, so each index from 0 to 2 has its own entry point, and the pair
// without a number passes -1 in place of an index.
int start_radio_on() { return radio_on(-1); }
int start_radio_off() { return radio_off(-1); }
int start_radio_on_0() { return radio_on(0); }
int start_radio_on_1() { return radio_on(1); }
int start_radio_on_2() { return radio_on(2); }
int start_radio_off_0() { return radio_off(0); }
int start_radio_off_1() { return radio_off(1); }
int start_radio_off_2() { return radio_off(2); }
